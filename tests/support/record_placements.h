#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vostrel::test {

// Something in place of trust.txt that is no record the launcher may read: a link
// (to a record, to a folder, to nothing), a FIFO, a folder, a damaged, cut or
// oversized text. `outside` is a folder beside the root that a link may lead to.
struct RecordPlacement {
    const char* name;
    bool possible; // on this system (see system_traits.h)
    std::function<void(const std::filesystem::path& trust, const std::filesystem::path& outside)>
        place;
};

// The placements; a link to a record outside, a folder, a cut and an oversized text
// each hold or begin with `record`.
std::vector<RecordPlacement> recordPlacements(const std::string& record);

} // namespace vostrel::test
