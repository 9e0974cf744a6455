/*
 * Loads and saves the launcher's settings as a format word, a format number and three quoted
 * texts, and turns selection texts into folders. Loading passes the file once through a token
 * reader whose position moves forward with each read, so the reads must follow the order in which
 * saving writes. Both directions apply the same content check. Saving then hands the text to
 * replaceRecordFile.
 */
#include "store/settings.h"

#include "base/archive_path.h"
#include "base/text_rules.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/linked_paths.h"
#include "store/official_source.h"
#include "store/path_text.h"
#include "store/record_files.h"
#include "store/whole_files.h"

#include <optional>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view formatWord = "VOSTREL_LAUNCHER";
constexpr long formatNumber = 1;

// Reads the settings file's tokens. Each read skips leading whitespace first and
// returns nothing when no token could be read.
class TokenReader {
public:
    explicit TokenReader(std::string_view text) : text_(text) {}

    std::optional<std::string> word() {
        skipSpace();
        const std::size_t start = at_;
        while (at_ < text_.size() && !isAsciiSpace(text_[at_])) {
            ++at_;
        }
        if (at_ == start) {
            return std::nullopt;
        }
        return std::string(text_.substr(start, at_ - start));
    }

    // A decimal integer with an optional sign and any number of leading zeros.
    // Values beyond `cap` read as `cap`; callers only compare against small numbers.
    std::optional<long> number(long cap) {
        // The cap is tested before each digit is added, which keeps long digit runs from
        // overflowing. With a cap of 2, "001" gives 1, "12" gives 12 and "123" gives 2, so a
        // longer number still cannot pass for format 1.
        skipSpace();
        bool negative = false;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
            negative = text_[at_] == '-';
            ++at_;
        }
        const std::size_t start = at_;
        long value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            value = value >= cap ? cap : value * 10 + (text_[at_] - '0');
            ++at_;
        }
        if (at_ == start) {
            // A sign with no digit after it is no number, and the position stays past the sign.
            return std::nullopt;
        }
        return negative ? -value : value;
    }

    // A double-quoted text with backslash escapes, or else a bare word.
    std::optional<std::string> text() {
        // An empty pair of quotes gives an empty text, not nothing; loadSettings relies on that
        // difference, since an empty selection is valid.
        skipSpace();
        if (at_ >= text_.size()) {
            return std::nullopt;
        }
        if (text_[at_] != '"') {
            return word();
        }
        ++at_;
        std::string value;
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"') {
                return value;
            }
            if (c == '\\') {
                if (at_ >= text_.size()) {
                    break;
                }
                // The escaped character is taken as it stands, so a backslash before n gives the
                // letter n, not a line break.
                c = text_[at_++];
            }
            value += c;
        }
        return std::nullopt; // no closing quote
    }

    bool onlySpaceLeft() {
        skipSpace();
        return at_ == text_.size();
    }

private:
    void skipSpace() {
        while (at_ < text_.size() && isAsciiSpace(text_[at_])) {
            ++at_;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The inverse of TokenReader::text: only quotes and backslashes are escaped, so a"b is written as
// "a\"b" and reads back as a"b.
std::string quotedText(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

bool isValidContent(const LauncherSettings& settings) {
    return isHttpsAddress(settings.source) && isValidSelection(settings.selected) &&
           isValidSelection(settings.previous);
}

} // namespace

bool isValidSelection(std::string_view text) {
    if (text.empty() || text == ".") {
        return true;
    }
    // The prefix alone names no release, so "releases/" is refused here; "releases/a/b" passes
    // this test and fails on the second slash below.
    if (text.size() <= releasesPrefix.size() || !text.starts_with(releasesPrefix)) {
        return false;
    }
    const std::string_view name = text.substr(releasesPrefix.size());
    return name.find('/') == std::string_view::npos && isSafeArchivePath(text);
}

fs::path selectionDirectory(const InstallPaths& paths, std::string_view text) {
    if (!isValidSelection(text)) {
        throw LauncherError("Invalid installed version selection.");
    }
    if (text.empty() || text == ".") {
        return paths.root;
    }
    // The text still carries its "releases/" prefix, so it is joined to launcherData and not to
    // the releases folder.
    return paths.launcherData / utf8Path(text);
}

LauncherSettings loadSettings(const InstallPaths& paths) {
    const fs::path& file = paths.settingsFile;
    fs::file_status status;
    (void)platform::pathStatus(file, status);
    // Only a file known to be absent gives the defaults. Any other status goes on to the read,
    // whose failure reaches the caller, so an unreadable file is not mistaken for a first run.
    if (status.type() == fs::file_type::not_found) {
        return LauncherSettings{officialManifestAddress(), "", ""};
    }
    const std::string content = readWholeFile(file, maxSettingsFileBytes);

    TokenReader reader(content);
    const std::optional<std::string> word = reader.word();
    // A cap one above the known format keeps every larger number distinct from it.
    const std::optional<long> number = reader.number(formatNumber + 1);
    std::optional<std::string> texts[3];
    for (auto& text : texts) {
        text = reader.text();
    }
    // Tested first in the condition below, because the texts may be dereferenced only when all
    // five reads gave a value.
    const bool allRead = word && number && texts[0] && texts[1] && texts[2];
    if (!allRead || *word != formatWord || *number != formatNumber ||
        !isValidContent({*texts[0], *texts[1], *texts[2]})) {
        throw LauncherError("Invalid launcher settings. Your game and saves are unaffected.");
    }
    if (!reader.onlySpaceLeft()) {
        throw LauncherError("Unexpected launcher settings data.");
    }
    return LauncherSettings{*texts[0], *texts[1], *texts[2]};
}

void saveSettings(const InstallPaths& paths, const LauncherSettings& settings) {
    if (!isValidContent(settings)) {
        throw LauncherError("Invalid launcher settings.");
    }
    const std::string content = std::string(formatWord) + " " + std::to_string(formatNumber) +
                                "\n" + quotedText(settings.source) + "\n" +
                                quotedText(settings.selected) + "\n" +
                                quotedText(settings.previous) + "\n";

    // The link check comes before anything is created, and the folder must exist before the
    // replacement can put its pending copy beside the file.
    refuseLinkedPath(paths.settingsFile);
    createFolders(paths.launcherData);
    if (const std::error_code error = replaceRecordFile(paths.settingsFile, content)) {
        throw LauncherError("Could not save launcher selection.", failureKindOf(error));
    }
}

} // namespace vostrel
