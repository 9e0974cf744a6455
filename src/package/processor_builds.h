#pragma once

// What the processor offers the hand-tuned builds of the package code, asked once:
// the bit-field instructions (BMI2) for the DEFLATE decoder's fast loop, the SHA
// instructions for SHA-256 and carry-less multiplication (PCLMULQDQ) for CRC-32. Both codecs run
// the fastest build this processor can run; tests and benchmarks hold them to their portable builds
// through the one switch here, to check and to time the builds that other processors run.

#include <vector>

namespace vostrel {

struct ProcessorFeatures {
    bool bitFields = false;         // BMI2
    bool shaInstructions = false;   // SHA, with the SSSE3 and SSE4.1 it needs
    bool carrylessMultiply = false; // PCLMULQDQ, with the SSE4.1 it needs
};

// The features the codecs may use now: what the processor reported (asked on the
// first call; nothing on other processor families), or none while the portable
// builds are in use.
ProcessorFeatures featuresInUse();

namespace detail {

enum class Builds {
    Fastest,  // whatever the processor offers
    Portable, // plain C++, as on a processor that offers nothing
};

// The builds that differ on this processor: Portable, then Fastest when the
// processor offers any feature above.
std::vector<Builds> buildsThisProcessorRuns();

// Puts `builds` in use for every later decode and hash on every thread.
void useBuilds(Builds builds);

} // namespace detail

} // namespace vostrel
