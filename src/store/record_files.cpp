/*
 * Swaps a record file for a finished copy, reads one back whole, and cuts a record's text into
 * lines. A failed rename is returned as a code, while a failed read is caught and becomes nothing
 * or is thrown on. The lines are views, so the text passed in must outlive them.
 */
#include "store/record_files.h"

#include "base/unique_token.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/whole_files.h"

namespace vostrel {

namespace fs = std::filesystem;

std::error_code replaceRecordFile(const fs::path& file, const std::string& bytes) {
    TemporaryPath temporary(pendingCopyPath(file, uniqueToken()));
    writeNewFile(temporary.path(), bytes);
    if (const std::error_code error = platform::renamePath(temporary.path(), file)) {
        return error;
    }
    // The pending name is gone once the rename succeeds, so the guard is released only here; the
    // error return above leaves it armed.
    temporary.keep();
    // The rename has happened either way; a folder that cannot be flushed does not
    // undo it, so the new file stands.
    (void)platform::flushToDisk(file.parent_path());
    return {};
}

std::optional<std::string> readRecordFile(const fs::path& file, std::uintmax_t limit,
                                          UnreadableRecord unreadable) {
    try {
        return readWholeFile(file, limit);
    } catch (const LauncherError& error) {
        // Failures of any other kind count as no record, even with Fails.
        if (unreadable == UnreadableRecord::Fails && error.kind() == FailureKind::FileSystem) {
            throw;
        }
        return std::nullopt;
    }
}

std::optional<std::vector<std::string_view>> recordLines(std::string_view text, std::size_t limit) {
    // An empty text gives nothing, while a lone LF gives one empty line.
    if (text.size() > limit || !text.ends_with('\n')) {
        return std::nullopt;
    }
    std::vector<std::string_view> lines;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace vostrel
