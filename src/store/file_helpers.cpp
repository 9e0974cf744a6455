#include "store/file_helpers.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "store/file_operations.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>
#include <vector>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t readChunkBytes = 65536;

[[noreturn]] void failConversion() {
    throw LauncherError("Cannot convert character sequence between UTF-8 and a file path.");
}

} // namespace

InstallPaths installPaths(const fs::path& root) {
    InstallPaths paths;
    paths.root = root;
    paths.launcherData = root / "launcher-data";
    paths.settingsFile = paths.launcherData / "settings.txt";
    paths.updateLock = paths.launcherData / "update.lock";
    paths.releases = paths.launcherData / "releases";
    return paths;
}

fs::path settingsTemporaryPath(const InstallPaths& paths, const std::string& token) {
    fs::path temporary = paths.settingsFile;
    temporary += ".pending-" + token;
    return temporary;
}

fs::path manifestDownloadPath(const InstallPaths& paths, const std::string& token) {
    return paths.launcherData / ("manifest-" + token + ".json");
}

fs::path packageDownloadPath(const InstallPaths& paths, const std::string& token) {
    return paths.launcherData / ("download-" + token + ".package");
}

fs::path stagingDirectoryPath(const InstallPaths& paths, const std::string& token) {
    return paths.launcherData / ("stage-" + token);
}

fs::path partialDownloadPath(const fs::path& destination, const std::string& token) {
    fs::path partial = destination;
    partial += ".part-" + token;
    return partial;
}

fs::path gameExecutablePath(const fs::path& installation) {
    return installation / gameExecutableName;
}

fs::path versionFilePath(const fs::path& installation) {
    return installation / versionFileName;
}

fs::path utf8Path(std::string_view text) {
    // std::filesystem takes any bytes on POSIX, so the check cannot be left to it.
    if (!platform::isValidUtf8(text)) {
        failConversion();
    }
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string pathText(const fs::path& path) {
    // The system's own spelling throughout: on Windows a path joined from parts
    // written with "/" shows backslashes only, like the paths the system hands out.
    fs::path native = path;
    native.make_preferred();
    std::u8string text;
    try {
        text = native.u8string();
    } catch (const std::exception&) {
        failConversion();
    }
    std::string bytes(text.begin(), text.end());
    if (!platform::isValidUtf8(bytes)) {
        failConversion();
    }
    return bytes;
}

namespace {

// The check of one prefix: a plain directory or regular file passes, and so does a
// prefix that does not exist yet or cannot be asked about. A refusal names the
// prefix with its parent steps resolved, the way the player would write it.
void refuseLinkedPrefix(const fs::path& prefix) {
    if (!prefix.has_root_directory() && !prefix.has_relative_path()) {
        // A drive on its own ("C:") names that drive's working directory on Windows,
        // which is no part of this absolute path.
        return;
    }
    std::error_code error;
    const fs::file_status status = fs::symlink_status(prefix, error);
    if (error || status.type() == fs::file_type::not_found) {
        return; // not there yet, or not queryable: nothing to refuse
    }
    if (status.type() != fs::file_type::regular && status.type() != fs::file_type::directory) {
        throw LauncherError("Linked or special paths are not supported: " +
                            pathText(prefix.lexically_normal()));
    }
    if (platform::isReparsePoint(prefix)) {
        throw LauncherError("Linked paths are not supported: " +
                            pathText(prefix.lexically_normal()));
    }
}

} // namespace

void refuseLinkedPath(const fs::path& path) {
    const fs::path written = fs::absolute(path);
    // The system resolves "x/.." by going into x first, so a link anywhere before a
    // ".." decides which folder the rest of the path lands in, although the resolved
    // text no longer shows it. The path as written is therefore checked up to its
    // last "..", before the resolved path is.
    std::vector<fs::path> components;
    std::size_t checkedBefore = 0; // components before the last ".."
    for (const fs::path& component : written) {
        if (component.empty() || component == ".") {
            continue;
        }
        components.push_back(component);
        if (component == "..") {
            checkedBefore = components.size() - 1;
        }
    }
    {
        fs::path prefix;
        for (std::size_t i = 0; i < checkedBefore; ++i) {
            prefix /= components[i];
            if (components[i] != "..") {
                refuseLinkedPrefix(prefix);
            }
        }
    }

    fs::path prefix;
    for (const fs::path& component : written.lexically_normal()) {
        if (component.empty()) {
            continue; // the trailing separator of a directory path
        }
        prefix /= component;
        refuseLinkedPrefix(prefix);
    }
}

void writeWholeFile(const fs::path& path, const std::string& bytes) {
    refuseLinkedPath(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
    }
    if (!out) {
        throw LauncherError("Could not write " + pathText(path));
    }
}

std::string readWholeFile(const fs::path& path, std::uintmax_t limit) {
    refuseLinkedPath(path);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && status.type() != fs::file_type::not_found) {
        failFileAction(FileAction::Read, path, error);
    }
    if (status.type() != fs::file_type::regular) {
        throw LauncherError("Missing or oversized file: " + pathText(path));
    }
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) {
        failFileAction(FileAction::Read, path, error);
    }
    if (size > limit) {
        throw LauncherError("Missing or oversized file: " + pathText(path));
    }

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw LauncherError("Cannot read " + pathText(path));
    }
    // The size asked above is only what the system reported: a file that grows
    // while it is read, or one whose size the system does not know (a pipe, a file
    // of /proc), must not carry the read past the limit. One byte beyond it is
    // enough to know the file is too large.
    std::string content;
    content.reserve(static_cast<std::size_t>(std::min(size, limit)));
    std::array<char, readChunkBytes> chunk{};
    while (content.size() <= limit) {
        const std::uintmax_t room = limit - content.size();
        const std::uintmax_t wanted = room >= chunk.size() ? chunk.size() : room + 1;
        in.read(chunk.data(), static_cast<std::streamsize>(wanted));
        if (in.gcount() <= 0) {
            break;
        }
        content.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        throw LauncherError("Cannot finish reading " + pathText(path));
    }
    if (content.size() > limit) {
        throw LauncherError("Missing or oversized file: " + pathText(path));
    }
    return content;
}

} // namespace vostrel
