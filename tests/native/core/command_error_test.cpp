/*
 * Checks how command errors are built from system error codes or cause chains, and how they turn
 * into JSON and display text. The JSON is compared as a string, so member order and omitted
 * members count as part of the format.
 */
#include "core/command_error.hpp"

#include <cerrno>
#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(CommandError, PlainRecordHasOnlyCodeAndMessage) {
    const json out = command_error_to_json(command_error_new("IO_ERROR", "boom"));
    EXPECT_EQ(out.dump(), R"({"code":"IO_ERROR","message":"boom"})");
}

// Members are sorted by name in byte order, whatever order they were set in: blockerType, code,
// message, path.
TEST(CommandError, BlockedDeletionHasFourMembersInByteOrder) {
    CommandError error = command_error_new("ELOCKED", "in use");
    error.path = "/games/wow/Interface/AddOns/Foo";
    error = with_blocker_type(error, "locked");
    EXPECT_EQ(command_error_to_json(error).dump(),
              R"({"blockerType":"locked","code":"ELOCKED","message":"in use","path":"/games/wow/Interface/AddOns/Foo"})");
}

TEST(CommandError, WithBlockerTypeReplacesEarlierValue) {
    auto error = with_blocker_type(with_blocker_type(command_error_new("EPERM", "x"), "unknown"), "read-only");
    EXPECT_EQ(error.blocker_type, "read-only");
}

TEST(CommandError, DisplayIsMessageAlone) {
    EXPECT_EQ(command_error_display(command_error_new("NOT_FOUND", "No such file")), "No such file");
}

struct IoCase {
    int err;
    const char* code;
};

// Each IoCase runs as a test of its own, so one wrong mapping does not hide the others.
class CommandErrorFromIo : public ::testing::TestWithParam<IoCase> {};

TEST_P(CommandErrorFromIo, MapsKindAndKeepsSystemText) {
    const auto error = command_error_from_io(std::error_code(GetParam().err, std::generic_category()));
    EXPECT_EQ(error.code, GetParam().code);
    EXPECT_EQ(error.message, os_error_text(GetParam().err));
    // The number stays in the text because several codes share a kind: EACCES and EPERM both give
    // PERMISSION_DENIED.
    EXPECT_TRUE(error.message.ends_with(" (os error " + std::to_string(GetParam().err) + ")"));
}

// The lambda names each case by its number, such as errno2 for ENOENT; names within a suite must
// be unique, so an errno value can be listed only once.
INSTANTIATE_TEST_SUITE_P(Kinds, CommandErrorFromIo,
                         ::testing::Values(IoCase{ENOENT, "NOT_FOUND"}, IoCase{EACCES, "PERMISSION_DENIED"},
                                           IoCase{EPERM, "PERMISSION_DENIED"}, IoCase{EISDIR, "IO_ERROR"},
                                           IoCase{ENOSPC, "IO_ERROR"}),
                         [](const auto& param_info) { return "errno" + std::to_string(param_info.param.err); });

TEST(CommandError, OsErrorTextNamesTheCode) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(CommandError, ErrorChainAppendsOnlyNewCauses) {
    struct Case {
        std::string text;
        std::vector<std::string> causes;
        std::string expected;
    };
    // A cause is joined with ": " unless the text built so far already contains it. For "T" with
    // causes C and C, the first gives "T: C" and the second adds nothing. An empty cause is
    // skipped without leaving a stray separator.
    const std::vector<Case> cases = {
        {"request failed", {"connection refused"}, "request failed: connection refused"},
        {"request failed: connection refused", {"connection refused"}, "request failed: connection refused"},
        {"T", {"C", "C"}, "T: C"},
        {"T", {"", "D"}, "T: D"},
        {"T", {}, "T"},
    };
    for (const auto& c : cases) {
        const auto error = command_error_from_error_chain(c.text, c.causes);
        EXPECT_EQ(error.code, "IO_ERROR");
        EXPECT_EQ(error.message, c.expected) << c.text;
    }
}

}  // namespace
}  // namespace kestrova
