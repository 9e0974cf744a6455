#include "support/failing_calls.h"

#include "platform/system_calls.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <type_traits>

namespace vostrel::test {

namespace fs = std::filesystem;

namespace {

struct State {
    std::mutex mutex;
    std::size_t failAt = 0;
    std::error_code error;
    std::vector<RecordedCall> calls;
    std::optional<RecordedCall> failed;
    // The path each open file was made from, by handle, so that a write or a read
    // is recorded with the file it went to.
    std::map<std::intptr_t, fs::path> openFiles;
    platform::SystemCalls table{};
};

State& state() {
    static State shared;
    return shared;
}

// What each argument tells about the call. A name made inside a folder handle is
// joined to the folder's path; a handle the call is to fill in tells nothing yet.
struct Noting {
    RecordedCall& call;
    bool inFolder = false;
};

void note(Noting& noting, const fs::path& path) {
    RecordedCall& call = noting.call;
    if (noting.inFolder) {
        call.path /= path;
    } else if (call.path.empty()) {
        call.path = path;
    } else {
        call.other = path;
    }
}
void note(Noting& noting, const platform::FolderHandle& folder) {
    noting.call.path = folder.path;
    noting.inFolder = true;
}
void note(Noting& noting, const platform::FolderHandle* folder) {
    noting.call.path = folder != nullptr ? folder->path : fs::path();
    noting.inFolder = true;
}
void note(Noting&, platform::FolderHandle&) {}
// A file written or read is named by the path it was opened from.
template <typename File>
concept OpenFile =
    std::is_same_v<File, platform::NewFile> || std::is_same_v<File, platform::FileToRead>;
void note(Noting& noting, const OpenFile auto& file) {
    if (const auto found = state().openFiles.find(file.handle); found != state().openFiles.end()) {
        noting.call.path = found->second;
    }
}
template <typename Other> void note(Noting&, const Other&) {}

// After a call that opened a file, which path its handle stands for.
void remember(const RecordedCall& call, const OpenFile auto& file) {
    if (file.handle != -1 && !call.path.empty()) {
        state().openFiles[file.handle] = call.path;
    }
}
template <typename Other> void remember(const RecordedCall&, const Other&) {}

// Stands in for one field of the table.
template <std::size_t N> struct Name {
    char text[N];
    constexpr Name(const char (&name)[N]) { std::copy_n(name, N, text); }
};

template <auto Field, Name service> struct Through;

// Every service answers with its error code, so a failed one simply returns the
// injected error and leaves what it would have given untouched.
template <typename... A, std::error_code (*platform::SystemCalls::*Field)(A...), Name service>
struct Through<Field, service> {
    static std::error_code call(A... arguments) {
        RecordedCall record;
        record.service = service.text;
        bool fail = false;
        std::size_t index = 0;
        std::error_code error;
        {
            const std::lock_guard<std::mutex> hold(state().mutex);
            Noting noting{record};
            (note(noting, arguments), ...);
            state().calls.push_back(record);
            index = state().calls.size() - 1;
            fail = state().calls.size() == state().failAt;
            if (fail) {
                state().failed = record;
                error = state().error;
            }
        }
        if (fail) {
            if constexpr (std::string_view(service.text) == "closeNewFile") {
                // A close that fails has closed the file all the same, as every
                // system does: only its report is lost.
                (void)(platform::systemCalls().*Field)(arguments...);
            }
            const std::lock_guard<std::mutex> hold(state().mutex);
            state().calls[index].answer = error;
            state().failed->answer = error;
            return error;
        }
        const std::error_code answer = (platform::systemCalls().*Field)(arguments...);
        const std::lock_guard<std::mutex> hold(state().mutex);
        (remember(record, arguments), ...);
        state().calls[index].answer = answer;
        return answer;
    }
};

platform::SystemCalls recordingTable() {
    platform::SystemCalls table{};
#define VOSTREL_THROUGH(name, Result, parameters, arguments)                                       \
    table.name = &Through<&platform::SystemCalls::name, #name>::call;
    VOSTREL_SYSTEM_CALLS(VOSTREL_THROUGH)
#undef VOSTREL_THROUGH
    return table;
}

} // namespace

FailingCalls::FailingCalls(std::size_t failAt, std::error_code error) {
    State& shared = state();
    {
        const std::lock_guard<std::mutex> hold(shared.mutex);
        shared.failAt = failAt;
        shared.error = error;
        shared.calls.clear();
        shared.failed.reset();
        shared.openFiles.clear();
        shared.table = recordingTable();
    }
    platform::replaceSystemCalls(&shared.table);
}

FailingCalls::~FailingCalls() {
    platform::replaceSystemCalls(nullptr);
}

std::vector<RecordedCall> FailingCalls::calls() const {
    const std::lock_guard<std::mutex> hold(state().mutex);
    return state().calls;
}

std::optional<RecordedCall> FailingCalls::failed() const {
    const std::lock_guard<std::mutex> hold(state().mutex);
    return state().failed;
}

std::size_t findCall(const std::vector<RecordedCall>& calls, const std::string& service,
                     const fs::path& path, std::size_t from) {
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (calls[i].service == service && (path.empty() || calls[i].path == path)) {
            return i;
        }
    }
    return std::string::npos;
}

} // namespace vostrel::test
