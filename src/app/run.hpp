#pragma once

namespace kestrova {

// Assembles the shell, decides setup mode and runs the GUI loop. Returns the process exit status.
int run(int argc, char** argv);

}  // namespace kestrova
