#include "support/host_tools.h"

#include <system_error>

namespace vostrel::test {

void removeTree(const std::filesystem::path& folder) {
    // remove_all takes links as links. A test may have taken away the owner's
    // rights on the folder itself; give them back first.
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder, ignored);
}

} // namespace vostrel::test
