#include "package/processor_builds.h"

#include <atomic>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace vostrel {

namespace {

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// CPUID (Intel SDM volume 2A): leaf 1 reports PCLMULQDQ in ECX bit 1, SSSE3 in ECX
// bit 9 and SSE4.1 in ECX bit 19; leaf 7 subleaf 0 reports BMI2 in EBX bit 8 and
// SHA in EBX bit 29.
ProcessorFeatures askProcessor() {
    constexpr unsigned pclmulBit = 1u << 1;
    constexpr unsigned ssse3Bit = 1u << 9;
    constexpr unsigned sse41Bit = 1u << 19;
    constexpr unsigned bmi2Bit = 1u << 8;
    constexpr unsigned shaBit = 1u << 29;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return {};
    }
    const bool sseLevels = (ecx & ssse3Bit) != 0 && (ecx & sse41Bit) != 0;
    ProcessorFeatures features;
    features.carrylessMultiply = (ecx & pclmulBit) != 0 && (ecx & sse41Bit) != 0;
    // __get_cpuid_count refuses a leaf above the processor's highest one.
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        features.bitFields = (ebx & bmi2Bit) != 0;
        features.shaInstructions = sseLevels && (ebx & shaBit) != 0;
    }
    return features;
}
#else
ProcessorFeatures askProcessor() {
    return {};
}
#endif

const ProcessorFeatures& processorFeatures() {
    static const ProcessorFeatures features = askProcessor();
    return features;
}

std::atomic<detail::Builds> buildsInUse{detail::Builds::Fastest};

} // namespace

ProcessorFeatures featuresInUse() {
    return buildsInUse.load(std::memory_order_relaxed) == detail::Builds::Portable
               ? ProcessorFeatures{}
               : processorFeatures();
}

namespace detail {

std::vector<Builds> buildsThisProcessorRuns() {
    const ProcessorFeatures& features = processorFeatures();
    if (features.bitFields || features.shaInstructions || features.carrylessMultiply) {
        return {Builds::Portable, Builds::Fastest};
    }
    return {Builds::Portable};
}

void useBuilds(Builds builds) {
    buildsInUse.store(builds, std::memory_order_relaxed);
}

} // namespace detail

} // namespace vostrel
