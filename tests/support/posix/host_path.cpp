#include "support/host_tools.h"

namespace vostrel::test {

std::string hostPath(const std::filesystem::path& path) {
    return path.string();
}

} // namespace vostrel::test
