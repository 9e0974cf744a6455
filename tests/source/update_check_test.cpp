/*
 * Fetches release manifests from a local HTTPS server and checks the parsed result or the exact
 * failure sentence, then looks for files left in launcher-data. A test publishes a body, passes
 * the returned address to fetchReleaseManifest with install paths below its own temporary root,
 * and lists launcher-data afterwards. The server is shared by the whole suite, so its published
 * files and its request log carry over from test to test, while the root is new for each one.
 */
#include "source/update_check.h"
#include "support/failure.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/watched_work.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vostrel::fetchReleaseManifest;
using vostrel::test::failureOf;
using vostrel::test::HttpsServer;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

// Sixty-four hex digits, the length of a SHA-256 in text form. It has to stay above validManifest,
// whose initialiser reads it through releaseJson: globals of one source file are initialised from
// top to bottom.
const std::string sum(64, 'c');

// The version is pasted in without escaping, so it must not contain quotes or backslashes.
std::string releaseJson(const std::string& version) {
    return R"({"version":")" + version +
           R"(","windows":{"url":"https://127.0.0.1/p.zip","sha256":")" + sum + R"("}})";
}

const std::string validManifest = R"({"schema":1,"latest":"1.1.0","releases":[)" +
                                  releaseJson("1.0.0") + "," + releaseJson("1.1.0") + "]}";

// The number is curl's own exit status: 22 for an HTTP error reply, 63 for a body over the size
// limit.
std::string curlFailed(int status) {
    return "Download failed (curl " + std::to_string(status) +
           "). Play remains available. Check the source address and connection.";
}

class UpdateCheck : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<HttpsServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    // Publishes `body` on the server and returns its address.
    std::string publish(const std::string& name, const std::string& body) const {
        writeFile(server->root() / "vostrel" / name, body);
        return server->url("/vostrel/" + name);
    }

    // Everything in launcher-data after a check: the check's own file or its partial
    // download would show up here.
    std::vector<std::string> launcherData() const {
        std::vector<std::string> names;
        // With an error code the iterator of a missing folder is simply empty instead of throwing.
        // An empty result therefore means "no folder" as well as "nothing in it".
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(root / "launcher-data", ignored)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    static std::unique_ptr<HttpsServer> server;
    TempDir root;
};

std::unique_ptr<HttpsServer> UpdateCheck::server;

} // namespace

TEST_F(UpdateCheck, FetchesParsesAndLeavesNothingBehind) {
    const vostrel::ReleaseManifest manifest = fetchReleaseManifest(
        vostrel::installPaths(root.path()), publish("launcher.json", validManifest));
    EXPECT_EQ(manifest.latest, "1.1.0");
    ASSERT_EQ(manifest.releases.size(), 2u);
    EXPECT_EQ(manifest.releases[0].version, "1.0.0");
    EXPECT_EQ(manifest.releases[1].windows.sha256, sum);
    // launcherData() cannot tell a missing folder from an empty one, so this line shows that the
    // folder was made and then emptied.
    EXPECT_TRUE(fs::is_directory(root / "launcher-data"));
    EXPECT_EQ(launcherData(), std::vector<std::string>{});
}

TEST_F(UpdateCheck, FailuresReportTheirSentenceAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::string address;
        std::string message;
    };
    // The bodies are all published while this array is built, before the first fetch. The schema 2
    // body has no release list either, so its sentence also fixes the order: the schema is judged
    // first.
    const Case cases[] = {
        {"syntax error", publish("broken.json", R"({"schema":1,"latest":)"),
         "Incomplete release manifest."},
        {"unknown schema", publish("schema2.json", R"({"schema":2,"latest":"1.0.0"})"),
         "Unsupported launcher manifest schema."},
        {"latest not listed",
         publish("latest.json",
                 R"({"schema":1,"latest":"9.9.9","releases":[)" + releaseJson("1.0.0") + "]}"),
         "Latest version is missing from release list."},
        {"not published", server->url("/vostrel/missing.json"), curlFailed(22)},
        // One byte over the limit never reaches the parser: curl refuses the body.
        {"over 2 MiB", publish("huge.json", std::string(2'097'153, ' ')), curlFailed(63)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            failureOf([&] { fetchReleaseManifest(vostrel::installPaths(root.path()), c.address); }),
            c.message)
            << c.name;
        EXPECT_EQ(launcherData(), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(UpdateCheck, ManifestOfExactlyTheLimitReachesTheParser) {
    // Padding after the document is whitespace, which the reader skips.
    std::string body = validManifest;
    // 2 * 1024 * 1024 = 2,097,152 bytes, one fewer than the body that curl refuses with status 63
    // in the test above.
    body.resize(2'097'152, ' ');
    EXPECT_EQ(fetchReleaseManifest(vostrel::installPaths(root.path()), publish("padded.json", body))
                  .latest,
              "1.1.0");
    EXPECT_EQ(launcherData(), std::vector<std::string>{});
}

TEST_F(UpdateCheck, SourceThatIsNotHttpsIsRefusedBeforeAnythingIsWritten) {
    const std::string address = publish("launcher.json", validManifest);
    // Dropping the five characters of "https" leaves "://" and the rest, so the address differs
    // from a working one in its scheme alone.
    const std::string plain = "http" + address.substr(5);
    // Earlier tests may have used the shared server, so the count is compared with this one and
    // not with zero.
    const std::size_t requestsBefore = server->requests().size();
    EXPECT_EQ(failureOf([&] { fetchReleaseManifest(vostrel::installPaths(root.path()), plain); }),
              "Update sources and package downloads must use HTTPS.");
    // Unlike after a download that ran, the folder itself must be absent: the address is judged
    // before launcher-data is made.
    EXPECT_FALSE(fs::exists(root / "launcher-data"));
    EXPECT_EQ(server->requests().size(), requestsBefore) << "no request reached the server";
}

TEST_F(UpdateCheck, ShowsItsDownloadAndStopsWhenAsked) {
    const std::string address = publish("launcher.json", validManifest);
    vostrel::JobProgress progress;
    fetchReleaseManifest(vostrel::installPaths(root.path()), address, &progress);
    const vostrel::ProgressSnapshot done = readProgress(progress);
    EXPECT_EQ(done.phase, vostrel::JobPhase::Downloading);
    // The counts are still readable after the fetch has returned, and both equal the body's size
    // in bytes.
    EXPECT_EQ(done.bytesDone, validManifest.size());
    EXPECT_EQ(done.bytesTotal, validManifest.size());

    // A manifest of 100,000 bytes (padded with whitespace) that trickles in over five
    // seconds, stopped once its first bytes have arrived.
    std::string padded = validManifest;
    padded.resize(100000, ' ');
    const std::string slow = publish("padded.json", padded) + "?rate=20000";
    // A second record, because the first still holds the byte counts of the finished download and
    // the watcher below acts on any count above zero.
    vostrel::JobProgress stopping;
    const std::string failure = vostrel::test::failureWhileWatching(
        [&] { fetchReleaseManifest(vostrel::installPaths(root.path()), slow, &stopping); },
        [&] {
            // Waiting for the first bytes makes the cancel hit a transfer that is under way, so a
            // partial download has to be cleaned up too.
            if (readProgress(stopping).bytesDone > 0) {
                stopping.cancelRequested.store(true);
            }
        });
    EXPECT_EQ(failure, "Download cancelled. Play remains available.");
    EXPECT_EQ(launcherData(), std::vector<std::string>{});
}
