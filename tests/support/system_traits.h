#pragma once

// What the system a test program runs on can show. A case that cannot exist on one
// system skips there through these, with the reason they name.

#include <filesystem>
#include <string>

namespace vostrel::test {

// Named pipes (FIFOs) and device files: Linux has them; Windows has none (under
// Wine a FIFO is not even listed as a file).
bool hasSpecialFiles();

// Makes a FIFO at `path`; fails the test where hasSpecialFiles() is false.
void makeFifo(const std::filesystem::path& path);

// A link the build machine makes to a regular file, or one that leads nowhere, is
// seen as a link. Wine follows the first and hides the second, so Windows code
// sees a plain file or nothing at all.
bool seesFileLinks();

// A link the build machine makes to a folder is removed itself, never what it leads
// to. Wine, where the Windows suite runs, removes an empty folder such a link leads
// to in its place, and refuses a full one; there no folder link is put where the
// launcher would remove it.
bool removesFolderLinksItself();

// True when starting a file that merely begins with "MZ" could succeed: a Linux
// kernel may hand such files to an interpreter (binfmt_misc). The Windows loader
// checks the whole image and refuses them.
bool startsAnyFileBeginningWithMz();

// True when a desktop program for opening web addresses is present, so a test
// asking for a release-note page would really start a browser. Windows always
// has one.
bool hasBrowserOpener();

// True when an ended child process stays listed in /proc (a zombie) until its
// parent collects it, as on Linux. Windows has no such state.
bool hasZombieProcesses();

// True where a device exists whose every write fails for want of space (/dev/full
// on Linux); Windows has none.
bool hasFullDevice();

// True where a program's arguments are byte strings that need not be UTF-8 (POSIX);
// false on Windows, where a command line is UTF-16 text.
bool argumentsMayBeAnyBytes();

// True where a window needs a display server that a program can be started
// without (DISPLAY on Linux); a Windows program always has its desktop.
bool windowsNeedADisplayServer();

// A path that no UTF-8 text can name: a byte 0xFF on Linux, a lone UTF-16
// surrogate on Windows.
std::filesystem::path pathWithoutUtf8Form();

} // namespace vostrel::test
