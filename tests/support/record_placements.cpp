/*
 * Builds the table of things a test can put in place of the trust record. Making the table touches
 * no file: each entry holds a function that creates its placement when called, and a flag for
 * whether this system can show it. The functions that need `record` hold their own copy, so they
 * may outlive the argument.
 */
#include "support/record_placements.h"

#include "store/trust_record.h"
#include "support/host_tools.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"

namespace vostrel::test {

namespace fs = std::filesystem;

std::vector<RecordPlacement> recordPlacements(const std::string& record) {
    return {
        {"a link to a record outside", seesFileLinks(),
         [record](const fs::path& trust, const fs::path& outside) {
             writeFile(outside / "record.txt", record);
             makeHostLink(outside / "record.txt", trust);
         }},
        {"a link to a folder outside", removesFolderLinksItself(),
         [](const fs::path& trust, const fs::path& outside) { makeHostLink(outside, trust); }},
        {"a link that leads nowhere", seesFileLinks(),
         [](const fs::path& trust, const fs::path& outside) {
             // Nothing creates missing.txt here, so the link dangles.
             makeHostLink(outside / "missing.txt", trust);
         }},
        {"a FIFO", hasSpecialFiles(),
         [](const fs::path& trust, const fs::path&) { makeFifo(trust); }},
        {"a folder", true,
         [record](const fs::path& trust, const fs::path&) {
             // writeFile creates parent folders, which turns `trust` itself into a folder.
             writeFile(trust / "trust.txt", record);
         }},
        {"an empty file", true,
         [](const fs::path& trust, const fs::path&) { writeFile(trust, ""); }},
        {"a damaged record", true,
         [](const fs::path& trust, const fs::path&) {
             writeFile(trust, "VOSTREL_TRUST 1\ndamaged\n");
         }},
        {"a record cut short", true,
         [record](const fs::path& trust, const fs::path&) {
             // Drops just the last byte: "ab\n" would become "ab".
             writeFile(trust, record.substr(0, record.size() - 1));
         }},
        {"an oversized record", true,
         [record](const fs::path& trust, const fs::path&) {
             // The padding alone is as long as the limit, so the text exceeds it by the length of
             // `record`.
             writeFile(trust, record + std::string(maxTrustRecordBytes, '\n'));
         }},
    };
}

} // namespace vostrel::test
