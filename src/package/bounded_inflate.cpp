#include "package/bounded_inflate.h"

#include "package/entry_rules.h"
#include "package/inflate.h"
#include "platform/launcher_error.h"

namespace vostrel {

namespace {

constexpr char expansionRefused[] = "Archive expansion exceeds supported limits.";
constexpr char lengthRefused[] = "Compressed archive data is invalid.";

// Whether a decode limited to the expected length gave exactly that length: a
// stream that ended there, or one cut there (a longer stream is kept up to the
// claimed length, for the CRC-32 check that follows to judge).
bool gaveExpectedLength(const InflateEnd& end, std::uint64_t expectedLength) {
    return end.outcome == InflateOutcome::Cut ||
           (end.outcome == InflateOutcome::Complete && end.produced == expectedLength);
}

} // namespace

void requireExpansionWithinLimits(std::uint64_t compressedLength, std::uint64_t expectedLength) {
    if (compressedLength > maxPackageBytes || expectedLength > maxArchiveTotalSize) {
        throw LauncherError(expansionRefused, FailureKind::TooLarge);
    }
}

void inflateExactStream(const std::function<std::string_view()>& nextInput,
                        const std::function<bool(std::string_view)>& takeOutput,
                        std::uint64_t compressedLength, std::uint64_t expectedLength) {
    requireExpansionWithinLimits(compressedLength, expectedLength);
    if (expectedLength == 0) {
        return;
    }
    if (!gaveExpectedLength(inflateStream(nextInput, takeOutput, expectedLength), expectedLength)) {
        throw LauncherError(lengthRefused);
    }
}

std::string inflateExact(std::string_view package, std::uint64_t offset,
                         std::uint64_t compressedLength, std::uint64_t expectedLength) {
    requireExpansionWithinLimits(compressedLength, expectedLength);
    if (offset > package.size() || compressedLength > package.size() - offset) {
        throw LauncherError(expansionRefused, FailureKind::TooLarge);
    }
    if (expectedLength == 0) {
        return {};
    }
    const std::string_view input = package.substr(static_cast<std::size_t>(offset),
                                                  static_cast<std::size_t>(compressedLength));
    std::string output;
    if (expectedLength <= mostOutputOf(compressedLength)) {
        // A length the input can produce: decoded in one go into its final place.
        output.resize(static_cast<std::size_t>(expectedLength));
        output.resize(inflateRaw(reinterpret_cast<unsigned char*>(output.data()), output.size(),
                                 reinterpret_cast<const unsigned char*>(input.data()),
                                 input.size()));
        if (output.size() != expectedLength) {
            throw LauncherError(lengthRefused);
        }
        return output;
    }
    // A claim no valid stream of this length can meet: the output grows only as it
    // is decoded, stopping exactly where the one-shot decode would.
    const InflateEnd end = inflateStream(
        input,
        [&](std::string_view piece) {
            output.append(piece);
            return true;
        },
        expectedLength);
    if (!gaveExpectedLength(end, expectedLength)) {
        throw LauncherError(lengthRefused);
    }
    return output;
}

} // namespace vostrel
