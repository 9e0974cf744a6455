#pragma once

// A fresh folder per input for the targets that read files, removed afterwards.

#include <filesystem>

namespace vostrel::fuzz {

struct FuzzFolder {
    FuzzFolder();
    ~FuzzFolder();
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;
    std::filesystem::path path;
};

// Stops the run with a message naming what broke; libFuzzer keeps the input.
[[noreturn]] void fail(const char* what);

} // namespace vostrel::fuzz
