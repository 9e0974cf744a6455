/*
 * Backs each folder with mkdtemp and aborts if that fails.
 */
#include "fuzz_folder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vostrel::fuzz {

FuzzFolder::FuzzFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vostrel-fuzz-XXXXXX").string();
    // Overwrites the X's in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("cannot make a temporary folder");
    }
    path = pattern;
}

FuzzFolder::~FuzzFolder() {
    // Keeps filesystem errors from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

} // namespace vostrel::fuzz
