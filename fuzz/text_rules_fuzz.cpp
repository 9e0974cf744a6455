// The text rules: versions, HTTPS and source addresses and archive entry names. Any
// bytes are judged without a fault, and what passes keeps the rules' basic promises.

#include "base/text_rules.h"
#include "fuzz_folder.h"
#include "package/entry_rules.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (vostrel::isValidVersion(text) &&
        (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos)) {
        vostrel::fuzz::fail("a version with something besides digits and full stops");
    }
    if (vostrel::isHttpsAddress(text) && !text.starts_with("https://")) {
        vostrel::fuzz::fail("an HTTPS address that does not start with https://");
    }
    if (vostrel::isSourceAddress(text) && !vostrel::isHttpsAddress(text)) {
        vostrel::fuzz::fail("a source address that is not an HTTPS address");
    }
    if (vostrel::isSafeArchivePath(text) &&
        (text.starts_with('/') || text.find('\\') != std::string_view::npos ||
         text.size() > vostrel::maxArchivePathLength)) {
        vostrel::fuzz::fail("an unsafe entry name passed");
    }
    vostrel::asciiLowerText(text);
    return 0;
}
