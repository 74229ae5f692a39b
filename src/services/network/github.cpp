/*
 * Answers questions about a GitHub repository (its branches, a fingerprint of its current state)
 * and downloads it as a zip. The tasks check the owner, repository and ref texts first, because
 * these become parts of URLs and git arguments. Inspection and fingerprinting ask git ls-remote
 * and turn to the REST API when git gives nothing usable. The download walks a list of archive
 * URLs until a body starts like a zip. Inspections go through a cache, which the download also
 * uses when no ref is given. Time a call has already spent waiting is taken from its git runs and
 * its first REST request.
 */
#include "services/network/github.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/app_data.hpp"
#include "core/file_helpers.hpp"
#include "core/http_client.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "kestrova/build_settings.hpp"

extern char** environ;

namespace kestrova {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kRateLimitedChecking =
    "GitHub rate limit reached while checking for updates. Wait a moment and try again.";

std::string api_base() {
    return std::string(build::kGithubApiBase);
}
// The names go in unencoded, so they must have passed github_check_name, which also removed any
// ".git" that would otherwise be doubled here.
std::string clone_url(const std::string& owner, const std::string& repo) {
    return "https://" + std::string(build::kGithubWebHost) + "/" + owner + "/" + repo + ".git";
}

// Each segment percent-encoded, the slashes kept.
std::string encode_ref(std::string_view ref) {
    std::string out;
    // "feature/x" is encoded as "feature" and "x" and joined again with "/". A ref without a slash
    // is one segment and leaves the loop after its first pass.
    std::size_t start = 0;
    for (;;) {
        auto slash = ref.find('/', start);
        out += http::encode_path_segment(
            ref.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

// Repeats until the prefix is gone: "refs/heads/refs/heads/main" becomes "main". The prefix must
// not be empty, since every string starts with an empty one and the loop would not end.
std::string strip_prefixes(std::string ref, std::string_view prefix) {
    while (ref.starts_with(prefix)) ref.erase(0, prefix.size());
    return ref;
}

struct GitRun {
    // Stays -1 for a run that timed out, was ended by a signal or was never started for lack of
    // time, so callers need just one test, exit_code != 0.
    int exit_code = -1;
    std::string output;
};

// Runs git with an argument array, no prompts, no credential helper and a time limit.
// Nothing when git cannot be started.
std::optional<GitRun> run_git(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    std::vector<std::string> env_text;
    // Inherited values of these three are dropped before ours are added: with a name listed twice,
    // a lookup would usually find the first.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view line(*entry);
        if (line.starts_with("GIT_TERMINAL_PROMPT=") || line.starts_with("GIT_ASKPASS=") ||
            line.starts_with("SSH_ASKPASS=")) {
            continue;
        }
        env_text.emplace_back(line);
    }
    env_text.emplace_back("GIT_TERMINAL_PROMPT=0");
    env_text.emplace_back("GIT_ASKPASS=");
    env_text.emplace_back("SSH_ASKPASS=");
    // Pointers are taken after the last string is added. Growing env_text later would move the
    // strings and leave envp dangling; argv below follows the same rule.
    std::vector<char*> envp;
    for (auto& line : env_text) envp.push_back(line.data());
    envp.push_back(nullptr);

    // There is no shell in between, so an argument reaches git as it stands and needs no quoting.
    std::vector<std::string> argv_text{"git", "-c", "credential.helper="};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    // A failed pipe is reported like a git that cannot start: nothing, not a failed run.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pipe becomes git's stdout before descriptors from 3 up are closed; in the other order
    // its write end would be gone before it could be duplicated. The duplicate does not inherit
    // close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    // Error text is thrown away, so the output holds stdout alone and the ref parsers never meet
    // git's messages.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours reaches git, whatever its close-on-exec flag.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Its own process group, so a time-out also ends the helpers git starts (git-remote-https).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is what lets kill(-pid)
    // below reach the whole group.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int spawned = ::posix_spawnp(&pid, "git", &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return std::nullopt;
    }

    GitRun run;
    // The limit covers all the reading together, not each wait, and runs on the steady clock, so
    // changes to the system time do not move it.
    auto deadline = Clock::now() + timeout;
    bool timed_out = false;
    char buffer[8192];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // What is left is rounded down to whole milliseconds, so under 1 ms counts as a time-out.
        // Checking before each wait also stops a git that keeps on writing.
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd poll_fd{pipe_fds[0], POLLIN, 0};
        // Waits at most a second at a time, which also keeps the value within poll's int. With
        // 2500 ms left and a silent git, the waits are about 1000, 1000 and 500 ms.
        int ready = ::poll(&poll_fd, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // End of output. The parent closed its own write end after the spawn; had it kept it, read
        // would never return 0 here.
        if (got <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    // The negative pid addresses the group. This must come before waitpid, which would otherwise
    // wait for a git that is still running.
    if (timed_out) ::kill(-pid, SIGKILL);
    int status = 0;
    // Collects the child so it does not stay behind as a zombie; a signal that interrupts the wait
    // starts it again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timed-out run is -1 even if git ended with 0 just before the kill, because its output may
    // be cut off.
    run.exit_code = (!timed_out && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return run;
}

// The views point into the text, so it must outlive them; callers keep the output in a named
// string. "a\nb\n" gives "a" and "b", with no empty line at the end, while an empty line in the
// middle is kept.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Keeps the order of first appearance, which decides the fallback default branch. The search is
// linear.
void add_once(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// An ls-remote line: the hash, then a tab (or a space) and the ref name.
std::optional<std::pair<std::string_view, std::string_view>> split_ref_line(std::string_view line) {
    // A tab is looked for first and a space is just the fallback, so a line with both is cut at
    // the tab. A line with neither gives nothing and is skipped by callers.
    auto cut = line.find('\t');
    if (cut == std::string_view::npos) cut = line.find(' ');
    if (cut == std::string_view::npos) return std::nullopt;
    return std::pair{line.substr(0, cut), line.substr(cut + 1)};
}

// True for empty text as well, so callers must check the length themselves.
bool is_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return hex_digit_value(c) >= 0; });
}

// A git run before the call's first REST request shares that request's time-out from the call;
// with none of it left, the run counts as failed (git's failures are swallowed).
std::optional<GitRun> run_git_within(const std::vector<std::string>& args, const GithubSeams& seams) {
    // With 3 s left of the call and a git limit of 10 s, the run gets 3 s. Without a call time the
    // git limit applies alone.
    auto timeout = seams.git_timeout;
    if (seams.called_at) {
        const auto left = http::time_left(*seams.called_at, kGithubApiTimeout);
        // A failed run, not nothing: nothing would mean that git cannot be started. The caller
        // goes on to its REST request, which then reports the time-out.
        if (!left) return GitRun{};
        timeout = std::min(timeout, *left);
    }
    return run_git(args, timeout);
}

// A status such as 404 is an answer here, not an error; callers judge it. The body is null when
// the response was not valid JSON.
struct JsonAnswer {
    std::uint16_t status = 0;
    json body;
};

// A variable that is unset, blank, not UTF-8 or unfit for a header adds nothing, and the request
// goes out without a token.
void add_token(http::Request& request) {
    if (const char* env = std::getenv("KESTROVA_GITHUB_TOKEN"); env && is_valid_utf8(env)) {
        auto token = trim_unicode_whitespace(env);
        std::string value = "Bearer " + std::string(token);
        // Sensitive: never sent to another host than the one asked.
        if (!token.empty() && http::is_header_value(value))
            request.sensitive_headers.emplace_back("Authorization", value);
    }
}

// The call's first REST request: its time-out counts from the call. Later ones get their own.
Result<JsonAnswer> github_get_json(const std::string& url, const GithubSeams* first = nullptr) {
    auto* client = KESTROVA_TRY(http::build_http_client());
    http::Request request;
    request.url = url;
    request.headers = {{"Accept", "application/vnd.github+json"}};
    request.timeout = kGithubApiTimeout;
    if (first && first->called_at) {
        const auto left = http::time_left(*first->called_at, kGithubApiTimeout);
        // With no time left the request is not sent, yet the error is the one a time-out of this
        // URL would give.
        if (!left) return fail(http::timeout_error(url));
        request.timeout = *left;
    }
    add_token(request);
    auto response = client->fetch(request);
    if (!response) return fail(response.error().error);
    JsonAnswer answer;
    answer.status = response->head.status;
    // The false argument makes the parser return a discarded value instead of throwing. It is
    // turned into null below, so the type checks of callers simply fail on it.
    answer.body = json::parse(utf8_lossy(response->body), nullptr, false);
    if (answer.body.is_discarded()) answer.body = nullptr;
    return answer;
}

// Gives empty text for a missing path, a null or a value of another type, so callers treat
// "absent" and "unusable" alike.
std::string text_at(const json& body, const json::json_pointer& pointer) {
    if (!body.is_object() || !body.contains(pointer)) return {};
    const json& value = body.at(pointer);
    return value.is_string() ? value.get<std::string>() : std::string();
}

struct CommitInfo {
    std::string short_hash;
    std::string date;
};

std::string commits_url(const std::string& owner, const std::string& repo, const std::string& ref) {
    return api_base() + "/repos/" + owner + "/" + repo + "/commits/" + encode_ref(ref);
}

// Only 403 and a failed request are errors. Another status, such as 404 for an unknown ref,
// succeeds with both fields empty, so callers must test short_hash.
Result<CommitInfo> github_commit_info(const std::string& owner, const std::string& repo,
                                      const std::string& ref, const GithubSeams* first = nullptr) {
    auto answer = KESTROVA_TRY(github_get_json(commits_url(owner, repo, ref), first));
    if (answer.status == 403) return fail("RATE_LIMITED", kRateLimitedChecking);
    CommitInfo info;
    if (answer.status == 200) {
        // Seven characters, the same length github_ls_remote returns, so a fingerprint does not
        // change its form when the source changes from git to REST.
        info.short_hash = text_at(answer.body, json::json_pointer("/sha")).substr(0, 7);
        info.date = text_at(answer.body, json::json_pointer("/commit/committer/date"));
    }
    return info;
}

// Lower-cased, so "Owner/Repo" and "owner/repo" share an entry. Checked names hold no slash, so
// two different pairs cannot give the same key.
std::string cache_key(const std::string& owner, const std::string& repo) {
    return ascii_lowercase(owner + "/" + repo);
}

// Writes one archive candidate's body to the target and keeps its first four bytes.
class ArchiveSink final : public http::BodySink {
  public:
    // One sink serves one candidate: the magic bytes and the not-found mark are never reset. The
    // flag says whether a 403 means the API's rate limit or just a missing archive.
    ArchiveSink(const std::filesystem::path& target, bool api) : m_target(target), m_api(api) {}
    Result<void> on_head(const http::ResponseHead& head) override {
        if (m_api && head.status == 403) {
            return fail("RATE_LIMITED",
                        "GitHub rate limit reached while downloading. Wait a moment and try again.");
        }
        // Fails before the file is opened, so a refused candidate writes nothing to the target.
        if (head.status < 200 || head.status > 299) {
            m_not_found = true;
            return fail("NOT_FOUND", "not found");
        }
        // Truncates, because the candidates share one target path and a longer earlier body would
        // leave its tail behind.
        int fd = ::open(m_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return fail(command_error_from_errno(errno));
        m_file.reset(fd);
        return {};
    }
    Result<void> on_data(std::string_view piece) override {
        // Collects across pieces: "P" followed by "K\x03\x04" still makes the full four bytes. A
        // body shorter than four never matches.
        for (std::size_t i = 0; i < piece.size() && m_magic.size() < 4; ++i) m_magic += piece[i];
        if (!write_all(m_file.get(), piece)) return fail(command_error_from_errno(errno));
        return {};
    }
    // Closing can be where a late write error shows up, so its result counts as part of the
    // download.
    Result<void> finish() {
        if (m_file.close() != 0) return fail(command_error_from_errno(errno));
        return {};
    }
    bool not_found() const { return m_not_found; }
    bool is_zip() const { return m_magic == std::string_view("PK\x03\x04", 4); }

  private:
    std::filesystem::path m_target;
    bool m_api;
    UniqueFd m_file;
    bool m_not_found = false;
    std::string m_magic;
};

}  // namespace

json to_json(const RepoInspection& inspection) {
    json out = json::object();
    out["owner"] = inspection.owner;
    out["repo"] = inspection.repo;
    out["defaultBranch"] = inspection.default_branch;
    out["branches"] = inspection.branches;
    // An empty array whatever the inspection holds.
    out["tags"] = json::array();
    return out;
}

std::optional<RepoInspection> RepoInspectionCache::lookup(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    // An entry exactly kFreshFor old is already stale. It stays in the map until a store for the
    // same key replaces it.
    if (it == m_entries.end() || now - it->second.stored >= kFreshFor) return std::nullopt;
    // The return value is copied while the lock is held, so a store on another thread cannot
    // change it midway.
    return it->second.inspection;
}

void RepoInspectionCache::store(const std::string& key, RepoInspection inspection, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    m_entries[key] = Entry{std::move(inspection), now};
}

RepoInspectionCache& RepoInspectionCache::global() {
    // Built on first use; the language makes that initialization happen once even when threads
    // race for it.
    static RepoInspectionCache cache;
    return cache;
}

Result<std::string> github_check_name(std::string_view text, std::string_view label) {
    // The suffix goes before the checks, so they judge what is left: ".git" becomes empty and
    // "...git" becomes "..", and both are refused. A 104-byte name ending in ".git" passes with
    // 100.
    std::string name(trim_unicode_whitespace(text));
    while (name.ends_with(".git")) name.resize(name.size() - 4);
    // "." and ".." pass the character test below but would act as path steps in a URL.
    bool ok = !name.empty() && name.size() <= 100 && name != "." && name != "..";
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_')) {
            ok = false;
        }
    }
    if (!ok) return fail("INVALID_REPO", "Invalid GitHub " + std::string(label) + ".");
    return name;
}

bool github_check_ref(std::string_view text) {
    auto ref = trim_unicode_whitespace(text);
    if (ref.empty() || ref.size() > 200) return false;
    for (char c : ref) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_' || c == '/')) {
            return false;
        }
    }
    // A leading "-" could be read by git as an option, since github_ls_remote also passes the bare
    // ref as an argument.
    if (ref.front() == '-' || ref.back() == '.' || ref.find("..") != std::string_view::npos) return false;
    // Every component non-empty, not hidden and not a lock file, as git itself demands; this also
    // keeps "." segments out of the archive URLs.
    for (std::size_t start = 0; start <= ref.size();) {
        auto slash = std::min(ref.find('/', start), ref.size());
        auto component = ref.substr(start, slash - start);
        if (component.empty() || component.front() == '.' || component.ends_with(".lock")) return false;
        start = slash + 1;
    }
    return true;
}

std::optional<std::string> github_ls_remote(const std::string& owner, const std::string& repo,
                                            const std::string& ref, const GithubSeams& seams) {
    // Full names come first, so a branch wins over a tag of the same name; the bare text then
    // serves refs such as HEAD. A name that matches nothing gives no lines, and the next one is
    // tried.
    for (const std::string& candidate : {"refs/heads/" + ref, "refs/tags/" + ref, ref}) {
        auto run = run_git_within({"ls-remote", clone_url(owner, repo), candidate}, seams);
        // If git cannot be started for one name it will hardly start for the next, so this gives
        // up at once, while a failed run moves on.
        if (!run) return std::nullopt;
        if (run->exit_code != 0) continue;
        std::string output = utf8_lossy(run->output);
        for (auto line : lines_of(output)) {
            auto fields = split_ref_line(line);
            if (!fields) continue;
            auto hash = trim_unicode_whitespace(fields->first);
            // The length test comes first because is_hex accepts empty text and the hash is cut to
            // seven characters.
            if (hash.size() < 7 || !is_hex(hash)) continue;
            return std::string(hash.substr(0, 7));
        }
    }
    return std::nullopt;
}

json decide_fingerprint(const FingerprintFacts& facts) {
    bool has_release = !facts.release_tag.empty() && !facts.release_time.empty();
    // Both times are GitHub's fixed-width UTC text with the year first, so comparing the strings
    // compares the times. A tie goes to the commit. With no hash, tag "v2" gives type "release"
    // and value "v2".
    if (has_release && (facts.short_hash.empty() || facts.release_time > facts.commit_date)) {
        return json{{"type", "release"}, {"value", facts.release_tag}};
    }
    if (has_release || !facts.short_hash.empty())
        return json{{"type", "commit"}, {"value", facts.short_hash}};
    return json{{"type", "unknown"}, {"value", nullptr}};
}

Result<json> github_inspect_repo_task(std::string_view owner_text, std::string_view repo_text,
                                      const GithubSeams& seams) {
    auto owner = KESTROVA_TRY(github_check_name(owner_text, "owner"));
    auto repo = KESTROVA_TRY(github_check_name(repo_text, "repository"));
    std::string key = cache_key(owner, repo);
    // A hit skips both git and REST. It carries the owner and repository spelling of the call that
    // stored it.
    if (auto cached = seams.cache->lookup(key, seams.now())) return to_json(*cached);

    RepoInspection result{owner, repo, {}, {}};
    if (auto run = run_git_within({"ls-remote", "--heads", clone_url(owner, repo)}, seams);
        run && run->exit_code == 0) {
        std::string output = utf8_lossy(run->output);
        for (auto line : lines_of(output)) {
            auto fields = split_ref_line(line);
            if (!fields) continue;
            auto name = trim_unicode_whitespace(fields->second);
            if (!name.starts_with("refs/heads/")) continue;
            // 11 is the length of "refs/heads/".
            std::string branch(name.substr(11));
            if (github_check_ref(branch)) add_once(result.branches, branch);
        }
    }
    if (!result.branches.empty()) {
        auto listed = [&](std::string_view name) {
            return std::find(result.branches.begin(), result.branches.end(), name) != result.branches.end();
        };
        // A list of heads does not say which is the default, so this is a guess: "dev" and
        // "master" give "master"; "dev" and "next" give the first listed.
        result.default_branch = listed("main")     ? "main"
                                : listed("master") ? "master"
                                                   : result.branches.front();
    } else {
        // Reached when git is missing, fails or lists no acceptable branch. This is the call's
        // first REST request, so it gets the seams and with them the remaining time.
        auto answer = KESTROVA_TRY(github_get_json(api_base() + "/repos/" + owner + "/" + repo, &seams));
        if (answer.status == 403) {
            return fail(
                "RATE_LIMITED",
                "GitHub rate limit reached. Wait a moment and try again, or type the branch name manually.");
        }
        if (answer.status == 404) return fail("NOT_FOUND", "GitHub repository was not found. Check the URL.");
        if (answer.status != 200) {
            return fail("IO_ERROR",
                        "GitHub repository lookup failed with status " + std::to_string(answer.status) + ".");
        }
        std::string branch = text_at(answer.body, json::json_pointer("/default_branch"));
        // HEAD stands in for a missing or unacceptable name. It is not a branch, so it is kept out
        // of the branch list below.
        result.default_branch = github_check_ref(branch) ? branch : "HEAD";
        // At most two pages of 100. A page with fewer than 100 entries is the last, and a failed
        // page ends the listing without failing the call, since the default branch is already
        // known.
        for (int page = 1; page <= 2; ++page) {
            auto listing = github_get_json(api_base() + "/repos/" + owner + "/" + repo +
                                           "/branches?per_page=100&page=" + std::to_string(page));
            if (!listing || listing->status != 200 || !listing->body.is_array() || listing->body.empty())
                break;
            for (const auto& entry : listing->body) {
                if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) continue;
                std::string name = entry["name"].get<std::string>();
                if (github_check_ref(name)) add_once(result.branches, name);
            }
            if (listing->body.size() < 100) break;
        }
        // The default branch may lie beyond the pages read, so it is added if it is not there yet.
        if (result.default_branch != "HEAD") add_once(result.branches, result.default_branch);
    }
    // The errors above return before this, so they are not cached. The clock is read again:
    // freshness counts from the end of the lookup.
    seams.cache->store(key, result, seams.now());
    return to_json(result);
}

Result<json> github_fingerprint_task(std::string_view owner_text, std::string_view repo_text,
                                     const std::optional<std::string>& git_ref, const GithubSeams& seams) {
    auto owner = KESTROVA_TRY(github_check_name(owner_text, "owner"));
    auto repo = KESTROVA_TRY(github_check_name(repo_text, "repository"));
    std::string ref;
    if (git_ref) {
        // Heads are stripped before tags, so "refs/heads/refs/tags/v1" becomes "v1".
        // github_late_error strips in the same order and must stay in step.
        ref = strip_prefixes(strip_prefixes(std::string(trim_unicode_whitespace(*git_ref)), "refs/heads/"),
                             "refs/tags/");
    }
    if (!ref.empty()) {
        if (!github_check_ref(ref)) return fail("INVALID_REPO", "Invalid GitHub branch or tag.");
        if (auto hash = github_ls_remote(owner, repo, ref, seams))
            return json{{"type", "commit"}, {"value", *hash}};
        // Still the call's first REST request, as just git has run so far; hence the seams.
        auto info = KESTROVA_TRY(github_commit_info(owner, repo, ref, &seams));
        if (!info.short_hash.empty()) return json{{"type", "commit"}, {"value", info.short_hash}};
        return json{{"type", "unknown"}, {"value", nullptr}};
    }

    if (auto hash = github_ls_remote(owner, repo, "HEAD", seams))
        return json{{"type", "commit"}, {"value", *hash}};
    // Without a ref and without an answer from git, the latest release and the newest commit are
    // both gathered, and decide_fingerprint chooses.
    FingerprintFacts facts;
    std::string repo_path = api_base() + "/repos/" + owner + "/" + repo;
    auto releases = KESTROVA_TRY(github_get_json(repo_path + "/releases", &seams));
    if (releases.status == 403) return fail("RATE_LIMITED", kRateLimitedChecking);
    if (releases.status == 200 && releases.body.is_array() && !releases.body.empty()) {
        // Asked just when the list has a release. A failure here leaves the release fields empty,
        // and the commit decides.
        auto latest = github_get_json(repo_path + "/releases/latest");
        if (latest && latest->status == 200) {
            facts.release_tag = text_at(latest->body, json::json_pointer("/tag_name"));
            facts.release_time = text_at(latest->body, json::json_pointer("/published_at"));
        }
    }
    std::string branch = "HEAD";
    // Apart from a 403, a failure here is tolerated: the commit lookup then asks for HEAD.
    auto info_answer = github_get_json(repo_path);
    if (info_answer && info_answer->status == 403) return fail("RATE_LIMITED", kRateLimitedChecking);
    if (info_answer && info_answer->status == 200) {
        std::string named = text_at(info_answer->body, json::json_pointer("/default_branch"));
        if (github_check_ref(named)) branch = named;
    }
    auto info = KESTROVA_TRY(github_commit_info(owner, repo, branch));
    facts.short_hash = info.short_hash;
    facts.commit_date = info.date;
    return decide_fingerprint(facts);
}

// Uses the same name checks and key as the inspection task, so it finds what that task stored in
// the global cache. Missing, mistyped or invalid names give false, not an error.
bool github_inspection_cached(const json& arguments, std::chrono::steady_clock::time_point now) {
    if (!arguments.is_object()) return false;
    auto owner_it = arguments.find("owner");
    auto repo_it = arguments.find("repo");
    if (owner_it == arguments.end() || repo_it == arguments.end() || !owner_it->is_string() || !repo_it->is_string()) {
        return false;
    }
    auto owner = github_check_name(owner_it->get<std::string>(), "owner");
    auto repo = github_check_name(repo_it->get<std::string>(), "repository");
    return owner && repo && RepoInspectionCache::global().lookup(cache_key(*owner, *repo), now).has_value();
}

// Repeats the checks of the tasks in their order, so bad names give the same error late as they
// would in time. The URL must match the first REST request: for a fingerprint, the commit of its
// ref, or the releases when the ref is blank.
CommandError github_late_error(std::string_view command, const json& arguments) {
    auto text = [&](const char* key) -> std::string {
        auto it = arguments.is_object() ? arguments.find(key) : arguments.end();
        return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto owner = github_check_name(text("owner"), "owner");
    if (!owner) return owner.error();
    auto repo = github_check_name(text("repo"), "repository");
    if (!repo) return repo.error();
    const std::string repo_path = api_base() + "/repos/" + *owner + "/" + *repo;
    if (command != "github_fingerprint") return http::timeout_error(repo_path);
    std::string ref = strip_prefixes(
        strip_prefixes(std::string(trim_unicode_whitespace(text("gitRef"))), "refs/heads/"), "refs/tags/");
    if (ref.empty()) return http::timeout_error(repo_path + "/releases");
    if (!github_check_ref(ref)) return command_error_new("INVALID_REPO", "Invalid GitHub branch or tag.");
    return http::timeout_error(commits_url(*owner, *repo, ref));
}

Result<std::string> github_download_zipball_task(std::string_view owner_text, std::string_view repo_text,
                                                 const std::optional<std::string>& git_ref,
                                                 const GithubSeams& seams) {
    auto owner = KESTROVA_TRY(github_check_name(owner_text, "owner"));
    auto repo = KESTROVA_TRY(github_check_name(repo_text, "repository"));
    std::string ref;
    if (git_ref && !trim_unicode_whitespace(*git_ref).empty()) {
        ref = strip_prefixes(std::string(trim_unicode_whitespace(*git_ref)), "refs/heads/");
        if (!github_check_ref(ref)) return fail("INVALID_REPO", "Invalid GitHub branch or tag.");
    } else {
        // A blank ref means the default branch, possibly from the cache. It can be "HEAD", which
        // the plain "/zip/HEAD" candidate covers.
        auto inspection = KESTROVA_TRY(github_inspect_repo_task(owner, repo, seams));
        ref = inspection["defaultBranch"].get<std::string>();
    }
    auto folder = KESTROVA_TRY(app_data_dir());
    // The time in milliseconds keeps downloads of one repository at different moments apart.
    auto target = folder / ("addon-" + owner + "-" + repo + "-" + std::to_string(now_unix_millis()) + ".zip");

    std::string path_ref = encode_ref(ref);
    std::string archive = "https://" + std::string(build::kGithubArchiveHost) + "/" + owner + "/" + repo;
    std::string web = "https://" + std::string(build::kGithubWebHost) + "/" + owner + "/" + repo;
    // The order matters, as the first zip wins: branch before tag before the bare ref, which also
    // fits a commit hash, and the API after all the others.
    const std::vector<std::string> candidates{
        archive + "/zip/refs/heads/" + path_ref,
        archive + "/zip/refs/tags/" + path_ref,
        archive + "/zip/" + path_ref,
        web + "/archive/refs/heads/" + path_ref + ".zip",
        web + "/archive/refs/tags/" + path_ref + ".zip",
        web + "/archive/" + path_ref + ".zip",
        api_base() + "/repos/" + owner + "/" + repo + "/zipball/" + path_ref,
    };
    std::string not_found = "branch `" + ref + "` was not found as a zip archive";
    std::string last_failure = "no download URL succeeded";
    bool rate_limited = false;
    for (const auto& url : candidates) {
        bool api = url.find(build::kGithubApiHost) != std::string::npos;
        auto client = http::build_http_client();
        if (!client) {
            last_failure = client.error().message;
            continue;
        }
        http::Request request;
        request.url = url;
        request.headers = {{"Accept", "*/*"}};
        // Applies to each candidate separately, so the whole call can take longer.
        request.timeout = std::chrono::seconds(180);
        if (api) add_token(request);
        ArchiveSink sink(target, api);
        auto head = (*client)->stream(request, sink);
        // Runs even after a failed stream, so the file is closed before it is removed or its path
        // returned.
        auto finished = sink.finish();
        // Checked first, because a refused status also makes the stream fail and would otherwise
        // be reported as an ordinary error.
        if (sink.not_found()) {
            last_failure = not_found;
            continue;
        }
        if (!head || !finished) {
            CommandError error = !head ? head.error().error : finished.error();
            last_failure = error.message;
            if (error.code == "RATE_LIMITED") rate_limited = true;
            std::error_code ignored;
            std::filesystem::remove(target, ignored);
            continue;
        }
        // A good status is not enough: an HTML page sent with 200 lacks the zip signature, is
        // removed and counts as not found.
        if (sink.is_zip()) return path_to_string(target);
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
        last_failure = not_found;
    }
    // A rate limit met on the way is reported ahead of the last failure, because it tells the user
    // that waiting may help.
    if (rate_limited) {
        return fail("RATE_LIMITED", "GitHub rate limit reached while downloading `" + owner + "/" + repo +
                                        "` at `" + ref + "`.");
    }
    return fail("IO_ERROR", "GitHub download failed for `" + owner + "/" + repo + "` at `" + ref + "` (" +
                                last_failure + ").");
}

}  // namespace kestrova
