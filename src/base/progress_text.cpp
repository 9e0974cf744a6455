/*
 * Turns a job's byte and entry counts into the short figures the player reads. noteReading feeds
 * the ring in a TransferRate, and bytesPerSecond divides the bytes gained between two of its
 * readings by the time between them. progressFigures takes such a rate beside a snapshot and lets
 * the phase decide which parts come out; joinedFigures makes one line of them. The TransferRate is
 * the only state kept between calls, and nothing here locks it.
 */
#include "base/progress_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vostrel {

namespace {

// Readings closer together than this share a slot, so the ring spans seconds.
constexpr std::int64_t slotNanoseconds = 100'000'000;
// The rate looks back no farther than this.
constexpr std::int64_t windowNanoseconds = 3'000'000'000;

constexpr double megabyte = 1024.0 * 1024.0;

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / megabyte);
    return text;
}

// Rounds down, so 0.999 reads 99 % and 100 % appears only for a full share.
std::string percent(double share) {
    return std::to_string(static_cast<int>(std::floor(share * 100.0))) + " %";
}

// Each unit rounds up and gives way to the next at 100: 99 s stays in seconds, 100 s becomes (100
// + 59) / 60 = 2 min, and 5941 s becomes 100 min and so 2 h.
std::string timeLeft(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
    if (whole < 100) {
        return "about " + std::to_string(whole) + " s left";
    }
    const std::uint64_t minutes = (whole + 59) / 60;
    if (minutes < 100) {
        return "about " + std::to_string(minutes) + " min left";
    }
    return "about " + std::to_string((minutes + 59) / 60) + " h left";
}

// Needs an age below rate.count.
const TransferRate::Reading& readingAt(const TransferRate& rate, std::size_t age) {
    // age 0 is the newest reading.
    const std::size_t size = rate.readings.size();
    // Adding size first keeps the unsigned sum from going below zero: with next 0 and age 0 the
    // newest reading is in slot 31.
    return rate.readings[(rate.next + size - 1 - age) % size];
}

} // namespace

void noteReading(TransferRate& rate, JobPhase phase, std::int64_t nanoseconds,
                 std::uint64_t bytes) {
    // Bytes that went down would make the unsigned difference in bytesPerSecond wrap, and bytes of
    // another phase measure other work, so both empty the ring.
    if (phase != rate.phase || (rate.count > 0 && bytes < readingAt(rate, 0).bytes)) {
        rate = TransferRate{};
        rate.phase = phase;
    }
    // The gap is measured from the last stored reading, not the last call, so frequent calls still
    // store one about every 100 ms. A full ring of 32 then spans at least 31 gaps, 3.1 s, which
    // covers the window.
    if (rate.count > 0 && nanoseconds - readingAt(rate, 0).nanoseconds < slotNanoseconds) {
        return;
    }
    rate.readings[rate.next] = {nanoseconds, bytes};
    rate.next = (rate.next + 1) % rate.readings.size();
    rate.count = std::min(rate.count + 1, rate.readings.size());
}

std::optional<double> bytesPerSecond(const TransferRate& rate) {
    if (rate.count < 2) {
        return std::nullopt;
    }
    const TransferRate::Reading& newest = readingAt(rate, 0);
    // The oldest reading still inside the window.
    std::size_t age = 1;
    // The reading before the newest counts even when it is older than the window, so widely spaced
    // readings still give a rate.
    while (age + 1 < rate.count &&
           newest.nanoseconds - readingAt(rate, age + 1).nanoseconds <= windowNanoseconds) {
        ++age;
    }
    const TransferRate::Reading& oldest = readingAt(rate, age);
    const std::int64_t span = newest.nanoseconds - oldest.nanoseconds;
    if (span <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(newest.bytes - oldest.bytes) * 1e9 / static_cast<double>(span);
}

std::optional<double> shareDone(const ProgressSnapshot& snapshot) {
    if (snapshot.phase == JobPhase::Finishing) {
        return 1.0;
    }
    // Bytes measure the share whenever their total is known, and entries only stand in for them;
    // the cap keeps a count beyond its total at 1.
    if (snapshot.bytesTotal > 0) {
        return std::min(1.0, static_cast<double>(snapshot.bytesDone) /
                                 static_cast<double>(snapshot.bytesTotal));
    }
    if (snapshot.entriesTotal > 0) {
        return std::min(1.0, static_cast<double>(snapshot.entriesDone) /
                                 static_cast<double>(snapshot.entriesTotal));
    }
    return std::nullopt;
}

std::vector<std::string> progressFigures(const ProgressSnapshot& snapshot,
                                         std::optional<double> rate) {
    const std::optional<double> share = shareDone(snapshot);
    switch (snapshot.phase) {
    case JobPhase::Starting:
        return {};
    case JobPhase::Downloading: {
        const bool known = snapshot.bytesTotal > 0;
        if (snapshot.retryInSeconds > 0) {
            return {"Connection lost. Resuming in " + std::to_string(snapshot.retryInSeconds) +
                    " s\u2026"};
        }
        // Holds until the first new byte arrives; from then on the ordinary amounts are shown.
        if (snapshot.resumedFrom > 0 && snapshot.bytesDone == snapshot.resumedFrom) {
            return {"Resuming at " + megabytes(snapshot.resumedFrom) +
                    (known ? " of " + megabytes(snapshot.bytesTotal) : std::string()) + " MB"};
        }
        // Capped at a known total, so the subtraction for the time left below cannot wrap.
        const std::uint64_t done =
            known ? std::min(snapshot.bytesDone, snapshot.bytesTotal) : snapshot.bytesDone;
        std::vector<std::string> parts{
            megabytes(done) + (known ? " of " + megabytes(snapshot.bytesTotal) : std::string()) +
            " MB"};
        if (rate) {
            char perSecond[32];
            std::snprintf(perSecond, sizeof perSecond, "%.1f", *rate / megabyte);
            parts.push_back(std::string(perSecond) + " MB/s");
            // A rate of zero would divide by zero. 10 MB left at 4 MB/s gives 2.5 s, shown as
            // about 3 s left.
            if (known && *rate > 0) {
                parts.push_back(timeLeft(static_cast<double>(snapshot.bytesTotal - done) / *rate));
            }
        }
        return parts;
    }
    case JobPhase::Unpacking: {
        std::vector<std::string> parts{"Unpacking"};
        if (snapshot.entriesTotal > 0) {
            parts.push_back(std::to_string(snapshot.entriesDone) + " of " +
                            std::to_string(snapshot.entriesTotal) + " files");
        }
        if (share) {
            parts.push_back(percent(*share));
        }
        return parts;
    }
    case JobPhase::Finishing:
        return {"Finishing"};
    }
    return {};
}

std::string joinedFigures(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : " \u00b7 ") + part;
    }
    return text;
}

} // namespace vostrel
