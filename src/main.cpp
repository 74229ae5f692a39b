/*
 * Calls default_to_no_compositing before run, whose result becomes the exit status.
 */
#include "app/run.hpp"
#include "core/compositing_mode.hpp"

int main(int argc, char** argv) {
    kestrova::default_to_no_compositing();
    return kestrova::run(argc, argv);
}
