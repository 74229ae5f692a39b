#pragma once
// Keyboard and pointer input through the XTEST extension, for the native dialogs of the program
// under test (GTK windows that WebDriver cannot reach) and for real hovering.

#include <chrono>
#include <filesystem>
#include <string>

namespace kestrova::e2e {

// Waits for a new top-level window above `known_windows` (the count of mapped top-level windows
// before the dialog was asked for), focuses it and picks `file` in it as a GTK file chooser does
// from its location field (Ctrl+L, the path, Enter), typing it again while the dialog stays open
// (a loaded machine can drop keys sent while the dialog settles). Answers an error text, empty on success.
std::string choose_file_in_dialog(int known_windows, const std::filesystem::path& file,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The same for a save dialog: the proposed file name is replaced by the whole path.
std::string save_file_in_dialog(int known_windows, const std::filesystem::path& file,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// How many top-level windows are mapped now.
int mapped_top_level_windows();

// How many mapped windows float above the others without the window manager (GTK tooltips, menus).
int mapped_popup_windows();

// Moves the real pointer to (x, y) on the screen; false without a display or XTEST.
bool move_pointer(int x, int y);

// Moves the real pointer to (x, y) and presses and releases `button` there (1 left, 3 right); false
// without a display or XTEST.
bool click_pointer(int x, int y, unsigned int button = 1);

// Gives the keyboard focus to the topmost top-level window and presses and releases the key named
// `keysym` there (an X keysym name: "Escape", "Return"), with Shift held when `shift`; false without
// a display or XTEST.
bool press_key(const std::string& keysym, bool shift = false);

}  // namespace kestrova::e2e
