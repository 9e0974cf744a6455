// The DEFLATE decoder against zlib. The first two bytes choose the output area and
// the size of the input pieces; the rest is the stream. Where zlib decodes the
// whole stream into the area, the decoder must give the same bytes; the streamed
// decode with the area as its limit must always hand on what the one-shot decode
// wrote, and every build of the decoder's fast loop must write the same bytes.

#include "fuzz_folder.h"
#include "package/inflate.h"
#include "package/processor_builds.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t capacity = std::size_t{data[0]} << 8; // up to 64 KiB
    const std::size_t pieceSize = 1 + data[1] * 37u;
    const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);

    std::vector<unsigned char> ours(capacity);
    const std::size_t produced =
        vostrel::inflateRaw(ours.data(), capacity,
                            reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    if (produced > capacity) {
        vostrel::fuzz::fail("inflateRaw reported more than its capacity");
    }
    for (const vostrel::detail::Builds builds : vostrel::detail::buildsThisProcessorRuns()) {
        vostrel::detail::useBuilds(builds);
        std::vector<unsigned char> again(capacity);
        const std::size_t producedAgain = vostrel::inflateRaw(
            again.data(), capacity, reinterpret_cast<const unsigned char*>(stream.data()),
            stream.size());
        vostrel::detail::useBuilds(vostrel::detail::Builds::Fastest);
        if (producedAgain != produced ||
            !std::equal(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(produced),
                        ours.begin())) {
            vostrel::fuzz::fail("the builds of the fast loop decode differently");
        }
    }

    std::vector<unsigned char> reference(capacity);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        return 0;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reference.data();
    z.avail_out = static_cast<uInt>(capacity);
    const int status = inflate(&z, Z_FINISH);
    const std::size_t referenceSize = z.total_out;
    inflateEnd(&z);
    const auto same = [](const unsigned char* a, const void* b, std::size_t n) {
        return n == 0 || std::memcmp(a, b, n) == 0;
    };
    if (status == Z_STREAM_END &&
        (produced != referenceSize || !same(ours.data(), reference.data(), produced))) {
        vostrel::fuzz::fail("a stream zlib decodes whole decodes differently");
    }

    std::string streamed;
    std::size_t at = 0;
    vostrel::inflateStream(
        [&] {
            const std::size_t take = std::min(pieceSize, stream.size() - at);
            at += take;
            return std::string_view(stream).substr(at - take, take);
        },
        [&](std::string_view piece) {
            streamed += piece;
            return true;
        },
        capacity);
    if (streamed.size() != produced || !same(ours.data(), streamed.data(), produced)) {
        vostrel::fuzz::fail("the streamed decode differs from the one-shot decode");
    }
    return 0;
}
