#pragma once

// The command line of a program started on Windows. Windows hands a program one line
// of text, not a list of arguments, so the list is quoted into a line that the
// program splits back into exactly the same list. Plain text work, built and tested
// on every system.

#include <string>
#include <vector>

namespace vostrel::platform {

// Builds one Windows command line from separate arguments so that the standard
// Windows parsing (CommandLineToArgvW and the C runtime) hands the started program
// exactly these arguments back. Every argument is quoted, also without spaces:
// a run of n backslashes before a quotation mark becomes 2n + 1 backslashes and the
// mark, a run before the closing mark becomes 2n backslashes, and a run anywhere
// else stays as it is. Arguments are joined by single spaces.
std::u16string quoteWindowsCommandLine(const std::vector<std::u16string>& arguments);

} // namespace vostrel::platform
