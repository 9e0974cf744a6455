/*
 * Gives the shared tests fixed answers about this system, so that they can skip or adapt.
 */
#include "support/system_traits.h"

#include <gtest/gtest.h>

namespace vostrel::test {

bool hasSpecialFiles() {
    return false;
}

void makeFifo(const std::filesystem::path& path) {
    // Fails the calling test without stopping it.
    ADD_FAILURE() << "no FIFO can be made on Windows: " << path;
}

bool seesFileLinks() {
    return false;
}

bool removesFolderLinksItself() {
    return false;
}

bool startsAnyFileBeginningWithMz() {
    return false;
}

bool hasBrowserOpener() {
    return true;
}

bool hasZombieProcesses() {
    return false;
}

bool hasFullDevice() {
    return false;
}

bool windowsNeedADisplayServer() {
    return false;
}

bool argumentsMayBeAnyBytes() {
    return false;
}

std::filesystem::path pathWithoutUtf8Form() {
    // 0xD800 is a high surrogate with no low one after it: storable in a wide path, but without a
    // UTF-8 form.
    return std::filesystem::path(std::wstring(L"C:\\bad\xD800name"));
}

} // namespace vostrel::test
