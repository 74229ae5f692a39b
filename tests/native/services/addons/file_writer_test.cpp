/*
 * Covers the decoding of incoming contents and the writing of files, with and without a fixed root
 * folder. Retry behaviour is tested with scripted errors and recorded waits, so the schedule can
 * be compared exactly without touching the disk or losing time. Real writes then check what ends
 * up on disk, including that no temporary file stays behind. The last group writes below an opened
 * root and proves that links planted in the path cannot lead a write into a neighbouring folder.
 */
#include "services/addons/file_writer.hpp"

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

TEST(DecodeContents, Table) {
    struct Case {
        std::optional<std::string_view> encoding;
        std::string_view contents;
        std::optional<std::string> bytes;  // nothing: refused
    };
    // Only the exact label "base64" decodes; another label, or none, passes the contents through
    // untouched. Blanks and line ends are dropped at both ends but refused inside. In "aGVsbG9="
    // the last letter stands for 61, binary 111101. The three letters of that group carry 18 bits
    // for 16 bits of data, so the final 01 is left over and must be zero; "8", which is 60, ends
    // in 00.
    const Case cases[] = {
        {"base64", "\n aGVsbG8= \r\n", "hello"},
        {"base64", "aGVsbA==", "hell"},
        {"base64", "", ""},
        {"base64", "aGVsbG8", std::nullopt},     // missing padding
        {"base64", "aGVs bG8=", std::nullopt},   // inner blank
        {"base64", "aGV\nsbG8=", std::nullopt},  // inner line break
        {"base64", "_-__", std::nullopt},        // URL-safe letters
        {"base64", "aGVsbG9=", std::nullopt},    // non-zero trailing bits
        {"BASE64", "aGVsbG8=", "aGVsbG8="},
        {"utf8", " x ", " x "},
        {std::nullopt, "plain", "plain"},
    };
    for (const auto& c : cases) {
        auto result = decode_contents(c.encoding, c.contents);
        // ASSERT rather than EXPECT: the branches below read the value or the error, so the result
        // must be of the expected kind.
        ASSERT_EQ(result.has_value(), c.bytes.has_value()) << c.contents;
        if (c.bytes) {
            EXPECT_EQ(*result, *c.bytes) << c.contents;
        } else {
            EXPECT_EQ(result.error().code, "IO_ERROR");
            EXPECT_TRUE(result.error().message.starts_with("Invalid base64 payload: ")) << result.error().message;
        }
    }
}

TEST(Base64, EncodesEveryTailLengthAndRoundTrips) {
    // Zero, one and two bytes left over after the last group of three give no, two and one padding
    // signs.
    EXPECT_EQ(encode_base64(""), "");
    EXPECT_EQ(encode_base64("f"), "Zg==");
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("foo"), "Zm9v");
    std::string all;
    // All 256 byte values, NUL included. As 256 is 85 times 3 plus 1, the text also ends in a
    // padded group.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(decode_base64_strict(encode_base64(all)), all);
}

// A write seam that fails with the given errors in turn, then succeeds.
struct ScriptedWrites {
    explicit ScriptedWrites(std::vector<std::error_code> scripted) : failures(std::move(scripted)) {}
    std::vector<std::error_code> failures;
    // Counts every attempt, the successful one included.
    std::size_t calls = 0;
    std::vector<milliseconds> waits;
    // Both functions capture this object, so it must stay alive and in place while the seams are
    // in use.
    FileWriterSeams seams() {
        return {[this](milliseconds d) { waits.push_back(d); },
                [this](const fs::path&, std::string_view) {
                    // Past the end of the script the counter still goes up, and an empty error
                    // code reports success. Nothing is written to disk.
                    return calls < failures.size() ? failures[calls++] : (++calls, std::error_code());
                }};
    }
};

std::error_code os(std::errc e) { return std::make_error_code(e); }

TEST(FileWriter, RetryScheduleForLockAndPermissionFailures) {
    testing::TempDir dir;
    // Eight errors are more than the writer will try, so the test ends at the writer's own limit
    // and not on a scripted success.
    ScriptedWrites always_denied(std::vector<std::error_code>(8, os(std::errc::permission_denied)));
    auto result = write_file_with_retries(dir / "f", "x", always_denied.seams());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "PERMISSION_DENIED");
    EXPECT_EQ(always_denied.calls, 4u);
    // Two waits for each of the four failed attempts: a fixed 100 ms, then 150, 150, 300 and 450
    // ms. The last failure is waited on as well, which makes 1450 ms in total.
    const std::vector<milliseconds> expected{milliseconds(100), milliseconds(150), milliseconds(100), milliseconds(150),
                                             milliseconds(100), milliseconds(300), milliseconds(100), milliseconds(450)};
    EXPECT_EQ(always_denied.waits, expected);

    ScriptedWrites busy_once({os(std::errc::device_or_resource_busy)});
    EXPECT_TRUE(write_file_with_retries(dir / "f", "x", busy_once.seams()));
    EXPECT_EQ(busy_once.calls, 2u);
    // One failure costs one pair of waits, and the second attempt succeeds.
    EXPECT_EQ(busy_once.waits, (std::vector<milliseconds>{milliseconds(100), milliseconds(150)}));
}

TEST(FileWriter, VanishedParentIsRecreatedAndOtherFailuresStopAtOnce) {
    testing::TempDir dir;
    ScriptedWrites vanished({os(std::errc::no_such_file_or_directory)});
    EXPECT_TRUE(write_file_with_retries(dir / "a/b/f", "x", vanished.seams()));
    EXPECT_EQ(vanished.waits, std::vector<milliseconds>{milliseconds(50)});
    // The scripted write makes no folders, so this one was created by the writer itself.
    EXPECT_TRUE(fs::is_directory(dir / "a/b"));

    // A full disk does not get better by waiting, so one attempt is made and the error comes back
    // without a pause.
    ScriptedWrites full_disk({os(std::errc::no_space_on_device)});
    auto result = write_file_with_retries(dir / "f", "x", full_disk.seams());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "IO_ERROR");
    EXPECT_EQ(full_disk.calls, 1u);
    EXPECT_TRUE(full_disk.waits.empty());
}

TEST(FileWriter, RealWrites) {
    testing::TempDir dir;
    std::vector<milliseconds> waits;
    // The write function is left empty, which selects the real write. Only the sleeping is
    // replaced.
    FileWriterSeams seams{[&](milliseconds d) { waits.push_back(d); }, {}};

    ASSERT_TRUE(write_file_with_retries(dir / "a/b/c.txt", "abc", seams));
    EXPECT_EQ(testing::read_file(dir / "a/b/c.txt"), "abc");

    // The old text is longer than the new one, so any remainder of it would show in the
    // comparison.
    testing::write_file(dir / "ro.txt", "old old old");
    fs::permissions(dir / "ro.txt", fs::perms(0444));
    ASSERT_TRUE(write_file_with_retries(dir / "ro.txt", "new", seams));
    EXPECT_EQ(testing::read_file(dir / "ro.txt"), "new");

    // The target is a folder with something in it, which a file cannot replace.
    fs::create_directories(dir / "folder/inside");
    auto result = write_file_with_retries(dir / "folder", "x", seams);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "IO_ERROR");
    // Covers all writes so far: neither the read-only file nor the folder in the way led to a
    // retry.
    EXPECT_TRUE(waits.empty());

    // A parent that is a file cannot be created as a folder, so this write has to fail.
    testing::write_file(dir / "blocker", "a file where a folder is wanted");
    EXPECT_FALSE(write_file_with_retries(dir / "blocker/x.txt", "x", seams));

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    // Directory iteration has no defined order, so the names are sorted first. The list is exact,
    // and a leftover temporary file from any write above would break it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "blocker", "folder", "ro.txt"}));
}

// <tmp>/game is the root the writes walk from; <tmp>/outside must never change.
class FileWriterBelowRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root() / "AddOns/Mine");
        testing::write_file(outside() / "precious.txt", "precious");
    }
    fs::path root() const { return dir / "game"; }
    fs::path outside() const { return dir / "outside"; }
    FileWriterSeams seams() {
        return {[this](milliseconds d) { waits.push_back(d); }, {}};
    }
    Result<void> write(const fs::path& target, std::string_view bytes, const FileWriterSeams& with,
                       CreateParents parents = CreateParents::Yes) {
        // The root is opened anew for each write, because some tests delete and rebuild it between
        // calls. A handle kept from before would refer to the deleted folder.
        const auto top = NoFollowDir::open(root());
        if (!top) return fail(top.error());
        return write_file_below(*top, target, bytes, with, parents);
    }

    testing::TempDir dir;
    std::vector<milliseconds> waits;
};

TEST_F(FileWriterBelowRoot, ALinkInPlaceOfAFolderIsRefusedAtOnce) {
    struct Case {
        std::string name;
        fs::path link;
        fs::path target;
    };
    // The link stands in for the addon folder in the first two cases and for AddOns itself in the
    // third. The second target also needs a folder that does not exist yet, which must not be
    // created through the link.
    const Case cases[] = {
        {"addon folder", root() / "AddOns/Victim", root() / "AddOns/Victim/Victim.kestrova"},
        {"addon folder, missing folder below it", root() / "AddOns/Victim", root() / "AddOns/Victim/New/t.json"},
        {"folder next to the root", root() / "AddOns", root() / "AddOns/Mine/t.json"},
    };
    for (const auto parents : {CreateParents::Yes, CreateParents::No}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (parents == CreateParents::Yes ? " (create parents)" : ""));
            // Removing the tree deletes a link from the previous round but not what it points to,
            // so the outside folder survives. Only the link's parent is then rebuilt, which leaves
            // its name free.
            fs::remove_all(root());
            fs::create_directories(c.link.parent_path());
            fs::create_directory_symlink(outside(), c.link);
            waits.clear();

            const auto result = write(c.target, "x", seams(), parents);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, "IO_ERROR");
            // IO_ERROR covers other failures too, so the text is what proves that the link was the
            // reason.
            EXPECT_TRUE(result.error().message.starts_with("Refusing to write through a symbolic link: "))
                << result.error().message;
            EXPECT_TRUE(waits.empty());
            EXPECT_EQ(testing::names_in(outside()), std::vector<std::string>{"precious.txt"});
        }
    }
}

TEST_F(FileWriterBelowRoot, ALinkAtTheFileIsReplacedNotFollowed) {
    fs::create_symlink(outside() / "created.txt", root() / "AddOns/Mine/dangling.json");
    fs::create_symlink(outside() / "precious.txt", root() / "AddOns/Mine/pointing.json");
    for (const auto* name : {"dangling.json", "pointing.json"}) {
        SCOPED_TRACE(name);
        // One link points to a file that does not exist and the other to a real one. Following the
        // first would create a file outside, and following the second would overwrite one.
        ASSERT_TRUE(write(root() / "AddOns/Mine" / name, "mine", seams()));
        // symlink_status looks at the entry itself; a plain status call would also report a
        // regular file for a link that points to one.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root() / "AddOns/Mine" / name)));
        EXPECT_EQ(testing::read_file(root() / "AddOns/Mine" / name), "mine");
    }
    EXPECT_EQ(testing::names_in(outside()), std::vector<std::string>{"precious.txt"});
    EXPECT_EQ(testing::read_file(outside() / "precious.txt"), "precious");
}

TEST_F(FileWriterBelowRoot, WithoutCreateParentsAMissingFolderFailsAndNothingIsMade) {
    const auto target = root() / "AddOns/Gone/Gone.kestrova";
    // The missing folder is reported at once as NOT_FOUND, where the same error with parents
    // allowed leads to a wait and a new attempt.
    const auto missing = write(target, "x", seams(), CreateParents::No);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "NOT_FOUND");
    EXPECT_FALSE(fs::exists(root() / "AddOns/Gone"));
    EXPECT_TRUE(waits.empty());

    // A folder that vanishes between attempts is not made again either.
    ScriptedWrites vanished({os(std::errc::no_such_file_or_directory)});
    const auto gone = write(target, "x", vanished.seams(), CreateParents::No);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, "NOT_FOUND");
    // The write was tried once and its error ended the call, with no wait and no folder made.
    EXPECT_EQ(vanished.calls, 1u);
    EXPECT_TRUE(vanished.waits.empty());
    EXPECT_FALSE(fs::exists(root() / "AddOns/Gone"));

    ASSERT_TRUE(write(root() / "AddOns/Mine/Mine.kestrova", "kept", seams(), CreateParents::No));
    EXPECT_EQ(testing::read_file(root() / "AddOns/Mine/Mine.kestrova"), "kept");
    // The finished file stands alone, so nothing temporary was left beside it.
    EXPECT_EQ(testing::names_in(root() / "AddOns/Mine"), std::vector<std::string>{"Mine.kestrova"});
}

}  // namespace
}  // namespace kestrova
