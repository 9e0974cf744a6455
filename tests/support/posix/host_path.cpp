/*
 * Test program and host tools spell paths alike here, so both conversions return the path's text
 * unchanged.
 */
#include "support/host_tools.h"

#include "store/path_text.h"

namespace vostrel::test {

std::string hostPath(const std::filesystem::path& path) {
    return path.string();
}

std::filesystem::path fromHostPath(const std::string& hostSpelling) {
    return hostSpelling;
}

std::string hostLinkRefusal(const std::filesystem::path& link) {
    return "Linked or special paths are not supported: " + pathText(link);
}

} // namespace vostrel::test
