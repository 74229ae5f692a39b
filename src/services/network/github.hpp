#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kestrova {

struct RepoInspection {
    std::string owner;
    std::string repo;
    std::string default_branch;
    std::vector<std::string> branches;
};
json to_json(const RepoInspection& inspection);

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// Inspections per repository (owner/repo in ASCII lower case), fresh for 30 minutes.
class RepoInspectionCache {
  public:
    static constexpr std::chrono::seconds kFreshFor{1800};
    std::optional<RepoInspection> lookup(const std::string& key, std::chrono::steady_clock::time_point now);
    void store(const std::string& key, RepoInspection inspection, std::chrono::steady_clock::time_point now);
    static RepoInspectionCache& global();

  private:
    struct Entry {
        RepoInspection inspection;
        std::chrono::steady_clock::time_point stored;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

struct GithubSeams {
    MonotonicNow now = std::chrono::steady_clock::now;
    RepoInspectionCache* cache = &RepoInspectionCache::global();
    // A git run that takes longer is killed and counts as failed.
    std::chrono::milliseconds git_timeout{30000};
    // When the page made the call: the call's first REST request, and the git runs before it, end
    // by then plus kGithubApiTimeout, so the wait for the call's turn is part of that time-out.
    std::optional<std::chrono::steady_clock::time_point> called_at;
};

// Each REST request's time-out.
inline constexpr std::chrono::seconds kGithubApiTimeout{30};

// Trims, removes trailing ".git" (repeatedly), then 1 to 100 of [A-Za-z0-9._-]; "." and ".." refused.
Result<std::string> github_check_name(std::string_view text, std::string_view label);
// After trimming: 1 to 200 of [A-Za-z0-9._/-], and shaped like a git ref: no "..", no leading "-",
// no empty component (so no leading, trailing or doubled "/"), none starting with "." or ending in
// ".lock", no trailing ".".
bool github_check_ref(std::string_view text);

// First seven characters of the commit hash `git ls-remote` reports for the ref, if any.
std::optional<std::string> github_ls_remote(const std::string& owner, const std::string& repo,
                                            const std::string& ref, const GithubSeams& seams);

struct FingerprintFacts {
    std::string release_tag;
    std::string release_time;
    std::string short_hash;
    std::string commit_date;
};
json decide_fingerprint(const FingerprintFacts& facts);

Result<json> github_inspect_repo_task(std::string_view owner, std::string_view repo,
                                      const GithubSeams& seams = {});
Result<json> github_fingerprint_task(std::string_view owner, std::string_view repo,
                                     const std::optional<std::string>& git_ref,
                                     const GithubSeams& seams = {});
// What a call of `github_inspect_repo` or `github_fingerprint` answers when its time-out ends while
// it waits for its turn: the time-out of its first REST request, or the error it answers before any.
CommandError github_late_error(std::string_view command, const json& arguments);
// Whether `github_inspect_repo` with these arguments answers from the cache, needing no network.
bool github_inspection_cached(const json& arguments, std::chrono::steady_clock::time_point now);

Result<std::string> github_download_zipball_task(std::string_view owner, std::string_view repo,
                                                 const std::optional<std::string>& git_ref,
                                                 const GithubSeams& seams = {});

}  // namespace kestrova
