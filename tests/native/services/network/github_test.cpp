/*
 * Checks the GitHub lookups and downloads without touching the network: three local HTTPS servers
 * are routed in for the API, archive and web hosts, and shell scripts on PATH stand in for git. A
 * test registers answers, calls a task with the fixture's seams, then compares both the result and
 * the recorded requests, whose order and headers matter as much as the answer. Whether git or the
 * REST API replies is decided by what PATH holds, so many tests set it first. The cache and clock
 * handed to the tasks belong to the fixture, while the command channel test goes through the cache
 * shared by the whole process.
 */
#include "services/network/github.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/command_registry.hpp"
#include "kestrova/build_settings.hpp"
#include "support/command_channel.hpp"
#include "support/https_server.hpp"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;
using testing::ScopedEnv;
using testing::ScopedRoutes;
using testing::TempDir;

TEST(GithubNames, NameAndRefChecks) {
    // Outer spaces go first, then trailing ".git" suffixes, even repeated ones: "repo.git.git"
    // becomes "repo". The length and emptiness rules apply to what is left, so ".git" is refused
    // because nothing remains. 100 characters pass and 101 do not.
    const std::vector<std::pair<std::string, std::optional<std::string>>> names{
        {"  Owner.git ", "Owner"}, {"repo.git.git", "repo"},
        {"a-b_c.d", "a-b_c.d"},    {std::string(100, 'x'), std::string(100, 'x')},
        {"a/b", std::nullopt},     {"", std::nullopt},
        {".git", std::nullopt},    {std::string(101, 'x'), std::nullopt},
        {".", std::nullopt},       {"..", std::nullopt},
        {"a b", std::nullopt},
    };
    for (const auto& [given, expected] : names) {
        // The second argument is the label that comes back in the error text, which is why the
        // message below says "owner".
        auto result = github_check_name(given, "owner");
        if (expected) {
            // The placeholder turns an unexpected refusal into a failed comparison that prints the
            // input, instead of reading a value that is not there.
            EXPECT_EQ(result.value_or("<refused>"), *expected) << given;
        } else {
            ASSERT_FALSE(result.has_value()) << given;
            EXPECT_EQ(result.error().code, "INVALID_REPO");
            EXPECT_EQ(result.error().message, "Invalid GitHub owner.");
        }
    }
    for (std::string ok :
         std::vector<std::string>{"main", "release/3.3.5", " v1.2 ", "a-b_c.d", std::string(200, 'r')})
        EXPECT_TRUE(github_check_ref(ok)) << ok;
    // Near misses of the refused forms: "x.locked" merely contains ".lock", and dots are fine
    // inside a part as long as they are single and not at its edge.
    for (std::string ok : std::vector<std::string>{"v1.2.3", "a.b/c-d", "x.locked", "HEAD"})
        EXPECT_TRUE(github_check_ref(ok)) << ok;
    // The dot and ".lock" rules hold for each part between slashes, not just for the whole ref:
    // "a/.b" and "a.lock/b" fail although their first and last characters are fine. The length
    // limit is 200, so 201 is refused.
    for (std::string bad : std::vector<std::string>{"", "a..b", "-x", "/x", "a//b", "a b", "a~1",
                                                    std::string(201, 'r'), ".", "a/./b", ".hidden", "a/.b",
                                                    "a/", "x.lock", "a.lock/b", "a.", "a/-b/../c", "a%2e"}) {
        EXPECT_FALSE(github_check_ref(bad)) << bad;
    }
}

TEST(GithubFingerprint, DecisionTable) {
    struct Case {
        FingerprintFacts facts;
        std::string expected;
    };
    // The four facts are release tag, release date, commit id and commit date. With both dates the
    // later one wins: a release of May 2 beats a commit of May 1, one of April 30 loses to it. If
    // only one side has a date, that side wins. With no tag and no commit the value is a JSON
    // null, not an empty string.
    const std::vector<Case> cases{
        {{"v2", "2024-05-02T00:00:00Z", "abc1234", "2024-05-01T00:00:00Z"},
         R"({"type":"release","value":"v2"})"},
        {{"v2", "2024-04-30T00:00:00Z", "abc1234", "2024-05-01T00:00:00Z"},
         R"({"type":"commit","value":"abc1234"})"},
        {{"v2", "2024-04-30T00:00:00Z", "", ""}, R"({"type":"release","value":"v2"})"},
        {{"v2", "2024-05-01T00:00:00Z", "abc1234", ""}, R"({"type":"release","value":"v2"})"},
        {{"v2", "", "abc1234", "2024-05-01T00:00:00Z"}, R"({"type":"commit","value":"abc1234"})"},
        {{"", "", "", ""}, R"({"type":"unknown","value":null})"},
    };
    for (const auto& c : cases) EXPECT_EQ(decide_fingerprint(c.facts).dump(), c.expected);
}

// A fake `git` on PATH: answers from files in its folder and logs every call with its environment.
class FakeGit {
  public:
    FakeGit() {
        // The script logs its arguments and prompt settings, then picks an answer file. A call
        // with --heads reads "heads"; otherwise the last argument, with slashes turned into
        // underscores, names a file under "refs". With five arguments the eval line expands ${5},
        // so refs/tags/v1 is read from refs/refs_tags_v1. A missing file gives exit code 2, which
        // is how a test says that git does not know a ref.
        testing::write_file(
            m_dir / "bin" / "git",
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")/..\n"
            "echo \"$* prompt=$GIT_TERMINAL_PROMPT askpass=[$GIT_ASKPASS]\" >> \"$d/log\"\n"
            "last=$(eval echo \\${$#})\n"
            "case \"$*\" in *--heads*) f=\"$d/heads\";; *) f=\"$d/refs/$(echo \"$last\" | tr / _)\";; esac\n"
            "[ -f \"$f\" ] || exit 2\n"
            "cat \"$f\"\n");
        ::chmod((m_dir / "bin" / "git").c_str(), 0755);
        // Created up front so that log() has a file to read even if git was not called.
        testing::write_file(m_dir / "log", "");
    }
    void ref(const std::string& candidate, const std::string& output) {
        std::string name = candidate;
        // Has to match the tr call in the script, or the answer would be stored under a name the
        // script does not look for.
        std::replace(name.begin(), name.end(), '/', '_');
        testing::write_file(m_dir / "refs" / name, output);
    }
    void heads(const std::string& output) { testing::write_file(m_dir / "heads", output); }
    std::string log() const { return testing::read_file(m_dir / "log"); }
    // The fake's folder comes first so it wins over an installed git. The system folders stay
    // because the script itself needs dirname, tr and cat.
    std::string path() const { return (m_dir / "bin").string() + ":/usr/bin:/bin"; }

  private:
    TempDir m_dir;
};

// The host is the short label "api", "archive" or "web", not the DNS name. The target includes the
// query string, and authorization is empty when the header was not sent.
struct Hit {
    std::string host, target, authorization;
};

// Distinct fakes for the GitHub API, archive and web hosts, recording every request in order.
class GithubFakes : public ::testing::Test {
  protected:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    void SetUp() override {
        for (auto* server : {&m_api, &m_archive, &m_web}) {
            // One catch-all route per server looks the handler up when the request arrives, so
            // tests can add or replace answers while the servers are running.
            server->server().Get(".*", [this, server](const httplib::Request& req, httplib::Response& res) {
                // Copied out under the lock and run after it is released, so a handler does not
                // hold up other requests or calls to hits() and on().
                Handler handler;
                {
                    std::lock_guard lock(m_mutex);
                    std::string host = server == &m_api ? "api" : server == &m_archive ? "archive" : "web";
                    m_hits.push_back({host, req.target, req.get_header_value("Authorization")});
                    // The key uses the path without its query, so pages 1 and 2 of a branch list
                    // reach the same handler.
                    auto it = m_handlers.find(host + " " + req.path);
                    if (it != m_handlers.end()) handler = it->second;
                }
                if (handler) {
                    handler(req, res);
                } else {
                    // A path without a handler counts as missing on GitHub. Many tests rely on
                    // this and register just the answers they want to exist.
                    res.status = 404;
                    res.set_content("{\"message\":\"Not Found\"}", "application/json");
                }
            });
            server->start();
        }
        m_routes.emplace(std::initializer_list<std::pair<std::string_view, const HttpsServer*>>{
            {build::kGithubApiHost, &m_api},
            {build::kGithubArchiveHost, &m_archive},
            {build::kGithubWebHost, &m_web}});
    }

    // Stopped while the members their handlers use still exist.
    void TearDown() override {
        for (auto* server : {&m_api, &m_archive, &m_web}) server->stop();
    }

    void on(const std::string& host_and_path, int status, std::string body,
            std::string type = "application/json") {
        std::lock_guard lock(m_mutex);
        // The status, body and type are captured by copy because the handler runs on a server
        // thread after this call has returned. A second call for the same key replaces the first
        // answer.
        m_handlers[host_and_path] = [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, type);
        };
    }

    // Returns a snapshot, since server threads may still append. Each call makes a new copy, so an
    // iterator from one call must not be mixed with another.
    std::vector<Hit> hits() {
        std::lock_guard lock(m_mutex);
        return m_hits;
    }

    GithubSeams seams() {
        GithubSeams s;
        s.cache = &m_cache;
        // Reads m_now at each call, so a test moves time forward by adding to it, even between
        // uses of the same seams. The lambda holds the fixture pointer and must not outlive the
        // test.
        s.now = [this] { return m_now; };
        return s;
    }

    // Members are destroyed in reverse order, so the servers outlast the mutex, handlers and hits
    // declared below. That is why they have to be stopped in TearDown rather than by their
    // destructors.
    HttpsServer m_api, m_archive, m_web;
    std::optional<ScopedRoutes> m_routes;
    std::mutex m_mutex;
    std::map<std::string, Handler> m_handlers;
    std::vector<Hit> m_hits;
    RepoInspectionCache m_cache;
    std::chrono::steady_clock::time_point m_now{};
    TempDir m_home;
    // Sends downloads into the temporary folder instead of the user's data. It uses m_home while
    // being initialised, so m_home must stay declared above it.
    ScopedEnv m_data{"XDG_DATA_HOME", (m_home / "data").c_str()};
    ScopedEnv m_token{"KESTROVA_GITHUB_TOKEN", nullptr};
};

TEST_F(GithubFakes, LsRemoteTriesHeadsTagsThenTheRefWithPromptsOff) {
    FakeGit git;
    ScopedEnv path("PATH", git.path().c_str());
    // Only the tag is known, so the heads attempt fails with exit code 2 and the tag attempt
    // follows. The junk line shows that unusable output is skipped in favour of the line with the
    // wanted ref.
    git.ref("refs/tags/v1", "junk\nabcdef0123456789\trefs/tags/v1\n");
    // Spaces and the refs/heads/ prefix are removed first, leaving "v1", which is then tried as a
    // branch and as a tag. The bare ref is not reached because the tag already answers.
    auto result = github_fingerprint_task("Owner", "Repo.git", std::string(" refs/heads/v1 "), seams());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->dump(), R"({"type":"commit","value":"abcdef0"})");
    std::string log = git.log();
    auto clone = "https://" + std::string(build::kGithubWebHost) + "/Owner/Repo.git";
    // Compares the whole log to pin the order and the absence of extra calls. The emptied
    // credential helper, prompt=0 and blank askpass keep git from waiting for a password nobody
    // can type.
    EXPECT_EQ(log, "-c credential.helper= ls-remote " + clone + " refs/heads/v1 prompt=0 askpass=[]\n" +
                       "-c credential.helper= ls-remote " + clone + " refs/tags/v1 prompt=0 askpass=[]\n");
    EXPECT_TRUE(hits().empty());

    // Without a ref, git's HEAD wins even when a release exists.
    git.ref("HEAD", "1234567890\tHEAD\n");
    on("api /repos/Owner/Repo/releases", 200, R"([{"tag_name":"v9"}])");
    EXPECT_EQ(github_fingerprint_task("Owner", "Repo", std::nullopt, seams())->dump(),
              R"({"type":"commit","value":"1234567"})");
}

TEST_F(GithubFakes, FingerprintWithoutGitUsesTheRestApi) {
    TempDir empty;
    // An empty folder as the whole PATH means no git can be found, which forces the REST route.
    ScopedEnv path("PATH", empty.path().c_str());
    ScopedEnv token("KESTROVA_GITHUB_TOKEN", " tok ");
    on("api /repos/o/r/releases", 200, R"([{"id":1}])");
    on("api /repos/o/r/releases/latest", 200, R"({"tag_name":"v2","published_at":"2024-06-01T00:00:00Z"})");
    on("api /repos/o/r", 200, R"({"default_branch":"dev"})");
    // The commit is looked up on "dev", the default branch from the repository answer. Its date of
    // May 1 is earlier than the release's June 1, so the release decides the fingerprint.
    on("api /repos/o/r/commits/dev", 200,
       R"({"sha":"feedbeefcafe","commit":{"committer":{"date":"2024-05-01T00:00:00Z"}}})");
    auto result = github_fingerprint_task("o", "r", std::nullopt, seams());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->dump(), R"({"type":"release","value":"v2"})");
    for (const auto& hit : hits()) EXPECT_EQ(hit.authorization, "Bearer tok");

    on("api /repos/o/r/commits/main", 404, "{}");
    // The refs/tags/ prefix is dropped before asking for commits/main. With a ref given, the
    // registered release is not used as a substitute: the missing commit gives "unknown", not "v2"
    // and not an error.
    auto unknown = github_fingerprint_task("o", "r", std::string("refs/tags/main"), seams());
    EXPECT_EQ(unknown->dump(), R"({"type":"unknown","value":null})");

    // Unlike a 404, a 403 must surface as an error, since "unknown" would hide that the check did
    // not take place.
    on("api /repos/o/r/releases", 403, "{}");
    auto limited = github_fingerprint_task("o", "r", std::nullopt, seams());
    ASSERT_FALSE(limited.has_value());
    EXPECT_EQ(limited.error().code, "RATE_LIMITED");
    EXPECT_EQ(limited.error().message,
              "GitHub rate limit reached while checking for updates. Wait a moment and try again.");

    auto bad_ref = github_fingerprint_task("o", "r", std::string("a..b"), seams());
    ASSERT_FALSE(bad_ref.has_value());
    EXPECT_EQ(bad_ref.error().message, "Invalid GitHub branch or tag.");
}

TEST_F(GithubFakes, InspectionFromGitIsCachedForThirtyMinutes) {
    FakeGit git;
    ScopedEnv path("PATH", git.path().c_str());
    // Five lines yield two branches: the second "dev" is a duplicate, "bad..name" fails the ref
    // check and "bogus" has no ref. "main" becomes the default although "dev" is listed first.
    git.heads(
        "a1\trefs/heads/dev\nb2\trefs/heads/main\nc3\trefs/heads/bad..name\nd4\trefs/heads/dev\nbogus\n");
    auto first = github_inspect_repo_task("Owner", "Repo", seams());
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(
        first->dump(),
        R"({"owner":"Owner","repo":"Repo","defaultBranch":"main","branches":["dev","main"],"tags":[]})");

    // Git now answers differently, so the next call can match the first result only if it comes
    // from the cache.
    git.heads("a1\trefs/heads/other\n");
    // One second short of the 1800-second lifetime. The lookup ignores letter case, and the cached
    // answer keeps the spelling of the first call. At exactly 1800 seconds the entry no longer
    // counts.
    m_now += 1799s;
    EXPECT_EQ(github_inspect_repo_task("owner", "REPO", seams())->dump(), first->dump());
    m_now += 1s;
    EXPECT_EQ((*github_inspect_repo_task("owner", "REPO", seams()))["defaultBranch"], "other");
    EXPECT_TRUE(hits().empty());
}

TEST_F(GithubFakes, InspectionFromGitPrefersMainThenMasterThenTheFirstBranch) {
    FakeGit git;
    ScopedEnv path("PATH", git.path().c_str());
    struct Case {
        std::string heads;
        std::string default_branch;
    };
    // Position in the list matters only when neither main nor master exists. The second case
    // separates the fields with a space instead of a tab, and the third shows that tag lines are
    // skipped and slashes inside a branch name are kept.
    const std::vector<Case> cases{
        {"a\trefs/heads/dev\nb\trefs/heads/master\nc\trefs/heads/main\n", "main"},
        {"a\trefs/heads/dev\nb refs/heads/master\n", "master"},
        {"a\trefs/tags/v1\nb\trefs/heads/feature/x\nc\trefs/heads/dev\n", "feature/x"},
    };
    int n = 0;
    for (const auto& c : cases) {
        git.heads(c.heads);
        // A new repository name per case, otherwise the cache would return the first case's
        // answer.
        auto result = github_inspect_repo_task("o", "r" + std::to_string(++n), seams());
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ((*result)["defaultBranch"], c.default_branch) << c.heads;
    }
    EXPECT_TRUE(hits().empty());
}

TEST_F(GithubFakes, InspectionFallsBackToAtMostTwoBranchPages) {
    TempDir empty;
    ScopedEnv path("PATH", empty.path().c_str());
    // Set directly because the answer depends on the page parameter, which on() cannot see. No
    // request is running yet, so the lock is not needed here.
    m_handlers["api /repos/o/r/branches"] = [](const httplib::Request& req, httplib::Response& res) {
        int page = std::stoi(req.get_param_value("page"));
        json names = json::array();
        // Names are distinct across pages: page 1 gives b1000 to b1099, page 2 gives b2000 to
        // b2099. Each page is full, so only the page cap ends the listing.
        for (int i = 0; i < 100; ++i) names.push_back({{"name", "b" + std::to_string(page * 1000 + i)}});
        res.set_content(names.dump(), "application/json");
    };
    on("api /repos/o/r", 200, R"({"default_branch":"trunk"})");
    auto result = github_inspect_repo_task("o", "r", seams());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // Two pages of 100 plus the default branch, which was on neither page and is appended at the
    // end so it can still be chosen.
    EXPECT_EQ((*result)["branches"].size(), 201u);
    EXPECT_EQ((*result)["branches"].back(), "trunk");
    std::vector<std::string> targets;
    for (const auto& hit : hits()) targets.push_back(hit.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/repos/o/r", "/repos/o/r/branches?per_page=100&page=1",
                                                 "/repos/o/r/branches?per_page=100&page=2"}));

    struct Case {
        int status;
        std::string code, message;
    };
    const std::vector<Case> errors{
        {403, "RATE_LIMITED",
         "GitHub rate limit reached. Wait a moment and try again, or type the branch name manually."},
        {404, "NOT_FOUND", "GitHub repository was not found. Check the URL."},
        {500, "IO_ERROR", "GitHub repository lookup failed with status 500."},
    };
    // The same repository is used for all three statuses, which works only because a failed
    // inspection is not cached.
    for (const auto& c : errors) {
        on("api /repos/o/x", c.status, "{}");
        auto failed = github_inspect_repo_task("o", "x", seams());
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().code, c.code);
        EXPECT_EQ(failed.error().message, c.message);
    }
}

TEST_F(GithubFakes, ZipballTriesTheSevenCandidatesInOrder) {
    ScopedEnv token("KESTROVA_GITHUB_TOKEN", "tok");
    // A login page with status 200 must not be taken for an archive, and the 403 from the archive
    // host below must not end the search: both simply lead to the next candidate.
    on("archive /o/r/zip/refs/heads/release/3.3.5", 200, "<html>login</html>", "text/html");
    on("archive /o/r/zip/refs/tags/release/3.3.5", 403, "");
    on("api /repos/o/r/zipball/release/3.3.5", 200, std::string("PK\x03\x04", 4) + "zipdata",
       "application/zip");
    auto result = github_download_zipball_task("o", "r", std::string("refs/heads/release/3.3.5"), seams());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(testing::read_file(*result).starts_with("PK"));
    EXPECT_NE(result->find("/addon-o-r-"), std::string::npos);

    std::vector<std::string> order;
    for (const auto& hit : hits()) {
        order.push_back(hit.host + " " + hit.target);
        // The token goes to the API host alone; the archive and web hosts are asked without it.
        EXPECT_EQ(hit.authorization, hit.host == "api" ? "Bearer tok" : "") << hit.target;
    }
    EXPECT_EQ(order, (std::vector<std::string>{
                         "archive /o/r/zip/refs/heads/release/3.3.5",
                         "archive /o/r/zip/refs/tags/release/3.3.5",
                         "archive /o/r/zip/release/3.3.5",
                         "web /o/r/archive/refs/heads/release/3.3.5.zip",
                         "web /o/r/archive/refs/tags/release/3.3.5.zip",
                         "web /o/r/archive/release/3.3.5.zip",
                         "api /repos/o/r/zipball/release/3.3.5",
                     }));
    std::size_t archives = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_home / "data" / "com.kestrova.app")) {
        archives += entry.path().extension() == ".zip";
    }
    EXPECT_EQ(archives, 1u);  // the HTML answer left nothing behind
}

TEST_F(GithubFakes, ZipballFailureTexts) {
    // No answers are registered, so all seven candidates return 404 and the general failure text
    // is used.
    auto missing = github_download_zipball_task("o", "r", std::string("main"), seams());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, "IO_ERROR");
    EXPECT_EQ(missing.error().message,
              "GitHub download failed for `o/r` at `main` (branch `main` was not found as a zip archive).");

    // A 403 from the API candidate is reported as a rate limit, even though the six candidates
    // before it were plain 404s.
    on("api /repos/o/r/zipball/main", 403, "{}");
    auto limited = github_download_zipball_task("o", "r", std::string("main"), seams());
    ASSERT_FALSE(limited.has_value());
    EXPECT_EQ(limited.error().code, "RATE_LIMITED");
    EXPECT_EQ(limited.error().message, "GitHub rate limit reached while downloading `o/r` at `main`.");

    // The check runs on what remains after the prefix is removed: "refs/heads//x" becomes "/x",
    // which is refused for its leading slash.
    for (std::string bad : std::vector<std::string>{"-x", "a..b", "refs/heads//x"}) {
        auto refused = github_download_zipball_task("o", "r", bad, seams());
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_EQ(refused.error().message, "Invalid GitHub branch or tag.");
    }

    // A tag prefix stays: the download asks for refs/tags/v1 as the ref itself.
    auto before = hits().size();
    auto tagged = github_download_zipball_task("o", "r", std::string(" refs/tags/v1 "), seams());
    ASSERT_FALSE(tagged.has_value());
    EXPECT_EQ(tagged.error().message,
              "GitHub download failed for `o/r` at `refs/tags/v1` (branch `refs/tags/v1` was not found as a "
              "zip archive).");
    ASSERT_GT(hits().size(), before);
    // The index taken before the call points at its first request. Only refs/heads/ is stripped
    // for downloads, so the tag ref is put behind the branch prefix whole.
    EXPECT_EQ(hits()[before].target, "/o/r/zip/refs/heads/refs/tags/v1");
}

TEST_F(GithubFakes, FingerprintWithoutGitOrRefDecidesFromTheRestAnswers) {
    TempDir empty;
    ScopedEnv path("PATH", empty.path().c_str());
    // Each case its own repository, so the fakes' answers do not mix.
    on("api /repos/o/fresh-release/releases", 200, R"([{"id":1}])");
    on("api /repos/o/fresh-release/releases/latest", 200,
       R"({"tag_name":"v3","published_at":"2024-06-02T00:00:00Z"})");
    // The repository itself is not registered here, so its default branch is unknown and the
    // commit is looked up under HEAD.
    on("api /repos/o/fresh-release/commits/HEAD", 200,
       R"({"sha":"0123456789","commit":{"committer":{"date":"2024-06-01T00:00:00Z"}}})");
    on("api /repos/o/old-release/releases", 200, R"([{"id":1}])");
    on("api /repos/o/old-release/releases/latest", 200,
       R"({"tag_name":"v1","published_at":"2023-01-01T00:00:00Z"})");
    on("api /repos/o/old-release/commits/HEAD", 200,
       R"({"sha":"0123456789","commit":{"committer":{"date":"2024-06-01T00:00:00Z"}}})");
    on("api /repos/o/no-releases/releases", 200, "[]");
    on("api /repos/o/no-releases", 200, R"({"default_branch":"trunk"})");
    on("api /repos/o/no-releases/commits/trunk", 200, R"({"sha":"abcdef9876"})");
    on("api /repos/o/latest-fails/releases", 200, R"([{"id":1}])");
    // A failing latest-release lookup is not fatal: the commit still decides.
    on("api /repos/o/latest-fails/releases/latest", 500, "{}");
    on("api /repos/o/latest-fails/commits/HEAD", 200, R"({"sha":"fedcba9876"})");
    // The default branch from the API is checked like any other ref. "-rf" fails, so HEAD is asked
    // for instead.
    on("api /repos/o/bad-branch", 200, R"({"default_branch":"-rf"})");
    on("api /repos/o/bad-branch/commits/HEAD", 200, R"({"sha":"1111111222"})");
    // A 403 counts as a rate limit at either step, the repository lookup or the commit lookup.
    on("api /repos/o/repo-limited", 403, "{}");
    on("api /repos/o/commit-limited/commits/HEAD", 403, "{}");
    struct Case {
        std::string repo;
        std::string answer;  // a fingerprint, or the error code
    };
    const std::vector<Case> cases{
        {"fresh-release", R"({"type":"release","value":"v3"})"},
        {"old-release", R"({"type":"commit","value":"0123456"})"},
        {"no-releases", R"({"type":"commit","value":"abcdef9"})"},
        {"latest-fails", R"({"type":"commit","value":"fedcba9"})"},
        {"bad-branch", R"({"type":"commit","value":"1111111"})"},
        {"nothing", R"({"type":"unknown","value":null})"},
        {"repo-limited", "RATE_LIMITED"},
        {"commit-limited", "RATE_LIMITED"},
    };
    for (const auto& c : cases) {
        // A ref of nothing but spaces is treated as no ref at all.
        auto result = github_fingerprint_task("o", c.repo, std::string("  "), seams());
        EXPECT_EQ(result ? result->dump() : result.error().code, c.answer) << c.repo;
    }
}

TEST_F(GithubFakes, HangingGitIsEndedWithItsHelpersAndTheRestApiAnswers) {
    TempDir dir;
    // The script leaves a background sleep, records its process id and waits. Ending the shell
    // alone would leave that sleep running, which is what the test looks for.
    testing::write_file(dir / "bin" / "git",
                        "#!/bin/sh\nsleep 300 &\necho $! > \"$(dirname \"$0\")/helper\"\nwait\n");
    ::chmod((dir / "bin" / "git").c_str(), 0755);
    ScopedEnv path("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str());
    on("api /repos/o/slow", 200, R"({"default_branch":"main"})");
    on("api /repos/o/slow/branches", 200, R"([{"name":"main"}])");
    GithubSeams quick = seams();
    quick.git_timeout = 1000ms;
    auto result = github_inspect_repo_task("o", "slow", quick);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->dump(),
              R"({"owner":"o","repo":"slow","defaultBranch":"main","branches":["main"],"tags":[]})");

    // The helper git started went down with it (gone, or a zombie waiting for its new parent).
    std::string helper = testing::read_file(dir / "bin" / "helper");
    // Drops the newline written by echo, which would otherwise end up in the /proc path. If the
    // text is empty, npos + 1 wraps to 0 and the string stays empty.
    helper.erase(helper.find_last_not_of("\n") + 1);
    // A machine too busy to let the script reach its second line within the time-out has nothing to show.
    if (helper.empty()) GTEST_SKIP() << "git was ended before it started its helper";
    auto alive = [&] {
        std::ifstream stat("/proc/" + helper + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        // The state letter stands two places after the parenthesis closing the command name: in
        // "123 (sleep) S" that is index 10, then 12. Searching from the end copes with names that
        // contain parentheses themselves.
        auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    };
    // A killed process may take a moment to disappear, so this polls a bounded number of times
    // before the check.
    for (int i = 0; i < 100000 && alive(); ++i) std::this_thread::yield();
    EXPECT_FALSE(alive()) << helper;
    // Cleans up after a failed check, so the helper does not linger for its 300 seconds.
    if (alive()) ::kill(std::stoi(helper), SIGKILL);
}

TEST_F(GithubFakes, TokenNeverFollowsARedirectToAnotherHost) {
    ScopedEnv token("KESTROVA_GITHUB_TOKEN", "tok");
    std::string archive_url = "https://" + std::string(build::kGithubArchiveHost) + "/o/r/legacy.zip/main";
    m_handlers["api /repos/o/r/zipball/main"] = [=](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(archive_url);
    };
    on("archive /o/r/legacy.zip/main", 200, std::string("PK\x03\x04", 4) + "zip", "application/zip");
    auto result = github_download_zipball_task("o", "r", std::string("main"), seams());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    auto all = hits();
    // Six archive and web candidates answer 404, the API candidate redirects, and the redirect
    // target is the eighth request. Index 6 is therefore the API call with the token and index 7
    // the archive call, where it must be gone.
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[6].target, "/repos/o/r/zipball/main");
    EXPECT_EQ(all[6].authorization, "Bearer tok");
    EXPECT_EQ(all[7].target, "/o/r/legacy.zip/main");
    EXPECT_EQ(all[7].authorization, "");
}

TEST_F(GithubFakes, CommandsAnswerThroughTheChannel) {
    TempDir empty;
    ScopedEnv path("PATH", empty.path().c_str());
    testing::CommandChannel channel;
    // A name no other test uses: the commands share the process-wide inspection cache.
    on("api /repos/Channel-Owner/channel.repo", 200, R"({"default_branch":"main"})");
    on("api /repos/Channel-Owner/channel.repo/branches", 200,
       R"([{"name":"main"},{"name":"wotlk"},{"name":"bad..one"}])");
    on("api /repos/Channel-Owner/channel.repo/commits/wotlk", 200, R"({"sha":"5555555aaaa"})");
    // Registered under the spelling of the download call below, not that of the inspection. The
    // cache matches without regard to case, but the URL is built from the names the caller passes.
    on("archive /channel-owner/CHANNEL.repo/zip/refs/heads/main", 200, std::string("PK\x03\x04", 4) + "z",
       "application/zip");

    InvokeReply inspected =
        channel.call("github_inspect_repo", {{"owner", "Channel-Owner"}, {"repo", "channel.repo.git"}});
    ASSERT_TRUE(inspected.ok) << inspected.payload;
    EXPECT_EQ(
        inspected.payload.dump(),
        R"({"owner":"Channel-Owner","repo":"channel.repo","defaultBranch":"main","branches":["main","wotlk"],"tags":[]})");

    // No ref: the cached default branch, without asking the API again.
    std::size_t before = hits().size();
    InvokeReply saved =
        channel.call("github_download_zipball",
                     {{"owner", "channel-owner"}, {"repo", "CHANNEL.repo"}, {"gitRef", nullptr}});
    ASSERT_TRUE(saved.ok) << saved.payload;
    ASSERT_TRUE(saved.payload.is_string());
    EXPECT_TRUE(testing::read_file(saved.payload.get<std::string>()).starts_with("PK"));
    // Exactly one new request shows that the default branch came from the cache and that the first
    // candidate succeeded.
    ASSERT_EQ(hits().size(), before + 1);
    EXPECT_EQ(hits().back().target, "/channel-owner/CHANNEL.repo/zip/refs/heads/main");

    InvokeReply fingerprint =
        channel.call("github_fingerprint",
                     {{"owner", "Channel-Owner"}, {"repo", "channel.repo"}, {"gitRef", "refs/heads/wotlk"}});
    ASSERT_TRUE(fingerprint.ok) << fingerprint.payload;
    EXPECT_EQ(fingerprint.payload.dump(), R"({"type":"commit","value":"5555555"})");

    InvokeReply refused = channel.call("github_inspect_repo", {{"owner", "a/b"}, {"repo", "x"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.payload.dump(), R"({"code":"INVALID_REPO","message":"Invalid GitHub owner."})");
    InvokeReply bad_ref =
        channel.call("github_download_zipball", {{"owner", "o"}, {"repo", "r"}, {"gitRef", "../x"}});
    EXPECT_EQ(bad_ref.payload.dump(), R"({"code":"INVALID_REPO","message":"Invalid GitHub branch or tag."})");
    // Without the required owner the call is turned down with a plain string, whereas the refusals
    // above carry an object with code and message.
    InvokeReply missing = channel.call("github_fingerprint", {{"repo", "r"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.payload.is_string()) << missing.payload;
}

// The call's first REST request, and git before it, get what is left of the time-out counted from
// the call: with nothing left the call answers the time-out at once and reaches no host.
TEST_F(GithubFakes, TheFirstRequestsTimeOutCountsFromTheCall) {
    on("api /repos/o/r", 200, R"({"default_branch":"main"})");
    auto seams_late = seams();
    // Places the call one full time-out in the past, so no time remains. This is measured on the
    // real steady clock, not on m_now, which serves the cache.
    seams_late.called_at = std::chrono::steady_clock::now() - kGithubApiTimeout;
    auto late = github_inspect_repo_task("o", "r", seams_late);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().message, "error sending request for url (" + std::string(build::kGithubApiBase) +
                                        "/repos/o/r): operation timed out");
    // With a ref given, the first REST request is the commit lookup, so the error names that
    // address instead of the repository's.
    auto fingerprint = github_fingerprint_task("o", "r", std::string("dev"), seams_late);
    ASSERT_FALSE(fingerprint.has_value());
    EXPECT_EQ(fingerprint.error().message, "error sending request for url (" + std::string(build::kGithubApiBase) +
                                               "/repos/o/r/commits/dev): operation timed out");
    EXPECT_TRUE(hits().empty());
}

TEST(GithubCommands, AllThreeAreRegistered) {
    for (const char* name : {"github_inspect_repo", "github_fingerprint", "github_download_zipball"}) {
        EXPECT_NE(command_registry().find(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace kestrova
