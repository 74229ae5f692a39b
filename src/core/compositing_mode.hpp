#pragma once

namespace kestrova {

// WebKit reads this when it starts its web process. Accelerated compositing costs memory and start-up
// time under software rendering and is the usual cause of blank windows on some GPU drivers, so the
// program runs without it unless the user's environment already says otherwise.
inline constexpr const char* kDisableCompositingVariable = "WEBKIT_DISABLE_COMPOSITING_MODE";

// Sets the variable to "1" unless the environment already holds it. Call before GTK starts.
void default_to_no_compositing();

// Whether the user turned compositing back on: the variable set to "0". Reads the environment.
bool compositing_requested();

}  // namespace kestrova
