/*
 * Exercises the cache cleaner on real folder trees built in a temporary directory.
 * collect_cache_paths splits what it finds into temporary items and web view caches, measure_cache
 * turns that list into sizes, and clear_cache deletes the listed paths and takes a callback that
 * supplies a list again. The expected byte counts are the lengths of the strings written to the
 * fixtures, so changing a fixture file also means changing the sums. Tests that look at the disk
 * after clearing first wait for the process-wide TrashReaper to go idle.
 */
#include "services/app_data/cache_cleanup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/app_data.hpp"
#include "core/safe_delete.hpp"
#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no fixed order, so the result is sorted to compare equal on each run.
// lexically_relative works on the text alone, so a link keeps its own name instead of turning into
// its target.
std::vector<std::string> names(const std::vector<fs::path>& paths, const fs::path& base) {
    std::vector<std::string> out;
    for (const auto& path : paths) out.push_back(path.lexically_relative(base).string());
    std::ranges::sort(out);
    return out;
}

// Passed to clear_cache as its Sleeper; it returns at once, so a requested pause costs the tests
// no time.
Sleeper no_sleep() {
    return [](std::chrono::milliseconds) {};
}

TEST(CacheCleanup, TemporaryItemsAreJudgedByNameAndKind) {
    struct Case {
        const char* name;
        bool is_folder;
        bool temporary;
    };
    // Letter case is ignored, but the kind has to fit too: .zip counts for files, the temp_ names
    // for folders. temp_repo_extract matches alone or when a dash follows, so temp_repo_extractx
    // is refused, while temp_silent_ works as a bare prefix (temp_silent_a is collected in the
    // next test). Archives starting with kestrova-setup- are kept although they end in .zip.
    const std::vector<Case> cases = {
        {"addon.zip", false, true},
        {"ADDON.ZIP", false, true},
        {"Temp_Repo_Extract", true, true},
        {"temp_repo_extract-1765970000000-k3j9x", true, true},
        {"temp_repo_extract-1765970000000-k3j9x", false, false},
        {"temp_repo_extractx", true, false},
        {"kestrova-cache", true, true},
        {"temp_silent_", true, true},
        {"temp_setup_import_", true, true},
        {"temp_silent_x", false, false},
        {"old.zip", true, false},
        {"kestrova-setup-2024.zip", false, false},
        {"KESTROVA-SETUP-x.zip", false, false},
        {"state.json", false, false},
        {"temp_repo_extract", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_temporary_item(c.name, c.is_folder), c.temporary) << c.name;
}

TEST(CacheCleanup, CollectsFromAFixtureTree) {
    testing::TempDir dir;
    const auto data = dir / "data";
    testing::write_file(data / "addon.zip", "12345");
    testing::write_file(data / "kestrova-setup-1.zip", "keep");
    testing::write_file(data / "state.json", "{}");
    testing::write_file(data / "temp_silent_a/x.lua", "123");
    testing::write_file(data / "old.zip/inner", "1");
    testing::write_file(data / "WebView2/Default/Cache/blob", "1234");
    testing::write_file(data / "WebView2/Default/Local Storage/ls", "keep");
    // A folder named Cache is not enough by itself: this one is missing from the expected list,
    // while the one below WebView2/Default is in it.
    testing::write_file(data / "Other/Cache/blob", "1");
    testing::write_file(data / "site-data/localstorage/x", "keep");
    testing::write_file(data / "GPUCache/a", "12");
    fs::create_directories(dir / "target-folder");
    testing::write_file(dir / "target-folder/precious", "1");
    fs::create_directory_symlink(dir / "target-folder", data / "temp_repo_extract");

    // The cache folder passed here does not exist, which adds no entry and causes no error.
    auto paths = collect_cache_paths(data, dir / "missing-cache");
    EXPECT_EQ(names(paths.temporary, data),
              (std::vector<std::string>{"addon.zip", "temp_repo_extract", "temp_silent_a"}));
    EXPECT_EQ(names(paths.webview, data), (std::vector<std::string>{"GPUCache", "WebView2/Default/Cache"}));

    // The link named like a temporary folder is listed but adds nothing.
    EXPECT_EQ(measure_cache(paths),
              (json{{"totalBytes", 14},
                    {"entries",
                     {{{"name", "Temporary Addon Files"}, {"size", 8}, {"type", "Download Cache"}},
                      {{"name", "Application Cache"}, {"size", 6}, {"type", "WebView Cache"}}}},
                    {"userDataPath", data.string()}}));

    testing::write_file(dir / "cache/com.kestrova.app/x", "1234567");
    paths = collect_cache_paths(data, dir / "cache/com.kestrova.app");
    // An existing cache folder is listed whole, after the entries from the data folder, and its 7
    // bytes raise the total from 14 to 21.
    EXPECT_EQ(paths.webview.back(), dir / "cache/com.kestrova.app");
    EXPECT_EQ(measure_cache(paths)["totalBytes"], 21);
}

TEST(CacheCleanup, EmptyDataFolderMeasuresNothing) {
    testing::TempDir dir;
    // A group without paths is left out of entries instead of appearing with size 0.
    EXPECT_EQ(measure_cache(collect_cache_paths(dir.path(), std::nullopt)),
              (json{{"totalBytes", 0}, {"entries", json::array()}, {"userDataPath", dir.path().string()}}));
}

TEST(CacheCleanup, SymlinksInsideCountNothing) {
    testing::TempDir dir;
    testing::write_file(dir / "big", std::string(100, 'x'));
    testing::write_file(dir / "tmp/a", "12");
    fs::create_symlink(dir / "big", dir / "tmp/link");
    // Only the 2 bytes of tmp/a count; following the link would give 102. A link asked for
    // directly and a missing path both measure 0.
    EXPECT_EQ(path_size_bytes(dir / "tmp"), 2u);
    EXPECT_EQ(path_size_bytes(dir / "tmp/link"), 0u);
    EXPECT_EQ(path_size_bytes(dir / "nothing"), 0u);
}

TEST(CacheCleanup, ClearingRemovesOnlyCacheAndOnlyTheLinkOfALinkedFolder) {
    testing::TempDir dir;
    const auto data = dir / "data";
    testing::write_file(data / "addon.zip", "12345");
    testing::write_file(data / "user.json", "{}");
    testing::write_file(data / "webview/Cache/x", "123");
    testing::write_file(data / "temp_repo_extract-1765970000000-k3j9x/owner-repo-abc/Addon.toc", "12");
    testing::write_file(dir / "elsewhere/precious", "1");
    fs::create_directory_symlink(dir / "elsewhere", data / "GPUCache");

    const auto paths = collect_cache_paths(data, std::nullopt);
    // The callback scans the disk anew, so what is left after the deletions is what it lists.
    // Freed are 5 bytes of addon.zip, 3 of webview/Cache and 2 of the extracted folder, 10 in all;
    // the GPUCache link adds nothing.
    auto answer = clear_cache(
        paths, [&]() -> Result<CachePaths> { return collect_cache_paths(data, std::nullopt); }, no_sleep());
    // Has to come before the checks on the disk, so that they do not run while the reaper is still
    // busy.
    TrashReaper::global().wait_idle();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (json{{"freedBytes", 10}, {"remainingBytes", 0}, {"failed", json::array()}}));
    EXPECT_FALSE(fs::exists(data / "addon.zip"));
    EXPECT_FALSE(fs::exists(data / "temp_repo_extract-1765970000000-k3j9x"));
    EXPECT_FALSE(fs::exists(data / "webview/Cache"));
    // symlink_status looks at the link itself. Plain exists follows it and would also be false for
    // a link left behind after its target was deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "GPUCache")));
    EXPECT_TRUE(fs::exists(data / "user.json"));
    EXPECT_TRUE(fs::exists(data / "webview"));
    EXPECT_EQ(testing::read_file(dir / "elsewhere/precious"), "1");
}

TEST(CacheCleanup, AnItemThatResistsIsReportedAndTheOthersAreFreed) {
    testing::TempDir dir;
    const auto data = dir / "data";
    testing::write_file(data / "addon.zip", "12345");
    // The resisting folder sits in a folder the unprivileged child cannot write to.
    const auto locked_parent = dir / "ro";
    // Removing an entry needs write permission on its parent folder. ro stays with its creator at
    // mode 0755, so the child can enter it and measure the file but not delete from it; the data
    // folder and addon.zip are handed to kNobody so that this item can go.
    testing::write_file(locked_parent / "temp_repo_extract/f", "123");
    ::chmod(dir.path().c_str(), 0755);
    ::chown(dir.path().c_str(), testing::kNobody, testing::kNobody);
    ::chown(data.c_str(), testing::kNobody, testing::kNobody);
    ::chown((data / "addon.zip").c_str(), testing::kNobody, testing::kNobody);
    ::chmod(locked_parent.c_str(), 0755);

    const auto outcome = testing::run_unprivileged([&](int fd) {
        // Listed by hand because ro lies beside the data folder, not inside it.
        CachePaths paths{data, {data / "addon.zip", locked_parent / "temp_repo_extract"}, {}};
        auto answer = clear_cache(
            paths,
            [&]() -> Result<CachePaths> {
                // Names just the item that survives: its 3 bytes are the expected remainder,
                // against the 5 freed with addon.zip.
                return CachePaths{data, {locked_parent / "temp_repo_extract"}, {}};
            },
            no_sleep());
        testing::report(fd, answer ? answer->dump() : answer.error().message);
        return 0;
    });
    ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_EQ(
        json::parse(outcome.output),
        (json{{"freedBytes", 5},
              {"remainingBytes", 3},
              {"failed",
               {(locked_parent / "temp_repo_extract").string() + " (Permission denied (os error 13))"}}}));
}

TEST(CacheCleanup, CommandsMeasureTheRealFolders) {
    testing::TempDir dir;
    // The commands are given no paths, so both variables must point into the temporary tree before
    // the first call; otherwise clear_cache would work on the folders of whoever runs the test.
    // The total of 5 is 2 bytes from the data side and 3 from the cache side.
    testing::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
    testing::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").c_str()};
    testing::write_file(dir / "data/com.kestrova.app/a.zip", "12");
    testing::write_file(dir / "cache/com.kestrova.app/WebKitCache/x", "123");
    testing::CommandChannel channel;
    EXPECT_EQ(channel.call("get_cache_info").payload["totalBytes"], 5);
    EXPECT_EQ(channel.call("clear_cache").payload,
              (json{{"freedBytes", 5}, {"remainingBytes", 0}, {"failed", json::array()}}));
    TrashReaper::global().wait_idle();
    EXPECT_FALSE(fs::exists(dir / "cache/com.kestrova.app"));
}

TEST(CacheCleanup, ApplicationCacheFolderFollowsTheDesktopRules) {
    testing::ScopedEnv home{"HOME", "/home/someone"};
    struct Case {
        const char* xdg_cache_home;
        const char* folder;
    };
    // An absolute XDG_CACHE_HOME is used as given. A relative one is ignored, as the XDG base
    // directory rules ask, and gives the same .cache folder under HOME as an unset one.
    for (const Case& c : {Case{"/var/cache/me", "/var/cache/me/com.kestrova.app"},
                          Case{"relative/cache", "/home/someone/.cache/com.kestrova.app"},
                          Case{nullptr, "/home/someone/.cache/com.kestrova.app"}}) {
        testing::ScopedEnv cache{"XDG_CACHE_HOME", c.xdg_cache_home};
        EXPECT_EQ(*app_cache_dir(), fs::path(c.folder)) << (c.xdg_cache_home ? c.xdg_cache_home : "(unset)");
    }
}

}  // namespace
}  // namespace kestrova
