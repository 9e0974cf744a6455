#include "source/download.h"
#include "source/download_detail.h"
#include "store/path_text.h"
#include "support/child_process.h"
#include "support/failure.h"
#include "support/host_tools.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/test_child.h"
#include "support/watched_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vostrel::downloadFile;
using vostrel::DownloadWatch;
using vostrel::JobPhase;
using vostrel::JobProgress;
using vostrel::pathText;
using vostrel::ProgressSnapshot;
using vostrel::detail::downloadFileWith;
using vostrel::test::closedLoopbackPort;
using vostrel::test::crashExitStatus;
using vostrel::test::failureOf;
using vostrel::test::failureWhileWatching;
using vostrel::test::hostPath;
using vostrel::test::HttpsServer;
using vostrel::test::patternBytes;
using vostrel::test::readFile;
using vostrel::test::runHostCommand;
using vostrel::test::setEnvironment;
using vostrel::test::shellQuoted;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

constexpr std::uint64_t manifestLimit = 2097152;
constexpr std::uint64_t packageLimit = 268435456;

const std::string notHttps = "Update sources and package downloads must use HTTPS.";
const std::string tooLarge = "Download exceeds the supported size.";

std::string curlFailed(std::uint32_t status) {
    return "Download failed (curl " + std::to_string(status) +
           "). Play remains available. Check the source address and connection.";
}

class Download : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<HttpsServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    // A destination whose folder does not exist yet, like a first download into
    // a fresh launcher-data.
    fs::path destination() const { return dir / "launcher-data" / "manifest-1.json"; }

    // Names in the destination's folder other than the destination itself: a
    // partial file left behind would show up here.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(destination().parent_path(), ignored)) {
            if (entry.path() != destination()) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    // A stand-in for curl in a folder with a space in its name: it writes the
    // arguments it receives (its own path first), one per line, to record(), then
    // carries out `actions` (see support/test_child.h).
    fs::path standIn(const std::string& actions) const {
        const fs::path tool = dir / "system dir" / "curl.exe";
        vostrel::test::placeTestChild(tool, "record " + pathText(record()) + "\n" + actions);
        return tool;
    }
    fs::path record() const { return dir / "record.txt"; }

    static std::unique_ptr<HttpsServer> server;
    TempDir dir;
};

std::unique_ptr<HttpsServer> Download::server;

// The size of the largest file in `folder` right now (0 when it holds none).
std::uint64_t largestFileIn(const fs::path& folder) {
    std::uint64_t largest = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::uintmax_t size = fs::file_size(entry.path(), ignored);
        if (!ignored) {
            largest = std::max<std::uint64_t>(largest, size);
        }
    }
    return largest;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        result.push_back(text.substr(start, end - start));
    }
    return result;
}

} // namespace

TEST(DownloadFailure, ShowsCurlsExitStatusUnsigned) {
    // Windows exit statuses are 32-bit unsigned (NTSTATUS codes such as 0xC0000005);
    // a POSIX stand-in cannot exit with one, so the sentence is checked directly.
    const std::pair<std::uint32_t, std::string> cases[] = {
        {1u, "1"},
        {2147483647u, "2147483647"},
        {2147483648u, "2147483648"},
        {0xC0000005u, "3221225477"},
        {4294967295u, "4294967295"},
    };
    for (const auto& [status, digits] : cases) {
        EXPECT_EQ(vostrel::detail::downloadFailedSentence(status),
                  "Download failed (curl " + digits +
                      "). Play remains available. Check the source address and connection.");
    }
}

TEST_F(Download, FetchesABodyUpToTheMaximum) {
    // Known length: curl itself refuses a body over --max-filesize.
    const std::uint64_t maximum = 100000;
    for (const std::uint64_t size : {std::uint64_t{0}, maximum - 1, maximum}) {
        const std::string path = "/bytes/" + std::to_string(size);
        EXPECT_EQ(failureOf([&] { downloadFile(server->url(path), destination(), maximum); }), "")
            << path;
        EXPECT_EQ(readFile(destination()), patternBytes(size)) << path;
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(Download, RefusesABodyOverTheMaximum) {
    const std::uint64_t maximum = 100000;
    const std::string over = "/bytes/" + std::to_string(maximum + 1);
    // curl knows the length in advance and stops before the body.
    EXPECT_EQ(failureOf([&] { downloadFile(server->url(over), destination(), maximum); }),
              curlFailed(63));
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_TRUE(leftovers().empty());

    // Sent in chunks, the length is unknown until the end: depending on its
    // version curl either stops itself or saves the whole body, and then the size
    // check after the transfer refuses it.
    const std::string failure =
        failureOf([&] { downloadFile(server->url(over + "?chunked=1"), destination(), maximum); });
    EXPECT_TRUE(failure == tooLarge || failure == curlFailed(63)) << failure;
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_TRUE(leftovers().empty());

    // The same chunked body at the limit is accepted.
    ASSERT_EQ(failureOf([&] {
                  downloadFile(server->url("/bytes/" + std::to_string(maximum) + "?chunked=1"),
                               destination(), maximum);
              }),
              "");
    EXPECT_EQ(readFile(destination()), patternBytes(maximum));
}

TEST_F(Download, TransferFailuresLeaveNothingBehind) {
    const int closedPort = closedLoopbackPort();
    const std::pair<std::string, std::string> cases[] = {
        {server->url("/status/404"), curlFailed(22)},
        {server->url("/status/500"), curlFailed(22)},
        // A body cut short: curl has already written part of it.
        {server->url("/close-mid-body?length=200000&send=100000"), curlFailed(18)},
        // Nothing listens there.
        {"https://127.0.0.1:" + std::to_string(closedPort) + "/launcher.json", curlFailed(7)},
    };
    for (const auto& [address, sentence] : cases) {
        EXPECT_EQ(failureOf([&] { downloadFile(address, destination(), manifestLimit); }), sentence)
            << address;
        EXPECT_FALSE(fs::exists(destination())) << address;
        EXPECT_TRUE(leftovers().empty()) << address;
    }
}

TEST_F(Download, FollowsRedirectsOnlyToHttps) {
    HttpsServer other;
    writeFile(other.root() / "launcher.json", "{\"schema\": 1}");
    const std::string target = other.url("/launcher.json");
    ASSERT_EQ(failureOf([&] {
                  downloadFile(server->url("/redirect?to=" + target), destination(), manifestLimit);
              }),
              "");
    EXPECT_EQ(readFile(destination()), "{\"schema\": 1}");

    // The same file offered over plain HTTP: curl refuses to follow and never
    // connects. The earlier download stays as it was.
    const std::string plain = "http://127.0.0.1:" + std::to_string(other.port()) + "/launcher.json";
    const auto before = other.requests().size();
    EXPECT_EQ(failureOf([&] {
                  downloadFile(server->url("/redirect?to=" + plain), destination(), manifestLimit);
              }),
              curlFailed(1));
    EXPECT_EQ(other.requests().size(), before);
    EXPECT_EQ(readFile(destination()), "{\"schema\": 1}");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Download, ReplacesAnExistingDestination) {
    writeFile(destination(), std::string(500, 'o'));
    ASSERT_EQ(failureOf([&] { downloadFile(server->url("/bytes/30"), destination(), 1000); }), "");
    EXPECT_EQ(readFile(destination()), patternBytes(30));
    // A failed download keeps the earlier file.
    EXPECT_EQ(failureOf([&] { downloadFile(server->url("/status/404"), destination(), 1000); }),
              curlFailed(22));
    EXPECT_EQ(readFile(destination()), patternBytes(30));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Download, RefusesAnAddressThatIsNotHttpsBeforeDoingAnything) {
    const fs::path tool = standIn("output body");
    const fs::path nested = dir / "a" / "b" / "download-1.package";
    const std::string port = std::to_string(server->port());
    for (const std::string& address : {
             "http://127.0.0.1:" + port + "/bytes/10",
             "HTTPS://127.0.0.1:" + port + "/bytes/10",
             std::string("ftp://127.0.0.1/x"),
             "https://user@127.0.0.1:" + port + "/bytes/10",
             "https://127.0.0.1:" + port + "/bytes/10 -o /tmp/x",
             std::string("https://"),
         }) {
        EXPECT_EQ(failureOf([&] { downloadFileWith(tool, address, nested, packageLimit); }),
                  notHttps)
            << address;
        EXPECT_EQ(failureOf([&] { downloadFile(address, nested, packageLimit); }), notHttps);
    }
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_FALSE(fs::exists(record()));
}

TEST_F(Download, RefusesAnAddressThatIsNotUtf8BeforeStartingTheTool) {
    const fs::path tool = standIn("output body");
    // Passes the address rule, which looks at bytes only, but cannot become a
    // Windows command line.
    for (const std::string& address :
         {server->url("/bytes/10?\xff"), server->url("/caf\xc3"), server->url("/\xed\xa0\x80")}) {
        EXPECT_EQ(failureOf([&] { downloadFileWith(tool, address, destination(), manifestLimit); }),
                  "Invalid UTF-8 process argument.");
        EXPECT_EQ(failureOf([&] { downloadFile(address, destination(), manifestLimit); }),
                  "Invalid UTF-8 process argument.");
    }
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Download, RefusesALinkedDestination) {
    fs::create_directory(dir / "real");
    vostrel::test::makeHostLink(dir / "real", dir / "link");
    const fs::path tool = standIn("output body");
    EXPECT_EQ(failureOf([&] {
                  downloadFileWith(tool, "https://127.0.0.1/x", dir / "link" / "sub" / "file",
                                   manifestLimit);
              }),
              vostrel::test::hostLinkRefusal(dir / "link"));
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_FALSE(fs::exists(dir / "real" / "sub"));
}

TEST_F(Download, IgnoresTheUsersCurlConfiguration) {
    // A configuration file that breaks every transfer it is read for: the
    // certificate authority it names does not exist.
    const fs::path home = dir / "curl home";
    writeFile(home / ".curlrc", "cacert = " + hostPath(dir.path()) + "/missing/ca.pem\n");
    const char* const previous = std::getenv("CURL_HOME");
    const std::string restore = previous != nullptr ? previous : "";
    setEnvironment("CURL_HOME", hostPath(home));

    // The build machine's curl, started without the launcher's options, reads it.
    const std::string address = server->url("/bytes/20");
    const std::string plainCurl = "curl --silent --output /dev/null " + shellQuoted(address);
    const int plainStatus = runHostCommand(plainCurl);
    const std::string failure =
        failureOf([&] { downloadFile(address, destination(), manifestLimit); });
    setEnvironment("CURL_HOME", restore);

    ASSERT_EQ(plainStatus, 77) << "the configuration file has no effect on " << plainCurl;
    EXPECT_EQ(failure, "");
    EXPECT_EQ(readFile(destination()), patternBytes(20));
}

TEST_F(Download, KeepsOptionLikeTextInTheAddress) {
    // Text that curl would take for options, had it not come after "--" as one
    // argument: each address is fetched whole (the fragment stays with the client).
    writeFile(server->root() / "-o" / "--output=x", "served");
    const struct {
        std::string path;
        std::string request;
        std::string body;
    } cases[] = {
        {"/-o/--output=x?--disable&a=%20#--config", "GET /-o/--output=x?--disable&a=%20", "served"},
        {"/bytes/5?-K=/etc/passwd&--next&-o=/tmp/x", "GET /bytes/5?-K=/etc/passwd&--next&-o=/tmp/x",
         patternBytes(5)},
    };
    for (const auto& [path, request, body] : cases) {
        ASSERT_EQ(failureOf([&] { downloadFile(server->url(path), destination(), manifestLimit); }),
                  "")
            << path;
        EXPECT_EQ(server->requests().back(), request);
        EXPECT_EQ(readFile(destination()), body) << path;
        EXPECT_TRUE(leftovers().empty()) << path;
    }
}

// Brackets and braces are bytes of the address, not ranges and lists of several
// transfers, and "#1" in the destination's folder stays a name.
TEST_F(Download, FetchesBracketsAndBracesLiterally) {
    writeFile(server->root() / "r[1-5]", "range");
    writeFile(server->root() / "m{1,2,3}.json", "list");
    const fs::path destination = dir / "folder #1" / "x.json";
    for (const auto& [path, body] :
         {std::pair<std::string, std::string>{"/r[1-5]", "range"},
          {"/m{1,2,3}.json", "list"},
          // Both in one address, where globbing would make ten transfers.
          {"/bytes/7?part=[1-5]&pick={a,b}", patternBytes(7)}}) {
        const std::size_t before = server->requests().size();
        ASSERT_EQ(failureOf([&] { downloadFile(server->url(path), destination, manifestLimit); }),
                  "")
            << path;
        const std::vector<std::string> requests = server->requests();
        ASSERT_EQ(requests.size(), before + 1) << path;
        EXPECT_EQ(requests.back(), "GET " + path);
        EXPECT_EQ(readFile(destination), body) << path;
    }
}

TEST_F(Download, HandsCurlItsBoundsAndAFullPartialPath) {
    // What no transfer shows within a test: the time limits, curl's quiet output
    // with its diagnosis kept, HTTPS as the only protocol of the first request,
    // and where the partial file goes.
    const fs::path tool = standIn("output body");
    const auto valueAfter = [](const std::vector<std::string>& arguments, const std::string& name) {
        const auto found = std::find(arguments.begin(), arguments.end(), name);
        return found != arguments.end() && found + 1 != arguments.end() ? *(found + 1)
                                                                        : "(missing)";
    };
    const auto has = [](const std::vector<std::string>& arguments, const std::string& name) {
        return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
    };
    const std::string address = "https://127.0.0.1:9/launcher.json";

    // A relative destination too: curl is handed a full path.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const std::string failure = failureOf(
        [&] { downloadFileWith(tool, address, fs::path("relative") / "x.json", manifestLimit); });
    fs::current_path(previous);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(readFile(dir / "relative" / "x.json"), "body");

    const std::vector<std::string> arguments = lines(readFile(record()));
    ASSERT_GE(arguments.size(), 3u);
    EXPECT_EQ(arguments.front(), pathText(tool));
    EXPECT_EQ(valueAfter(arguments, "--connect-timeout"), "15");
    EXPECT_EQ(valueAfter(arguments, "--max-time"), "300");
    EXPECT_EQ(valueAfter(arguments, "--proto"), "=https");
    EXPECT_TRUE(has(arguments, "--silent") && has(arguments, "--show-error"));
    EXPECT_TRUE(has(arguments, "--globoff"));
    // The address is the last argument, right after the end of the options.
    EXPECT_EQ(arguments[arguments.size() - 2], "--");
    EXPECT_EQ(arguments.back(), address);
    // The partial file sits beside the destination: its name, ".part-", a token.
    const std::string output = valueAfter(arguments, "--output");
    const std::string prefix = pathText(dir / "relative" / "x.json") + ".part-";
    ASSERT_EQ(output.rfind(prefix, 0), 0u) << output;
    EXPECT_TRUE(std::regex_match(output.substr(prefix.size()), std::regex("[0-9]+-[0-9]+")))
        << output;
    // The header dump lies beside the partial file and goes with it.
    EXPECT_EQ(valueAfter(arguments, "--dump-header"), output + ".headers");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "relative"), fs::directory_iterator()), 1)
        << "only x.json is left";

    // A package may take hours on a slow line.
    DownloadWatch package;
    package.timeLimit = vostrel::packageTimeLimit;
    ASSERT_EQ(
        failureOf([&] { downloadFileWith(tool, address, dir / "package", packageLimit, package); }),
        "");
    EXPECT_EQ(valueAfter(lines(readFile(record())), "--max-time"), "14400");
}

TEST_F(Download, ChecksWhatTheToolLeftBehind) {
    const std::string address = "https://127.0.0.1/launcher.json";
    writeFile(destination(), "earlier");
    const std::pair<std::string, std::string> cases[] = {
        // Success without any output file.
        {"exit 0", tooLarge},
        // Success with more than the maximum (the limit here is 2 MiB).
        {"output-zeros 2097153", tooLarge},
        // A failure after part of the output was written.
        {"output part\nexit 35", curlFailed(35)},
        // Killed (Linux) or crashed with an access violation, whose status is
        // above 2^31 (Windows).
        {"output part\ncrash", curlFailed(crashExitStatus())},
    };
    for (const auto& [action, sentence] : cases) {
        const fs::path tool = standIn(action);
        EXPECT_EQ(failureOf([&] { downloadFileWith(tool, address, destination(), manifestLimit); }),
                  sentence)
            << action;
        EXPECT_EQ(readFile(destination()), "earlier") << action;
        EXPECT_TRUE(leftovers().empty()) << action;
    }
    // Exactly the maximum is fine.
    const fs::path tool = standIn("output-zeros 2097152");
    ASSERT_EQ(failureOf([&] { downloadFileWith(tool, address, destination(), manifestLimit); }),
              "");
    EXPECT_EQ(fs::file_size(destination()), manifestLimit);
}

TEST_F(Download, NamesTheToolWhenItCannotStart) {
    const fs::path missing = dir / "Windows" / "System32" / "curl.exe";
    EXPECT_EQ(failureOf([&] {
                  downloadFileWith(missing, "https://127.0.0.1/x", destination(), manifestLimit);
              }),
              "Could not start " + pathText(missing) +
                  ". For downloads, install curl or use manual installation.");
    EXPECT_EQ(failureOf([&] {
                  downloadFileWith(std::nullopt, "https://127.0.0.1/x", destination(),
                                   manifestLimit);
              }),
              "Cannot locate Windows curl.");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Download, StopsABodyOfUnknownLengthSoonAfterItPassesTheMaximum) {
    // curl holds a chunked body to --max-filesize only once it has ended, if at all;
    // the runner looks at the partial file every tenth of a second and ends curl as
    // soon as it is over the maximum.
    constexpr std::uint64_t maximum = 1024 * 1024;
    constexpr std::uint64_t rate = 2 * 1024 * 1024; // bytes per second
    // One look period of data, and as much again for a busy machine that runs the
    // watcher late.
    constexpr std::uint64_t bound = maximum + 2 * (rate / 10);
    // A body that ends at about three times the maximum, and one that practically
    // never ends.
    for (const std::string length : {"3000000", "1000000000000"}) {
        const std::string path = "/bytes/" + length + "?chunked=1&rate=" + std::to_string(rate);
        std::uint64_t largest = 0;
        const std::string failure = failureWhileWatching(
            [&] { downloadFile(server->url(path), destination(), maximum); },
            [&] { largest = std::max(largest, largestFileIn(destination().parent_path())); });
        EXPECT_TRUE(failure == tooLarge || failure == curlFailed(63)) << path << ": " << failure;
        EXPECT_GT(largest, 0u) << "the partial file was seen while curl wrote it";
        EXPECT_LE(largest, bound) << path;
        EXPECT_FALSE(fs::exists(destination())) << path;
        EXPECT_TRUE(leftovers().empty()) << path;
    }
}

TEST_F(Download, EndsATransferThatStopsDeliveringAfterTheStallSetting) {
    DownloadWatch watch;
    watch.stallLimit = 2s;
    const std::string stalled = "Download stalled: no data arrived for 2 seconds. Play remains "
                                "available. Check the connection.";
    // Headers and then nothing; no answer at all after the connection is made.
    for (const std::string path : {"/silence?length=5000", "/bytes/10?delay_ms=20000"}) {
        const auto start = std::chrono::steady_clock::now();
        const std::string failure = failureOf(
            [&] { downloadFile(server->url(path), destination(), manifestLimit, watch); });
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(failure, stalled) << path;
        // Silence shorter than the setting is no stall; a longer one is ended well
        // before the server would have answered (20 s, or never). The upper bound
        // leaves room for a loaded machine: Wine once took 3.006 s here.
        EXPECT_GE(elapsed, 2s) << path;
        EXPECT_LT(elapsed, 10s) << path;
        EXPECT_FALSE(fs::exists(destination())) << path;
        EXPECT_TRUE(leftovers().empty()) << path;
    }
}

// A trickle far below curl's own output buffer (4 KiB) still counts as data
// arriving: 40 bytes a second for three times the stall setting is no stall.
TEST_F(Download, ATrickleOfDataIsNoStall) {
    DownloadWatch watch;
    watch.stallLimit = 2s;
    const std::string failure = failureOf([&] {
        downloadFile(server->url("/bytes/240?rate=40"), destination(), manifestLimit, watch);
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(readFile(destination()), patternBytes(240));
}

TEST_F(Download, ReportsProgressThatOnlyRisesAndEndsAtTheTotal) {
    struct Case {
        std::string path;
        std::uint64_t maximum;
        std::uint64_t size;   // what the destination holds afterwards
        bool lengthAnnounced; // Content-Length rather than chunks
        bool throttled;       // arrives over more than a second
    };
    const Case cases[] = {
        {"/bytes/300000?rate=200000", manifestLimit, 300000, true, true},
        {"/bytes/300000?chunked=1&rate=200000", manifestLimit, 300000, false, true},
        // Announces less than it sends, and sends more than the maximum: curl keeps
        // the announced bytes only, and the share shown never passes the whole.
        {"/lying-length?claim=5000&send=900000", 10000, 5000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        JobProgress progress;
        DownloadWatch watch;
        watch.progress = &progress;
        // Shorter than the throttled transfers: data that keeps arriving is no stall.
        watch.stallLimit = 1s;
        std::vector<ProgressSnapshot> seen;
        const std::string failure = failureWhileWatching(
            [&] { downloadFile(server->url(c.path), destination(), c.maximum, watch); },
            [&] {
                seen.push_back(
                    readProgress(progress, seen.empty() ? ProgressSnapshot{} : seen.back()));
            });
        ASSERT_EQ(failure, "");
        EXPECT_EQ(readFile(destination()), patternBytes(c.size));

        std::set<std::uint64_t> distinct;
        bool downloading = false;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const ProgressSnapshot& now = seen[i];
            if (!downloading && now.phase == JobPhase::Starting) {
                continue; // before the runner began
            }
            downloading = true;
            ASSERT_EQ(now.phase, JobPhase::Downloading) << "sample " << i;
            if (i > 0) {
                ASSERT_GE(now.bytesDone, seen[i - 1].bytesDone) << "sample " << i;
            }
            if (now.bytesTotal != 0) {
                ASSERT_LE(now.bytesDone, now.bytesTotal) << "sample " << i;
            }
            if (c.lengthAnnounced) {
                // Unknown until the headers arrive, then the announced length.
                ASSERT_TRUE(now.bytesTotal == 0 || now.bytesTotal == c.size) << "sample " << i;
            } else {
                // Unknown until the end.
                ASSERT_TRUE(now.bytesTotal == 0 || now.bytesDone == c.size) << "sample " << i;
            }
            distinct.insert(now.bytesDone);
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().phase, JobPhase::Downloading);
        EXPECT_EQ(seen.back().bytesDone, c.size);
        EXPECT_EQ(seen.back().bytesTotal, c.size);
        if (c.throttled) {
            EXPECT_GE(distinct.size(), 4u) << "progress moves while the body arrives";
        }
        EXPECT_TRUE(leftovers().empty());
    }
}

// curl dumps one header block per response, redirects first; the dump is read
// while curl writes it.
TEST(FinalContentLength, IsTheLengthOfTheLastCompleteResponse) {
    const std::string redirect = "HTTP/1.1 302 Found\r\nContent-Length: 6\r\nLocation: /x\r\n\r\n";
    const auto answer = [](const std::string& lengthLine) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n" + lengthLine + "\r\n\r\n";
    };
    const struct {
        const char* what;
        std::string dump;
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"nothing yet", "", std::nullopt},
        {"one response", answer("Content-Length: 1234"), 1234},
        {"empty body", answer("Content-Length: 0"), 0},
        {"after a redirect", redirect + answer("Content-Length: 99"), 99},
        {"after two redirects", redirect + redirect + answer("Content-Length: 7"), 7},
        {"after an interim response", "HTTP/1.1 100 Continue\r\n\r\n" + answer("Content-Length: 8"),
         8},
        {"only the redirect so far", redirect, std::nullopt},
        {"last response without a length", redirect + answer("Transfer-Encoding: chunked"),
         std::nullopt},
        {"last response still arriving", redirect + "HTTP/1.1 200 OK\r\nContent-Length: 5",
         std::nullopt},
        {"length line cut short", "HTTP/1.1 200 OK\r\nContent-Length: 26", std::nullopt},
        {"headers not ended yet", "HTTP/1.1 200 OK\r\nContent-Length: 268435456\r\n", std::nullopt},
        {"lower case (HTTP/2)", "HTTP/2 200\r\ncontent-length: 77\r\n\r\n", 77},
        {"upper case, spaces around", answer("CONTENT-LENGTH:   42  "), 42},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 5\n\n", 5},
        {"largest that fits", answer("Content-Length: 9999999999999999999"), 9999999999999999999u},
        {"twenty digits", answer("Content-Length: 18446744073709551615"), std::nullopt},
        {"negative", answer("Content-Length: -1"), std::nullopt},
        {"plus sign", answer("Content-Length: +5"), std::nullopt},
        {"hexadecimal", answer("Content-Length: 0x10"), std::nullopt},
        {"trailing letters", answer("Content-Length: 12abc"), std::nullopt},
        {"two numbers", answer("Content-Length: 1 2"), std::nullopt},
        {"no value", answer("Content-Length:"), std::nullopt},
        {"space before the colon", answer("Content-Length : 5"), std::nullopt},
        {"another header's name", answer("X-Content-Length: 5"), std::nullopt},
        {"longer name", answer("Content-Length-Extra: 5"), std::nullopt},
        {"redirect's length is not the final one", answer("Content-Length: 3") + redirect,
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vostrel::detail::finalContentLength(c.dump), c.length) << c.what;
    }
}

// A validator goes back to the server in an If-Range header: one that could end
// that header, or start another, is none at all.
TEST(FinalResponseHead, KeepsOnlyValidatorsThatAreOneHeaderValue) {
    const auto answer = [](const std::string& lines) {
        return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n" + lines + "\r\n";
    };
    const std::string longest(256, 'v');
    const struct {
        const char* what;
        std::string dump;
        std::string etag;
        std::string lastModified;
    } cases[] = {
        {"both", answer("ETag: \"a1\"\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n"),
         "\"a1\"", "Tue, 01 Dec 2026 10:00:00 GMT"},
        {"a bare carriage return", answer("ETag: \"a\"\rX-Injected: yes\r\n"), "", ""},
        {"a bare carriage return in the date",
         answer("Last-Modified: Tue\rX-Injected: yes\r\nETag: \"b\"\r\n"), "\"b\"", ""},
        {"another control byte", answer(std::string("ETag: \"a\x01\"\r\n")), "", ""},
        {"a byte past ASCII", answer("ETag: \"\xc3\xa9\"\r\n"), "", ""},
        {"256 bytes", answer("ETag: " + longest + "\r\n"), longest, ""},
        {"257 bytes", answer("ETag: " + longest + "v\r\n"), "", ""},
    };
    for (const auto& c : cases) {
        const std::optional<vostrel::detail::ResponseHead> head =
            vostrel::detail::finalResponseHead(c.dump);
        ASSERT_TRUE(head.has_value()) << c.what;
        EXPECT_EQ(head->etag, c.etag) << c.what;
        EXPECT_EQ(head->lastModified, c.lastModified) << c.what;
    }
    // The whole length a refused range names: kept bytes of that length are whole.
    const auto refused = [](const std::string& range) {
        return vostrel::detail::finalResponseHead("HTTP/1.1 416 Range Not Satisfiable\r\n"
                                                  "Content-Range: " +
                                                  range + "\r\n\r\n")
            ->wholeLength;
    };
    EXPECT_EQ(refused("bytes */1234"), 1234u);
    EXPECT_EQ(refused("bytes 0-9/10"), 10u);
    EXPECT_EQ(refused("bytes */*"), std::nullopt);
    EXPECT_EQ(refused("items */5"), std::nullopt);
}
