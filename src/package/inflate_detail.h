#pragma once

// The seam that lets the tests run each build of the DEFLATE decoder's fast loop.
// The launcher itself always decodes with the fastest build this processor runs.

#include <optional>
#include <vector>

namespace vostrel::detail {

enum class FastLoop {
    Portable,
    BitFields, // built for the x86 bit-field instructions (BMI2)
};

// The builds this processor can run, the portable one first.
std::vector<FastLoop> fastLoopsThisProcessorRuns();

// Puts `loop` in use for every later decode on every thread; nullopt goes back to
// the fastest. For tests.
void useFastLoop(std::optional<FastLoop> loop);

} // namespace vostrel::detail
