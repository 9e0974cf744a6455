#include "support/redirected_run.h"

namespace vostrel::test {

std::string asPrintedText(std::string_view text) {
    std::string printed;
    for (const char c : text) {
        if (c == '\n') {
            printed += printedLineEnd();
        } else {
            printed.push_back(c);
        }
    }
    return printed;
}

} // namespace vostrel::test
