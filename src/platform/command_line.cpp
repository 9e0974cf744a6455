/*
 * Holds back each run of backslashes until the character after it decides how many to write.
 */
#include "platform/command_line.h"

namespace vostrel::platform {

std::u16string quoteWindowsCommandLine(const std::vector<std::u16string>& arguments) {
    std::u16string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            line.push_back(u' ');
        }
        line.push_back(u'"');
        std::size_t backslashes = 0;
        for (const char16_t c : arguments[i]) {
            if (c == u'\\') {
                ++backslashes;
                continue;
            }
            if (c == u'"') {
                // With one backslash pending, three are written: two read back as one, the third
                // keeps the mark literal.
                line.append(2 * backslashes + 1, u'\\');
            } else {
                line.append(backslashes, u'\\');
            }
            line.push_back(c);
            backslashes = 0;
        }
        // Undoubled, a final backslash would escape the closing mark.
        line.append(2 * backslashes, u'\\');
        line.push_back(u'"');
    }
    return line;
}

} // namespace vostrel::platform
