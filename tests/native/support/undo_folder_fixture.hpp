#pragma once
// A game folder with an AddOns folder and its undo root, a fixed clock and no real waits: the
// ground the undo staging and placement tests stand on.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/safe_delete.hpp"
#include "services/addons/undo_staging.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {

class UndoFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(addons());
        std::filesystem::create_directories(dir / "games/wow/Data");
        std::filesystem::create_directories(dir / "xdg");
    }
    void TearDown() override { TrashReaper::global().wait_idle(); }

    std::filesystem::path addons() const { return dir / "games/wow/Interface/AddOns"; }
    std::filesystem::path undo_root() const { return dir / "games/wow/Interface/.kestrova-undo"; }
    std::string addons_text() const { return addons().string(); }
    // Batches in the undo root; trash items of finished deletions do not count.
    std::vector<std::string> batches() {
        TrashReaper::global().wait_idle();
        return names_in(undo_root());
    }

    UndoSeams seams() {
        UndoSeams s;
        s.now_millis = [this] { return now; };
        s.sleep = [](std::chrono::milliseconds) {};
        return s;
    }

    TempDir dir;
    ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    std::uint64_t now = 1'700'000'000'000;
};

}  // namespace kestrova::testing
