// Throughput of the launcher's DEFLATE decoder and SHA-256 against zlib, libdeflate
// and OpenSSL on the same bytes, in one run:
//
//   bench_codecs            the whole comparison (about a minute)
//   bench_codecs --sha256-pair  sha256Hex and OpenSSL's SHA-256 alone, in turns; the
//                           main run starts itself again this way with OpenSSL's
//                           SHA instructions masked
//
//   bench_codecs inflate    only the DEFLATE part;  bench_codecs sha256  only SHA-256
//
// Each figure is the best of several repetitions, taken in turns so that a busy
// machine slows every contender alike, and timed in processor time, which other
// programs on a shared machine disturb far less than the wall clock.

#include "package/inflate.h"
#include "package/processor_builds.h"
#include "package/sha256.h"

#include <libdeflate.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t mebibyte = 1 << 20;
constexpr std::size_t corpusSize = 64 * mebibyte;
constexpr std::size_t hashSize = 256 * mebibyte;
constexpr int repetitions = 5;

double secondsOf(const std::function<void()>& work) {
    const std::clock_t start = std::clock();
    work();
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Runs the contenders in turns and keeps each one's best time.
std::vector<double> bestTimes(const std::vector<std::function<void()>>& contenders) {
    std::vector<double> best(contenders.size(), 1e30);
    for (int round = 0; round < repetitions; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            best[i] = std::min(best[i], secondsOf(contenders[i]));
        }
    }
    return best;
}

// Up to `quota` bytes from the regular files below `folder` whose names pass `take`.
std::string gather(const std::filesystem::path& folder, std::size_t quota,
                   const std::function<bool(const std::filesystem::path&)>& take) {
    std::string bytes;
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error) && take(it->path())) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        if (bytes.size() >= quota) {
            break;
        }
        std::ifstream file(path, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    bytes.resize(std::min(bytes.size(), quota));
    return bytes;
}

// A third each of incompressible bytes, text (C headers) and binaries (programs and
// shared libraries), interleaved in 1 MiB pieces as a package mixes its files.
std::string mixedCorpus() {
    const std::size_t third = corpusSize / 3 + mebibyte;
    std::string noise(third, '\0');
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i + 8 <= noise.size(); i += 8) {
        const std::uint64_t word = random();
        std::copy_n(reinterpret_cast<const char*>(&word), 8, noise.data() + i);
    }
    std::string text = gather("/usr/include", third, [](const auto& path) {
        return path.extension() == ".h" || path.extension() == ".hpp";
    });
    std::string binaries = gather("/usr/bin", third / 2, [](const auto&) { return true; });
    binaries += gather("/usr/lib/x86_64-linux-gnu", third - binaries.size(), [](const auto& path) {
        return path.filename().string().find(".so") != std::string::npos;
    });
    std::printf("corpus: %zu MiB incompressible, %zu MiB text, %zu MiB binaries\n",
                noise.size() / mebibyte, text.size() / mebibyte, binaries.size() / mebibyte);
    std::string corpus;
    for (std::size_t at = 0; corpus.size() < corpusSize; at += mebibyte) {
        for (const std::string* part :
             std::initializer_list<const std::string*>{&noise, &text, &binaries}) {
            if (at < part->size()) {
                corpus.append(*part, at, std::min(mebibyte, part->size() - at));
            }
        }
        if (at > third) {
            break;
        }
    }
    corpus.resize(std::min(corpus.size(), corpusSize));
    return corpus;
}

std::string deflateRaw(const std::string& data, int level) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

std::size_t zlibInflate(const std::string& packed, unsigned char* output, std::size_t capacity) {
    z_stream stream{};
    inflateInit2(&stream, -15);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(capacity);
    inflate(&stream, Z_FINISH);
    const std::size_t produced = stream.total_out;
    inflateEnd(&stream);
    return produced;
}

void benchmarkInflate(const std::string& corpus, int level) {
    const std::string packed = deflateRaw(corpus, level);
    std::printf("\nDEFLATE, zlib level %d: %zu MiB -> %.1f MiB\n", level, corpus.size() / mebibyte,
                static_cast<double>(packed.size()) / mebibyte);
    std::vector<unsigned char> output(corpus.size());
    const auto* input = reinterpret_cast<const unsigned char*>(packed.data());
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();

    // The streaming decoder reads the package in 1 MiB pieces and copies each piece of
    // output it hands on into the output buffer, as a writer would.
    std::size_t streamed = 0;
    const auto inflateInPieces = [&] {
        std::size_t read = 0;
        streamed = 0;
        vostrel::inflateStream(
            [&] {
                const std::size_t size = std::min(mebibyte, packed.size() - read);
                read += size;
                return std::string_view(packed).substr(read - size, size);
            },
            [&](std::string_view piece) {
                std::memcpy(output.data() + streamed, piece.data(), piece.size());
                streamed += piece.size();
                return true;
            });
    };

    // The decoder's portable build, which processors without the bit-field
    // instructions (BMI2) run; on those the two lines below show the same thing.
    std::size_t portable = 0;
    const auto inflatePortably = [&] {
        vostrel::detail::useBuilds(vostrel::detail::Builds::Portable);
        portable = vostrel::inflateRaw(output.data(), output.size(), input, packed.size());
        vostrel::detail::useBuilds(vostrel::detail::Builds::Fastest);
    };

    std::size_t ours = 0, zlib = 0, libdeflate = 0;
    const std::vector<double> times = bestTimes({
        [&] { ours = vostrel::inflateRaw(output.data(), output.size(), input, packed.size()); },
        inflateInPieces,
        [&] { zlib = zlibInflate(packed, output.data(), output.size()); },
        [&] {
            libdeflate_deflate_decompress(decompressor, input, packed.size(), output.data(),
                                          output.size(), &libdeflate);
        },
        inflatePortably,
    });
    libdeflate_free_decompressor(decompressor);
    // The buffer holds the last contender's output (the portable build's); the
    // fastest build and the streamed decode are checked on their own.
    const auto matchesCorpus = [&] {
        return std::memcmp(output.data(), corpus.data(), corpus.size()) == 0;
    };
    bool correct = ours == corpus.size() && streamed == corpus.size() && zlib == corpus.size() &&
                   libdeflate == corpus.size() && portable == corpus.size() && matchesCorpus();
    std::fill(output.begin(), output.end(), 0);
    vostrel::inflateRaw(output.data(), output.size(), input, packed.size());
    correct = correct && matchesCorpus();
    std::fill(output.begin(), output.end(), 0);
    inflateInPieces();
    correct = correct && matchesCorpus();
    if (!correct) {
        std::printf("  decoded output differs from the corpus!\n");
    }
    const double megabytes = static_cast<double>(corpus.size()) / mebibyte;
    std::printf("  inflateRaw  %8.1f MiB/s\n", megabytes / times[0]);
    std::printf("  streamed    %8.1f MiB/s   in 1 MiB pieces / whole = %.2f\n",
                megabytes / times[1], times[0] / times[1]);
    std::printf("  zlib        %8.1f MiB/s   inflateRaw / zlib       = %.2f\n",
                megabytes / times[2], times[2] / times[0]);
    std::printf("  libdeflate  %8.1f MiB/s   inflateRaw / libdeflate = %.2f\n",
                megabytes / times[3], times[3] / times[0]);
    std::printf("  portable    %8.1f MiB/s   without BMI2 / libdeflate = %.2f\n",
                megabytes / times[4], times[3] / times[4]);
}

std::string randomBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::mt19937_64 random(2);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t word = random();
        std::copy_n(reinterpret_cast<const char*>(&word), 8, bytes.data() + i);
    }
    return bytes;
}

// Seconds of sha256Hex and of OpenSSL's SHA-256 over the same bytes, in turns.
std::vector<double> sha256Times(const std::string& bytes, bool& sameDigest) {
    std::string ours;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const std::vector<double> times = bestTimes({
        [&] { ours = vostrel::sha256Hex(bytes); },
        [&] { SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest); },
    });
    char reference[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        std::snprintf(reference + 2 * i, 3, "%02x", digest[i]);
    }
    sameDigest = ours == reference;
    return times;
}

// The same pair measured in a second process of this program whose OpenSSL does
// not use the SHA instructions (the mask is read when the library loads).
bool maskedSha256Times(const char* self, double& ours, double& openssl) {
    const std::string command =
        std::string("OPENSSL_ia32cap=:~0x20000000 '") + self + "' --sha256-pair";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        return false;
    }
    const bool read = std::fscanf(child, "%lf %lf", &ours, &openssl) == 2;
    return pclose(child) == 0 && read;
}

void benchmarkSha256(const char* self) {
    const std::string bytes = randomBytes(hashSize);
    bool same = false;
    const std::vector<double> times = sha256Times(bytes, same);
    const double megabytes = static_cast<double>(bytes.size()) / mebibyte;
    std::printf("\nSHA-256 of %zu MiB in memory%s\n", bytes.size() / mebibyte,
                same ? "" : " (digests differ!)");
    std::printf("  sha256Hex  %8.1f MiB/s\n", megabytes / times[0]);
    std::printf("  OpenSSL    %8.1f MiB/s   sha256Hex / OpenSSL = %.2f\n", megabytes / times[1],
                times[1] / times[0]);
    double ours = 0, openssl = 0;
    if (maskedSha256Times(self, ours, openssl)) {
        std::printf("  OpenSSL with its SHA instructions masked, measured in turns with\n"
                    "  sha256Hex in a second run:\n");
        std::printf("  sha256Hex  %8.1f MiB/s\n", megabytes / ours);
        std::printf("  OpenSSL    %8.1f MiB/s   sha256Hex / OpenSSL = %.2f\n", megabytes / openssl,
                    openssl / ours);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--sha256-pair") {
        bool same = false;
        const std::vector<double> times = sha256Times(randomBytes(hashSize), same);
        std::printf("%.6f %.6f\n", times[0], times[1]);
        return same ? 0 : 1;
    }
    const std::string part = argc > 1 ? argv[1] : "";
    if (part.empty() || part == "inflate") {
        const std::string corpus = mixedCorpus();
        for (const int level : {6, 1, 9}) {
            benchmarkInflate(corpus, level);
        }
    }
    if (part.empty() || part == "sha256") {
        benchmarkSha256(argv[0]);
    }
    return 0;
}
