#include "source/update_check.h"

#include "base/text_rules.h"
#include "base/unique_token.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "source/release_keys.h"
#include "source/release_trust.h"
#include "source/transient_download.h"
#include "store/install_paths.h"
#include "store/official_source.h"
#include "store/trust_record.h"
#include "store/update_lock.h"
#include "store/whole_files.h"

#include <functional>
#include <optional>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// Downloads `address` into a file of its own named from `file`, reads it back
// under the same bound curl was given and removes it again. A quiet fetch shows
// nothing of curl's own words when it fails.
std::string fetchText(const std::string& address, const fs::path& file, std::uint64_t maximum,
                      JobProgress* progress, bool quiet = false) {
    return useTransientDownload(
        address, file, maximum, DownloadWatch{.progress = progress, .quiet = quiet},
        [maximum](const fs::path& downloaded) { return readWholeFile(downloaded, maximum); });
}

// The list's signature file, or nothing when it cannot be had: a custom source
// need not sign its lists, so its missing signature is fetched quietly (curl's
// "404" would read as a failure of a check that succeeds). A stop request still
// ends the check.
std::optional<std::string> fetchSignature(const std::string& source, const fs::path& file,
                                          JobProgress* progress) {
    try {
        return fetchText(signatureAddress(source), file, maxSignatureFileBytes, progress, true);
    } catch (const LauncherError& error) {
        if (error.kind() == FailureKind::Cancelled) {
            throw;
        }
        return std::nullopt;
    }
}

// The record to keep after accepting the list, judged against `record`; throws the
// judge's sentence when the list does not pass.
using TrustJudge = std::function<TrustRecord(const std::optional<TrustRecord>& record)>;

// Keeps what an accepted list said. The list was judged against the record as it
// was read before the update lock was taken, and another check (the window's and a
// tool's, two windows) may have recorded a later list since, or retired the key
// that signed this one. Under the lock the record is therefore read and the list
// judged again, and only a list that still passes is written: the record only ever
// moves forward. A list refused then is not used either, with the judge's sentence,
// as if the record had been read a moment later.
//
// When another launcher holds the lock just now, nothing is recorded (the next
// check does) and the list is used as judged. That is sound: the list passed
// against a record that was current when it was read, and records only move
// forward, so the outcome is the one this check would have had, had it ended before
// the other launcher wrote anything; and the record, which this check leaves
// untouched, cannot go back.
void recordTrust(const InstallPaths& paths, const TrustJudge& judge) {
    const std::optional<UpdateLock> lock = tryAcquireUpdateLock(paths);
    if (!lock) {
        return;
    }
    const std::optional<TrustRecord> current = loadTrustRecord(paths);
    const TrustRecord accepted = judge(current);
    if (accepted != current) {
        saveTrustRecord(paths, accepted);
    }
}

} // namespace

ReleaseTrust buildReleaseTrust() {
    return ReleaseTrust{pinnedReleaseKeys(), officialSourceHost(), platform::unixTimeSeconds()};
}

ReleaseManifest fetchReleaseManifest(const InstallPaths& paths, const std::string& source,
                                     JobProgress* progress) {
    return fetchReleaseManifest(paths, source, buildReleaseTrust(), progress);
}

ReleaseManifest fetchReleaseManifest(const InstallPaths& paths, const std::string& source,
                                     const ReleaseTrust& trust, JobProgress* progress) {
    // The official host is told by the text of the source's host, so a source that
    // spells its host another way (127.1 for 127.0.0.1) is refused before anything
    // is fetched, also one stored by an earlier launcher.
    if (!trust.keys.empty() && !isSourceAddress(source)) {
        throw LauncherError(httpsAddressSentence);
    }
    const fs::path file = manifestDownloadPath(paths, uniqueToken());
    if (trust.keys.empty()) {
        return parseReleaseManifest(fetchText(source, file, maxManifestBytes, progress));
    }
    const bool official = isOnHost(source, trust.officialHost);
    fs::path signatureFile = file;
    signatureFile += signatureFileSuffix;
    std::optional<std::string> signature;
    if (official) {
        // The official list is never used unsigned: a signature that cannot be
        // downloaded fails the check as the list itself would.
        signature =
            fetchText(signatureAddress(source), signatureFile, maxSignatureFileBytes, progress);
    } else {
        signature = fetchSignature(source, signatureFile, progress);
    }
    const std::string list = fetchText(source, file, maxManifestBytes, progress);
    if (!official && (!signature || !namesPinnedKey(trust.keys, *signature))) {
        return parseReleaseManifest(list);
    }
    const TrustJudge judge = [&](const std::optional<TrustRecord>& record) {
        return trustRecordOf(judgeSignedList(trust.keys, *signature, list, record, trust.now));
    };
    const std::optional<TrustRecord> record = loadTrustRecord(paths);
    const TrustRecord accepted = judge(record);
    ReleaseManifest manifest = parseReleaseManifest(list);
    // The recorded list itself changes nothing.
    if (accepted != record) {
        recordTrust(paths, judge);
    }
    return manifest;
}

} // namespace vostrel
