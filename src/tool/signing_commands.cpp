#include "tool/signing_commands.h"

#include "base/job_progress.h"
#include "package/sha256.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "source/manifest.h"
#include "source/release_keys.h"
#include "source/release_trust.h"
#include "source/signature_checks.h"
#include "source/signature_file.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/path_text.h"
#include "store/record_files.h"
#include "store/trust_record.h"
#include "store/whole_files.h"
#include "tool/tool_report.h"

#include <atomic>
#include <optional>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

constexpr char publicKeyName[] = "vostrel-release.pub";
constexpr char secretKeyName[] = "vostrel-release.key";
constexpr char readFromStandardInput[] = "-";
constexpr std::int64_t secondsPerDay = 24 * 60 * 60;
constexpr std::uint64_t defaultDays = 30;
constexpr std::uint64_t mostDays = 366;

fs::path signaturePathOf(const fs::path& manifest) {
    fs::path signature = manifest;
    signature += signatureFileSuffix;
    return signature;
}

// Standard input up to its end, or one byte more than `limit`. A stop (Ctrl-C,
// SIGTERM, SIGHUP) ends the wait for a writer that neither writes nor closes.
std::string readStandardInputUpTo(std::size_t limit, const JobProgress* progress) {
    static const std::atomic<bool> neverStopped{false};
    const std::atomic<bool>& stop = progress != nullptr ? progress->cancelRequested : neverStopped;
    std::string text;
    char buffer[512];
    while (text.size() <= limit) {
        std::size_t got = 0;
        const std::error_code error = platform::readStandardInput(buffer, sizeof buffer, got, stop);
        if (error == std::errc::operation_canceled) {
            throw LauncherError(signingCancelled, FailureKind::Cancelled);
        }
        if (error || got == 0) {
            break; // what came is judged as a key, and a key cut short is none
        }
        text.append(buffer, got);
    }
    return text;
}

// The secret key from its file, or from standard input for a release job that
// keeps it out of the file system.
SecretKey loadSecretKey(const std::string& source, const JobProgress* progress) {
    std::string text;
    std::string name;
    if (source == readFromStandardInput) {
        name = "standard input";
        text = readStandardInputUpTo(maxSecretKeyFileBytes, progress);
    } else {
        const fs::path file = utf8Path(source);
        name = pathText(file);
        text = readWholeFile(file, maxSecretKeyFileBytes);
    }
    const std::optional<SecretKey> key = readSecretKeyFile(text);
    if (!key) {
        throw LauncherError("Not an unencrypted minisign secret key: " + name);
    }
    return *key;
}

ListSignature loadSignature(const fs::path& file) {
    const std::optional<ListSignature> signature =
        readSignatureFile(readWholeFile(file, maxSignatureFileBytes));
    if (!signature) {
        throw LauncherError("Not a signature of a release list: " + pathText(file));
    }
    return *signature;
}

// The serial a new signature carries: the one given, or the one after an earlier
// signature's.
std::uint64_t nextSerial(const ToolInvocation& invocation) {
    if (invocation.after.empty()) {
        const std::optional<std::uint64_t> serial = readSignedListNumber(invocation.serial);
        if (!serial) {
            throw LauncherError(
                "The serial must be a number of 1 to 18 digits without leading zeros.");
        }
        return *serial;
    }
    const fs::path old = utf8Path(invocation.after);
    const std::optional<SignedListTerms> terms =
        readSignedListTerms(loadSignature(old).trustedComment);
    if (!terms) {
        throw LauncherError("Not a signature of a release list: " + pathText(old));
    }
    if (terms->serial >= maxSignedListNumber) {
        throw LauncherError("The serial of " + pathText(old) + " is already the largest.");
    }
    return terms->serial + 1;
}

std::uint64_t validDays(const ToolInvocation& invocation) {
    if (invocation.days.empty()) {
        return defaultDays;
    }
    const std::optional<std::uint64_t> days = readSignedListNumber(invocation.days);
    if (!days || *days < 1 || *days > mostDays) {
        throw LauncherError("--days must be a whole number from 1 to 366.");
    }
    return *days;
}

std::vector<PublicKey> keysToCheckWith(const ToolInvocation& invocation) {
    if (invocation.official) {
        if (pinnedReleaseKeys().empty()) {
            throw LauncherError("This launcher pins no release keys.");
        }
        return pinnedReleaseKeys();
    }
    const std::optional<PublicKey> key = readPublicKey(invocation.key);
    if (!key) {
        throw LauncherError("Not a minisign public key: " + invocation.key);
    }
    return {*key};
}

// What --after tells about the list published before: its key and serial, as a
// trust record would. A signature file does not name the bytes it signed, but the
// same key signs the same bytes to the same signature, so at the same key the
// lists are the same exactly when the signatures are.
TrustRecord recordOfEarlierList(const fs::path& old, const ListSignature& current,
                                const std::string& list) {
    const ListSignature earlier = loadSignature(old);
    const std::optional<SignedListTerms> terms = readSignedListTerms(earlier.trustedComment);
    if (!terms) {
        throw LauncherError("Not a signature of a release list: " + pathText(old));
    }
    const bool sameList = earlier.keyId == current.keyId && earlier.signature == current.signature;
    return TrustRecord{keyIdText(earlier.keyId), terms->serial, sameList ? sha256Hex(list) : ""};
}

} // namespace

std::string makeReleaseKeys(const ToolInvocation& invocation, JobProgress*) {
    const fs::path folder = utf8Path(invocation.operands[0]);
    createFolders(folder);
    const fs::path secretFile = folder / secretKeyName;
    const fs::path publicFile = folder / publicKeyName;
    for (const fs::path& file : {secretFile, publicFile}) {
        fs::file_status status;
        (void)platform::pathStatus(file, status);
        if (status.type() != fs::file_type::not_found) {
            throw LauncherError("A key file is already there: " + pathText(file));
        }
    }
    const SecretKey key = makeSecretKey();
    const PublicKey publicKey = publicKeyOf(key);
    writeNewFile(secretFile, secretKeyFileText(key), FileAccess::OwnerOnly);
    writeNewFile(publicFile, publicKeyFile(publicKey));
    return keyReport(keyIdText(key.id), publicKeyLine(publicKey));
}

std::string signReleaseList(const ToolInvocation& invocation, JobProgress* progress) {
    const fs::path manifest = fs::absolute(utf8Path(invocation.operands[0]));
    const std::string list = readWholeFile(manifest, maxManifestBytes);
    parseReleaseManifest(list); // a list the launcher would refuse is never signed
    const SecretKey key = loadSecretKey(invocation.key, progress);
    const std::uint64_t serial = nextSerial(invocation);
    const std::uint64_t days = validDays(invocation);
    const SignedListTerms terms{serial, platform::unixTimeSeconds() +
                                            static_cast<std::int64_t>(days) * secondsPerDay};
    const std::string signature = signatureFileText(signList(key, list, signedListComment(terms)));
    // What the launcher will do with it, checked before it replaces an earlier one.
    judgeSignedList({publicKeyOf(key)}, signature, list, std::nullopt, platform::unixTimeSeconds());
    stopIfCancelled(progress, signingCancelled); // the last moment nothing is written yet
    const fs::path file = signaturePathOf(manifest);
    if (const std::error_code error = replaceRecordFile(file, signature)) {
        failFileAction(FileAction::Flush, file, error);
    }
    return signedListReport(keyIdText(key.id), terms.serial, terms.expires);
}

std::string verifyReleaseList(const ToolInvocation& invocation, JobProgress*) {
    const fs::path manifest = utf8Path(invocation.operands[0]);
    const fs::path signatureFile =
        invocation.signature.empty() ? signaturePathOf(manifest) : utf8Path(invocation.signature);
    const std::vector<PublicKey> keys = keysToCheckWith(invocation);
    const std::string signature = readWholeFile(signatureFile, maxSignatureFileBytes);
    const std::string list = readWholeFile(manifest, maxManifestBytes);
    std::optional<TrustRecord> earlier;
    if (!invocation.after.empty()) {
        const std::optional<ListSignature> current = readSignatureFile(signature);
        if (current) {
            earlier = recordOfEarlierList(utf8Path(invocation.after), *current, list);
        }
    }
    const TrustedList trusted =
        judgeSignedList(keys, signature, list, earlier, platform::unixTimeSeconds());
    parseReleaseManifest(list);
    return signedListReport(keyIdText(trusted.keyId), trusted.terms.serial, trusted.terms.expires);
}

std::string showTrustRecord(const ToolInvocation& invocation, JobProgress*) {
    const std::optional<TrustRecord> record =
        loadTrustRecord(installPaths(utf8Path(invocation.root)));
    return record ? trustReport(*record) : "none\n";
}

} // namespace vostrel
