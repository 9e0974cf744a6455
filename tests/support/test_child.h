#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vostrel::test {

// The test child (support/programs/test_child.cpp): a compiled program that tests
// start in place of curl or the game, on every system alike. A copy reads what to
// do from the file beside it named like itself plus ".actions", one action per
// line, carried out in order:
//
//   record FILE       write the arguments it received, program first, one per line
//   cwd FILE          write its working directory
//   touch FILE        create an empty file
//   output TEXT       write TEXT to the file named after "--output" in its arguments
//   output-zeros N    write N zero bytes to that file
//   sleep MS          wait MS milliseconds
//   await FILE        wait until FILE exists
//   ignore-term       from now on ignore SIGTERM, the polite request to end (a
//                     program busy elsewhere); nothing on Windows, which has none
//   start-watched P   start the program P as the launcher starts curl (tied to
//                     this process), without waiting for it
//   start-game P      start the program P as the launcher starts the game
//   exit STATUS       end with STATUS (any 32-bit value where the system allows it)
//   crash             end the way a crashed program ends here (crashExitStatus)
//
// After the last action it ends with status 0. Paths are UTF-8 text; relative ones
// start in its working directory.

// Copies the test child to `path` (creating its folder) with these actions.
void placeTestChild(const std::filesystem::path& path, const std::string& actions);

// The exit status a program starter reports for a child whose action was "crash":
// 137 (128 + SIGKILL) on Linux, 0xC0000005 (an access violation) on Windows.
std::uint32_t crashExitStatus();

// The "crash" action itself.
[[noreturn]] void endLikeACrash();

} // namespace vostrel::test
