/*
 * Converts text between plain "\n" and the line end that printedLineEnd() gives for the system.
 */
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

std::string fromPrintedText(std::string_view printed) {
    const std::string_view lineEnd = printedLineEnd();
    std::string text;
    std::size_t at = 0;
    while (at < printed.size()) {
        // With "\r\n", "a\r\nb" matches at 1 and goes on at 3; a lone '\r' is copied as it is.
        if (printed.substr(at, lineEnd.size()) == lineEnd) {
            text.push_back('\n');
            at += lineEnd.size();
        } else {
            text.push_back(printed[at++]);
        }
    }
    return text;
}

} // namespace vostrel::test
