/*
 * Turns a signed update check into a command line for a separate program and runs it.
 */
#include "support/signed_check.h"

#include "store/path_text.h"
#include "support/host_tools.h"

namespace vostrel::test {

ProgramRun runSignedCheck(const std::filesystem::path& root, const std::string& address,
                          const std::string& officialHost, std::int64_t now,
                          const std::vector<PublicKey>& keys) {
    // Worked out on the first call and kept for later ones.
    static const std::filesystem::path program = fromHostPath(VOSTREL_SIGNED_CHECK);
    std::string keyList;
    for (const PublicKey& key : keys) {
        // Two keys give "K1;K2", in the order of `keys`.
        keyList += (keyList.empty() ? "" : ";") + publicKeyLine(key);
    }
    return runProgram(
        {pathText(program), pathText(root), address, officialHost, std::to_string(now), keyList});
}

} // namespace vostrel::test
