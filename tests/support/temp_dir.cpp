#include "support/temp_dir.h"

#include "platform/platform.h"
#include "source/unique_token.h"
#include "support/host_tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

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

namespace {

constexpr auto removeTimeout = std::chrono::seconds(10);

// A link the build machine made (makeHostLink) into a directory shows to a Windows
// program as a reparse point that Wine does not let it remove; left in place it
// would even keep remove_all going round forever. The build machine removes it.
void removeHostLinksInside(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (platform::isReparsePoint(entry->path())) {
            runHostCommand("rm -f " + shellQuoted(hostPath(entry->path())));
        } else if (std::error_code ignored;
                   entry->symlink_status(ignored).type() == std::filesystem::file_type::directory) {
            removeHostLinksInside(entry->path());
        }
    }
}

} // namespace

TempDir::~TempDir() {
    removeHostLinksInside(path_);
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    // Windows keeps a running program's file, and the folder it runs in, until the
    // program has ended; one a test started without waiting may still be ending.
    const auto deadline = std::chrono::steady_clock::now() + removeTimeout;
    while (std::filesystem::remove_all(path_, ignored) == static_cast<std::uintmax_t>(-1) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
