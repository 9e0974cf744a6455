#include "support/test_child.h"

#include "support/host_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vostrel::test {

void placeTestChild(const std::filesystem::path& path, const std::string& actions) {
    static const std::filesystem::path program = fromHostPath(VOSTREL_TEST_CHILD);
    std::filesystem::create_directories(path.parent_path());
    // A fresh file, not the old one rewritten: on Linux the kernel can still hold
    // the program a stand-in just ran for a moment after it was waited for (as
    // long as anything else holds that process's memory map), and rewriting it
    // then fails with "Text file busy".
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::filesystem::copy_file(program, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::path actionsFile = path;
    actionsFile += ".actions";
    writeFile(actionsFile, actions);
}

} // namespace vostrel::test
