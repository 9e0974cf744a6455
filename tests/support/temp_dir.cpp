#include "support/temp_dir.h"

#include "base/unique_token.h"
#include "support/host_tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace vostrel::test {

TempDir::TempDir() {
    // create_directory reports whether it made the folder, so a name another test
    // process took at the same moment is simply passed over.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate = base / ("vostrel-test-" + vostrel::uniqueToken());
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            // Canonical, so tests compare against the same spelling the launcher produces.
            path_ = std::filesystem::weakly_canonical(candidate);
        }
    }
    if (path_.empty()) {
        ADD_FAILURE() << "cannot create a temporary folder";
    }
}

TempDir::~TempDir() {
    removeTree(path_);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace vostrel::test
