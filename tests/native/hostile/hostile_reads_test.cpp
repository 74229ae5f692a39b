// Hostile files behind the channel's reads and the archive extraction: FIFOs, oversized files,
// an executable truncated while it is scanned, archives that fail part-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "app/setup_mode.hpp"
#include "core/file_read.hpp"
#include "core/persistent_state.hpp"
#include "services/addons/toc_file.hpp"
#include "services/addons/zip_extract.hpp"
#include "services/game/exe_version.hpp"
#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "support/zip_fixture.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::FixtureEntry;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

void make_fifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// A file of `size` bytes that takes no disk: `head` and then a hole of zeros.
void make_sparse(const fs::path& path, std::string_view head, std::uint64_t size) {
    write_file(path, head);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// Runs `body`, which must never wait on the FIFOs. A body that does block (the fault under test)
// is released by opening and closing each FIFO's write end, so the suite reports it and goes on.
template <typename T>
std::optional<T> answers_without_blocking(const std::vector<fs::path>& fifos, std::function<T()> body) {
    auto answer = std::async(std::launch::async, std::move(body));
    if (answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return answer.get();
    while (answer.wait_for(milliseconds(50)) != std::future_status::ready) {
        for (const auto& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    answer.get();
    return std::nullopt;
}

// A game folder under <tmp>/games/wow with the data folder under <tmp>/xdg.
class HostileReads : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(addons());
        fs::create_directories(dir / "games/wow/Data");
        fs::create_directories(dir / "xdg");
    }
    fs::path addons() const { return dir / "games/wow/Interface/AddOns"; }

    TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    testing::CommandChannel channel;
};

TEST_F(HostileReads, FifosNeverBlockTheChannel) {
    const auto pipe = addons() / "pipe.txt";
    const auto toc_pipe = addons() / "MyAddon/MyAddon.toc";
    make_fifo(pipe);
    make_fifo(toc_pipe);
    const json not_regular = {{"code", "IO_ERROR"}, {"message", "Not a regular file"}};
    struct Case {
        std::string command;
        json args;
        bool ok;
        std::function<void(const json&)> check;
    };
    const auto is_refusal = [&](const json& payload) { EXPECT_EQ(payload, not_regular); };
    const Case cases[] = {
        {"fs_read_text", {{"filePath", pipe.string()}}, false, is_refusal},
        {"read_wow_text_file", {{"filePath", pipe.string()}}, false, is_refusal},
        {"fs_read_base64", {{"filePath", pipe.string()}}, false, is_refusal},
        {"read_toc_title", {{"tocFilePath", toc_pipe.string()}}, false, is_refusal},
        {"read_toc_version", {{"tocFilePath", toc_pipe.string()}}, false, is_refusal},
        {"read_toc_dependencies", {{"tocFilePath", toc_pipe.string()}}, false, is_refusal},
        {"update_toc_version", {{"addonPath", (addons() / "MyAddon").string()}, {"version", "2"}}, false, is_refusal},
        // A FIFO named like the .toc is no .toc: the scan goes on with the defaults.
        {"scan_addon_folder_metadata",
         {{"addonsDir", addons().string()}},
         true,
         [](const json& payload) {
             ASSERT_EQ(payload["folders"], json::array({"MyAddon"}));
             EXPECT_EQ(payload["results"][0]["tocVersion"], "1.0.0");
             EXPECT_EQ(payload["results"][0]["tocExists"], false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto reply = answers_without_blocking<InvokeReply>(
            {pipe, toc_pipe}, [&] { return channel.call(c.command, c.args); });
        ASSERT_TRUE(reply) << "blocked on a FIFO";
        ASSERT_EQ(reply->ok, c.ok) << reply->payload.dump();
        c.check(reply->payload);
    }
}

TEST_F(HostileReads, FifoStateFileNeverBlocksTheStart) {
    const auto state = dir / "xdg/com.kestrova.app/state.json";
    make_fifo(state);
    SetupModeInputs inputs;
    inputs.arguments = {"kestrova"};
    inputs.environment = [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DATA_HOME") return (dir / "xdg").string();
        return std::nullopt;
    };
    const auto setup = answers_without_blocking<bool>({state}, [&] { return decide_setup_mode(inputs); });
    ASSERT_TRUE(setup) << "start-up decision blocked on a FIFO";
    EXPECT_TRUE(*setup) << "an unreadable state file vouches for nothing";

    const auto loaded = answers_without_blocking<Result<PersistentState>>({state}, [] { return load_persistent_state(); });
    ASSERT_TRUE(loaded) << "state read blocked on a FIFO";
    ASSERT_FALSE(*loaded);
    EXPECT_EQ(loaded->error().message, "Not a regular file");
}

TEST_F(HostileReads, ChannelReadsRefuseFilesOverTheLimit) {
    const auto big = addons() / "big.bin";
    make_sparse(big, "x", kUserFileReadLimit + 1);
    for (const std::string command : {"fs_read_text", "fs_read_base64"}) {
        const auto reply = channel.call(command, {{"filePath", big.string()}});
        ASSERT_FALSE(reply.ok) << command;
        EXPECT_EQ(reply.payload, (json{{"code", "IO_ERROR"}, {"message", "File too large"}})) << command;
    }
}

// A text file as large as a servers list with inline logos is read whole; a larger one is refused
// before it is read, so it never crosses the channel.
TEST_F(HostileReads, TextReadsStopAtThePagesBound) {
    const auto at_bound = addons() / "servers.json";
    const auto over = addons() / "servers-big.json";
    make_sparse(at_bound, "[", kPageTextReadLimit);
    make_sparse(over, "[", kPageTextReadLimit + 1);
    const auto read = channel.call("fs_read_text", {{"filePath", at_bound.string()}});
    ASSERT_TRUE(read.ok) << read.payload.dump();
    EXPECT_EQ(read.payload.get_ref<const std::string&>().size(), kPageTextReadLimit);
    EXPECT_EQ(channel.call("fs_read_text", {{"filePath", over.string()}}).payload,
              (json{{"code", "IO_ERROR"}, {"message", "File too large"}}));
}

// `head`, then whole lines of filler up to the bound (less half of `straddling`, which then
// crosses it), then bytes that are no UTF-8.
std::string toc_over_the_bound(const std::string& head, const std::string& straddling) {
    std::string bytes = head;
    const std::size_t lines_end = kTocReadLimit - straddling.size() / 2;
    while (bytes.size() < lines_end) {
        const std::size_t line = std::min<std::size_t>(lines_end - bytes.size(), 100);
        bytes += std::string(line - 1, '-') + "\n";
    }
    return bytes + straddling + std::string(4096, '\xFF');
}

// A .toc is read only as far as its first MiB: what lies beyond (here bytes that are no UTF-8) is
// never read, and a line cut at the bound counts as absent.
TEST_F(HostileReads, TocReadsStopAtTheirBound) {
    const auto toc = addons() / "Big/Big.toc";
    struct Case {
        const char* label;
        std::string bytes;
        json title;
        json version;
    };
    const Case cases[] = {
        {"tags before the bound", toc_over_the_bound("## Title: Big Addon\n## Version: 2.0\n", ""), "Big Addon",
         "2.0"},
        {"version line cut at the bound", toc_over_the_bound("## Title: Big Addon\n", "## Version: 9.9.9\n"),
         "Big Addon", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(toc, c.bytes);
        const auto title = channel.call("read_toc_title", {{"tocFilePath", toc.string()}});
        ASSERT_TRUE(title.ok) << title.payload.dump();
        EXPECT_EQ(title.payload, c.title);
        const auto version = channel.call("read_toc_version", {{"tocFilePath", toc.string()}});
        ASSERT_TRUE(version.ok) << version.payload.dump();
        EXPECT_EQ(version.payload, c.version);
        const auto scan = channel.call("scan_addon_folder_metadata", {{"addonsDir", addons().string()}});
        ASSERT_TRUE(scan.ok) << scan.payload.dump();
        EXPECT_EQ(scan.payload["results"][0]["tocVersion"], c.version.is_null() ? json("1.0.0") : c.version);
    }
}

// A rewrite needs the whole file: a .toc over the bound is refused, never cut and written back.
TEST_F(HostileReads, TocUpdateRefusesAFileOverTheBound) {
    const auto toc = addons() / "Big/Big.toc";
    const std::string bytes = "## Version: 1.0\n" + std::string(kTocReadLimit, '-');
    write_file(toc, bytes);
    const auto reply = channel.call("update_toc_version", {{"addonPath", (addons() / "Big").string()}, {"version", "2.0"}});
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.payload["message"], "File too large");
    EXPECT_EQ(read_file(toc), bytes);
}

TEST(BoundedRead, RegularFilesUpToTheBound) {
    TempDir dir;
    write_file(dir / "five", "12345");
    fs::create_directories(dir / "folder");
    struct Case {
        const char* label;
        fs::path path;
        std::size_t max;
        OverLimit over;
        std::optional<std::string> bytes;
        std::error_code error;
    };
    const Case cases[] = {
        {"exactly the bound", dir / "five", 5, OverLimit::Refuse, "12345", {}},
        {"one byte over", dir / "five", 4, OverLimit::Refuse, std::nullopt, FileReadErrc::too_large},
        {"prefix kept", dir / "five", 3, OverLimit::KeepPrefix, "123", {}},
        {"missing", dir / "none", 5, OverLimit::Refuse, std::nullopt, std::make_error_code(std::errc::no_such_file_or_directory)},
        {"folder", dir / "folder", 5, OverLimit::Refuse, std::nullopt, std::make_error_code(std::errc::is_a_directory)},
        {"device", "/dev/zero", 5, OverLimit::KeepPrefix, std::nullopt, FileReadErrc::not_regular_file},
    };
    for (const auto& c : cases) {
        const auto read = read_regular_file(c.path, c.max, c.over);
        if (c.bytes) {
            ASSERT_TRUE(read) << c.label << ": " << read.error().message();
            EXPECT_EQ(*read, *c.bytes) << c.label;
        } else {
            ASSERT_FALSE(read) << c.label;
            EXPECT_EQ(read.error(), c.error) << c.label << ": " << read.error().message();
        }
    }
    EXPECT_EQ(make_error_code(FileReadErrc::too_large), std::errc::file_too_large);
}

// The executable shrinks and grows back while its version is read, as when the game is being
// updated. Reading through a mapping dies of SIGBUS on the vanished pages.
TEST(HostileExe, TruncationDuringTheVersionReadIsNoCrash) {
    TempDir dir;
    fs::create_directories(dir / "Data");
    const auto exe = dir / "Wow.exe";
    constexpr std::uint64_t kSize = std::uint64_t{32} << 20;
    make_sparse(exe, "MZ", kSize);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::atomic<bool> done = false;
        std::thread truncator([&] {
            while (!done) {
                (void)::truncate(exe.c_str(), 2);
                (void)::truncate(exe.c_str(), static_cast<off_t>(kSize));
            }
        });
        bool answered = true;
        for (int i = 0; i < 20; ++i) {
            const auto version = check_wow_version(exe.string());
            answered = answered && version && !*version;
        }
        done = true;
        truncator.join();
        ::_exit(answered ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Every item below the folder but the archive, with a file's contents or "/" for a folder.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto name = entry.path().lexically_relative(root).string();
        if (name == "a.zip") continue;
        tree[name] = entry.is_directory() ? "/" : read_file(entry.path());
    }
    return tree;
}

// One entry 20,000 folders deep, in an archive of about 80 KB: refused from its central directory,
// before the target is made and without memory growing with the depth.
TEST_F(HostileReads, DeepArchiveIsRefusedBeforeAnythingIsWritten) {
    std::string name;
    for (int i = 0; i < 20'000; ++i) name += "d/";
    name += "deep.lua";
    const auto archive = dir / "xdg/com.kestrova.app/deep.zip";
    fs::create_directories(archive.parent_path());
    ASSERT_TRUE(testing::write_zip(archive, {{.name = "Shallow/a.lua", .data = "a"}, {.name = name, .data = "x"}}));
    EXPECT_LT(fs::file_size(archive), 100'000u);

    const auto reply =
        channel.call("extract_zip", {{"zipPath", archive.string()}, {"extractPath", (addons() / "Pack").string()}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.payload["code"], "ZIP_TOO_LARGE") << reply.payload.dump();
    EXPECT_EQ(testing::names_in(addons()), std::vector<std::string>{});
}

const std::vector<milliseconds> kThreeWaits{milliseconds(200), milliseconds(400), milliseconds(600)};

// An extraction that fails leaves the target exactly as it found it, and a failure that no later
// attempt can change is answered at once.
TEST(HostileArchive, FailedExtractionLeavesNothingItCreated) {
    struct Case {
        const char* label;
        std::vector<FixtureEntry> last;  // after the good entries
        std::function<void(const fs::path&)> damage;
        std::string code;
    };
    const auto no_damage = [](const fs::path&) {};
    const Case cases[] = {
        {"deflate bomb",
         {{.name = "bomb.bin", .data = std::string(1 << 20, '\0'), .compression = ZipCompression::Deflate}},
         no_damage,
         "ZIP_TOO_LARGE"},
        {"refused name", {{.name = "../evil.lua", .data = "evil"}}, no_damage, "ZIP_SLIP"},
        {"crc mismatch",
         {{.name = "New/bad.lua", .data = "payload-marker"}},
         [](const fs::path& a) { testing::patch_bytes(a, "payload-marker", "payload-MARKER"); },
         "IO_ERROR"},
        {"lying size",
         {{.name = "New/bad.lua", .data = "payload-marker"}},
         [](const fs::path& a) {
             // Both sizes of the stored entry (14) and its name length (11), in both headers, now
             // claim 20 bytes: the read runs on into the central directory.
             testing::patch_bytes(a, std::string("\x0E\0\0\0\x0E\0\0\0\x0B\0", 10),
                                  std::string("\x14\0\0\0\x14\0\0\0\x0B\0", 10));
         },
         "IO_ERROR"},
        {"not a zip archive", {}, [](const fs::path& a) { write_file(a, "not a zip archive at all"); }, "IO_ERROR"},
    };
    for (const bool target_existed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (target_existed ? ", into an existing folder" : ", into a new folder"));
            TempDir dir;
            const auto archive = dir / "a.zip";
            const auto target = dir / "AddOns/Pack";
            if (target_existed) {
                write_file(target / "keep.txt", "old");
                write_file(target / "Old/keep.lua", "old");
            }
            std::vector<FixtureEntry> entries{{.name = "New/"},
                                              {.name = "New/a.lua", .data = "good"},
                                              {.name = "keep.txt", .data = "new"},
                                              {.name = "Old/Sub/b.lua", .data = "good"}};
            entries.insert(entries.end(), c.last.begin(), c.last.end());
            ASSERT_TRUE(testing::write_zip(archive, entries));
            c.damage(archive);
            const auto before = tree_of(dir.path());

            std::vector<milliseconds> waits;
            ZipExtractSeams seams;
            seams.sleep = [&](milliseconds d) { waits.push_back(d); };
            seams.limits.max_total_bytes = 64 * 1024;
            const auto result = extract_zip_archive(archive, target, seams);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, c.code) << result.error().message;
            EXPECT_TRUE(waits.empty());
            EXPECT_EQ(tree_of(dir.path()), before);
        }
    }
}

// Locks and permissions can pass: those still get the repair and the three waits.
TEST(HostileArchive, TransientFailuresStillRetry) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const auto archive = dir / "a.zip";
    const auto target = dir / "Pack";
    ASSERT_TRUE(testing::write_zip(archive, {{.name = "Sub/a.lua", .data = "new"}}));
    write_file(target / "Sub/old.lua", "old");
    fs::permissions(target / "Sub", fs::perms(0555));
    for (const auto& p : {target, target / "Sub"}) ASSERT_EQ(::chown(p.c_str(), testing::kNobody, testing::kNobody), 0);
    // A folder that stays read-only (the repair cannot reach it: it is not the child's) fails
    // every attempt; the archive's own folder is repaired after the first.
    const auto outcome = testing::run_unprivileged([&](int fd) {
        std::vector<milliseconds> waits;
        ZipExtractSeams seams;
        seams.sleep = [&](milliseconds d) { waits.push_back(d); };
        const auto result = extract_zip_archive(archive, target, seams);
        if (!result) testing::report(fd, result.error().message);
        return result && waits == std::vector<milliseconds>{milliseconds(200)} ? 0 : 1;
    });
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_EQ(read_file(target / "Sub/a.lua"), "new");
    EXPECT_EQ(read_file(target / "Sub/old.lua"), "old");

    // Root-owned and read-only: the unprivileged repair cannot help, each attempt fails alike.
    ASSERT_EQ(::chown((target / "Sub").c_str(), 0, 0), 0);
    fs::permissions(target / "Sub", fs::perms(0555));
    fs::remove(target / "Sub/a.lua");
    const auto denied = testing::run_unprivileged([&](int fd) {
        std::vector<milliseconds> waits;
        ZipExtractSeams seams;
        seams.sleep = [&](milliseconds d) { waits.push_back(d); };
        const auto result = extract_zip_archive(archive, target, seams);
        if (result) return 2;
        testing::report(fd, result.error().code);
        return waits == kThreeWaits ? 0 : 1;
    });
    EXPECT_EQ(denied.exit_code, 0) << denied.output;
    EXPECT_EQ(denied.output, "PERMISSION_DENIED");
    EXPECT_FALSE(fs::exists(target / "Sub/a.lua"));
}

}  // namespace
}  // namespace kestrova
