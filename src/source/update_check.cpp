#include "source/update_check.h"

#include "source/transient_download.h"
#include "source/unique_token.h"
#include "store/install_paths.h"
#include "store/whole_files.h"

namespace vostrel {

ReleaseManifest fetchReleaseManifest(const std::filesystem::path& root, const std::string& source,
                                     JobProgress* progress) {
    const std::filesystem::path file = manifestDownloadPath(installPaths(root), uniqueToken());
    return useTransientDownload(
        source, file, maxManifestBytes, DownloadWatch{.progress = progress}, [](const std::filesystem::path& downloaded) {
            // Read back under the same bound curl was given.
            return parseReleaseManifest(readWholeFile(downloaded, maxManifestBytes));
        });
}

} // namespace vostrel
