/*
 * Drives the X server directly with synthetic keys and pointer events, for native dialogs and
 * popups that WebDriver cannot reach. Each public function opens its own display connection and
 * closes it on return. No window manager is assumed, so windows are direct children of the root,
 * the last one listed is the topmost, and focus has to be set by hand before keys are sent. Both
 * dialog functions share one routine, which recognises a dialog by the number of windows rising
 * above the count the caller took beforehand.
 */
#include "x_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace kestrova::e2e {
namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// A window can go between listing and asking about it (a dialog closing); Xlib's default handler
// would end the test process for that BadWindow. The failed call's status already says enough.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

DisplayPtr open_display() {
    // The handler applies to the whole process, not to this connection. When no display can be
    // opened the pointer is null, XCloseDisplay is not called, and callers have to test for it.
    XSetErrorHandler(ignore_x_error);
    return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay);
}

// Mapped top-level windows, bottom to top (the stacking order without a window manager).
std::vector<Window> mapped_windows(Display* display) {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> mapped;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0) return mapped;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // A zero status means the window has gone. Both sides must exceed 50 pixels: a window of
        // 50 x 400 is left out, one of 51 x 51 counts.
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            attributes.c_class == InputOutput && attributes.width > 50 && attributes.height > 50) {
            mapped.push_back(children[i]);
        }
    }
    if (children != nullptr) XFree(children);
    return mapped;
}

// Modifiers go down before the key and come up after it, in reverse order, so none stays held for
// the next key. A keysym only selects the physical key: 'a' and 'A' share one, and the shift flag
// decides which of them is typed.
void press(Display* display, KeySym symbol, bool shift = false, bool control = false) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode control_code = XKeysymToKeycode(display, XK_Control_L);
    if (control) XTestFakeKeyEvent(display, control_code, True, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
    if (control) XTestFakeKeyEvent(display, control_code, False, CurrentTime);
    // Sends the queued events and waits until the server has processed them; False keeps events
    // already received in the queue.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

// Types printable ASCII; the shifted symbols are those of a US layout (Xvfb's default).
void type_text(Display* display, const std::string& text) {
    static const std::string kShifted = "~!@#$%^&*()_+{}|:\"<>?";
    for (const char c : text) {
        const bool shift = (c >= 'A' && c <= 'Z') || kShifted.find(c) != std::string::npos;
        const char name[2] = {c, '\0'};
        // Letters and digits are their own keysym names, but punctuation goes by words and needs
        // the table. For "/a_B", '/' is looked up as slash, 'a' is found directly, '_' becomes
        // underscore with shift, and 'B' is found directly with shift.
        KeySym symbol = XStringToKeysym(name);
        if (symbol == NoSymbol) {
            static const std::string kNames[][2] = {{"/", "slash"},  {".", "period"},     {"-", "minus"},
                                                    {"_", "underscore"}, {" ", "space"}, {"~", "asciitilde"}};
            for (const auto& [ch, keysym] : kNames) {
                if (ch[0] == c) symbol = XStringToKeysym(keysym.c_str());
            }
        }
        press(display, symbol, shift);
    }
}

std::string enter_path_in_dialog(int known_windows, const std::filesystem::path& file,
                                 std::chrono::milliseconds timeout, bool replace_proposed_name);

}  // namespace

// Take this count before triggering a dialog and pass it on as known_windows. Without a display
// the answer is 0, the same as for no windows.
int mapped_top_level_windows() {
    auto display = open_display();
    return display ? static_cast<int>(mapped_windows(display.get()).size()) : 0;
}

// Counts windows that bypass the window manager, as menus and tooltips do. There is no size limit
// here, so a 30 x 200 menu counts although mapped_top_level_windows leaves it out.
int mapped_popup_windows() {
    auto display = open_display();
    if (!display) return 0;
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int popups = 0;
    if (XQueryTree(display.get(), DefaultRootWindow(display.get()), &root_return, &parent, &children, &count) == 0) return 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display.get(), children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            attributes.override_redirect) {
            ++popups;
        }
    }
    if (children != nullptr) XFree(children);
    return popups;
}

bool move_pointer(int x, int y) {
    auto display = open_display();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display.get(), &event, &error, &major, &minor)) return false;
    // Screen -1 means the one the pointer is on; x and y are absolute positions on its root
    // window, not relative to the program's window.
    XTestFakeMotionEvent(display.get(), -1, x, y, CurrentTime);
    XSync(display.get(), False);
    return true;
}

// True means the events were sent, not that anything reacted to them. The pointer is moved first,
// so the button goes down and up at the new place.
bool click_pointer(int x, int y, unsigned int button) {
    auto display = open_display();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display.get(), &event, &error, &major, &minor)) return false;
    XTestFakeMotionEvent(display.get(), -1, x, y, CurrentTime);
    XSync(display.get(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(display.get(), button, True, CurrentTime);
    XSync(display.get(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(display.get(), button, False, CurrentTime);
    XSync(display.get(), False);
    return true;
}

// Takes a keysym name such as Return or slash, not a character. Sends nothing and answers false
// for an unknown name or when no window passes the size limit of mapped_windows. "A" without shift
// types a small a.
bool press_key(const std::string& keysym, bool shift) {
    auto display = open_display();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display.get(), &event, &error, &major, &minor)) return false;
    const KeySym symbol = XStringToKeysym(keysym.c_str());
    const auto windows = mapped_windows(display.get());
    if (symbol == NoSymbol || windows.empty()) return false;
    // Without a window manager nobody hands the window the focus; the key would go nowhere.
    XSetInputFocus(display.get(), windows.back(), RevertToParent, CurrentTime);
    XSync(display.get(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    press(display.get(), symbol, shift);
    return true;
}

std::string choose_file_in_dialog(int known_windows, const std::filesystem::path& file,
                                  std::chrono::milliseconds timeout) {
    return enter_path_in_dialog(known_windows, file, timeout, false);
}

// Differs from choosing a file only in that the first attempt also selects the field's content, so
// that the typed path replaces the proposed name.
std::string save_file_in_dialog(int known_windows, const std::filesystem::path& file,
                                std::chrono::milliseconds timeout) {
    return enter_path_in_dialog(known_windows, file, timeout, true);
}

namespace {

// Answers an empty string once the dialog has closed, otherwise the reason for the failure.
// Success says nothing about what the program did with the path.
std::string enter_path_in_dialog(int known_windows, const std::filesystem::path& file,
                                 std::chrono::milliseconds timeout, bool replace_proposed_name) {
    auto display = open_display();
    if (!display) return "no X display";
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor)) return "no XTEST extension";

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<Window> windows;
    // With known_windows at 1, this waits until 2 windows are mapped. The list from the last pass
    // is kept, and its topmost window is taken as the dialog in every attempt.
    while ((windows = mapped_windows(display.get())).size() <= static_cast<std::size_t>(known_windows)) {
        if (std::chrono::steady_clock::now() > deadline) return "no dialog window appeared";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Judged by the count alone, so no other window that counts may open or close while the path
    // is entered.
    const auto dialog_open = [&] { return mapped_windows(display.get()).size() > static_cast<std::size_t>(known_windows); };
    const auto closed_within = [&](std::chrono::milliseconds wait) {
        // The overall deadline cuts the wait short. An attempt takes about 6.6 seconds plus at
        // least 15 ms per key, so with a timeout of 10 seconds the second attempt gets only what
        // remains, and a third does not start.
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + wait);
        while (dialog_open()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    };
    // Let the dialog finish its first layout before it takes keys.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A loaded machine can drop the keys of a dialog still settling (no window manager gives it the
    // focus); the whole entry is typed again while the dialog stays open. Each attempt waits long
    // enough that keys merely late are handled before the next one is sent.
    for (int attempt = 0; attempt < 3 && std::chrono::steady_clock::now() < deadline; ++attempt) {
        // The dialog may have closed just after the previous wait ran out; typing on would send
        // the path to a window that is gone.
        if (!dialog_open()) return {};
        XRaiseWindow(display.get(), windows.back());
        XSetInputFocus(display.get(), windows.back(), RevertToParent, CurrentTime);
        XSync(display.get(), False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        // Ctrl+L makes a GTK file chooser accept a typed location.
        press(display.get(), XK_l, false, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The path replaces whatever the field holds: a save dialog's proposed name, an earlier attempt.
        if (replace_proposed_name || attempt > 0) press(display.get(), XK_a, false, true);
        type_text(display.get(), file.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        press(display.get(), XK_Return);
        if (closed_within(std::chrono::seconds(6))) return {};
    }
    // A wait of 0 still checks the windows once, so a dialog that closed at the last moment counts
    // as success.
    return closed_within(std::chrono::milliseconds(0)) ? std::string{} : "the dialog did not close";
}

}  // namespace
}  // namespace kestrova::e2e
