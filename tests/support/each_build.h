#pragma once

#include "package/processor_builds.h"

#include <gtest/gtest.h>

#include <functional>

namespace vostrel::test {

// Runs `check` once with each build of the package code's hand-tuned parts that
// this processor runs (the portable one, and the fastest where it differs), then
// goes back to the fastest.
inline void forEachBuild(const std::function<void()>& check) {
    using detail::Builds;
    for (const Builds builds : detail::buildsThisProcessorRuns()) {
        SCOPED_TRACE(builds == Builds::Portable ? "portable build" : "fastest build");
        detail::useBuilds(builds);
        check();
    }
    detail::useBuilds(Builds::Fastest);
}

} // namespace vostrel::test
