#pragma once

// The update check: the release manifest fetched from the release source and read.
// When this build pins the publisher's keys, a list from the official host, or one
// whose signature names a pinned key, is first judged by that signature against
// ReleaseTrust. The files fetched never outlive the check.

#include "base/job_progress.h"
#include "source/manifest.h"
#include "source/signature_file.h"
#include "store/install_paths.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vostrel {

// What decides whether a release list must be signed, and by whom.
struct ReleaseTrust {
    // The publisher's keys in rank order; none: no list is checked, as in
    // development builds.
    std::vector<PublicKey> keys;
    // host[:port] of the official source, whose lists must be signed.
    std::string officialHost;
    // The clock, read once when the check starts: Unix time in seconds.
    std::int64_t now = 0;
};

// The trust of this build: its pinned keys, its official host and the clock now.
ReleaseTrust buildReleaseTrust();

// The update check: fetches the release manifest at `source` into a uniquely named
// file in launcher-data, reads it back, parses it and removes the file, which is
// also gone after any failure. `progress` (may be null) follows the download; a
// stop request there ends it. With keys pinned, a source that is not a source
// address (isSourceAddress) is refused first, with httpsAddressSentence.
//
// With keys pinned, the list's signature file (signatureAddress) is fetched first,
// the same way. A list from the official host must be signed by a pinned key and
// pass judgeSignedList against the root's trust record before its JSON is read; a
// list from another source is judged the same way when its signature names a
// pinned key, and otherwise used as it is (the player confirmed that source). An
// accepted signed list is recorded in the trust record under the update lock,
// unless another launcher holds the lock just then.
ReleaseManifest fetchReleaseManifest(const InstallPaths& paths, const std::string& source,
                                     JobProgress* progress = nullptr);

// The same with the trust given.
ReleaseManifest fetchReleaseManifest(const InstallPaths& paths, const std::string& source,
                                     const ReleaseTrust& trust, JobProgress* progress = nullptr);

} // namespace vostrel
