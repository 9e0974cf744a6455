#pragma once

#include "source/signature_file.h"
#include "support/child_process.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vostrel::test {

// Another launcher's update check, in a process of its own
// (support/programs/signed_check.cpp): the list at `address` checked for `root`
// with `keys` pinned, `officialHost` (host[:port]) as the official host and `now`
// as the clock. Its standard output is "latest VERSION" and its exit status 0 when
// the list was accepted; otherwise the refusal's sentence and 1.
ProgramRun runSignedCheck(const std::filesystem::path& root, const std::string& address,
                          const std::string& officialHost, std::int64_t now,
                          const std::vector<PublicKey>& keys);

} // namespace vostrel::test
