#include "support/system_curl.h"

#include "base/unique_token.h"
#include "platform/platform.h"
#include "store/path_text.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

#include <windows.h>

#include <stdexcept>
#include <system_error>

namespace vostrel::test {

void provideSystemCurl() {
    namespace fs = std::filesystem;
    static const fs::path standIn = fromHostPath(VOSTREL_CURL_STAND_IN);
    const std::optional<fs::path> target = platform::systemCurlPath();
    if (!target) {
        throw std::runtime_error("no Windows system folder");
    }
    const std::string program = readFile(standIn);
    if (readFile(*target) == program) {
        return;
    }
    // Test programs running side by side may all get here: each copies beside the
    // target and moves its copy into place in one step.
    fs::path partial = *target;
    partial += ".part-" + uniqueToken();
    fs::copy_file(standIn, partial);
    if (!::MoveFileExW(partial.c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING)) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        if (readFile(*target) != program) {
            throw std::runtime_error("cannot put the curl stand-in at " + pathText(*target));
        }
    }
}

} // namespace vostrel::test
