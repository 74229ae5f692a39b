/*
 * Sets and reads one environment variable of this process; a value already present is kept, even
 * an empty one.
 */
#include "core/compositing_mode.hpp"

#include <cstdlib>
#include <cstring>

namespace kestrova {

void default_to_no_compositing() {
    ::setenv(kDisableCompositingVariable, "1", 0);
}

bool compositing_requested() {
    const char* value = std::getenv(kDisableCompositingVariable);
    return value != nullptr && std::strcmp(value, "0") == 0;
}

}  // namespace kestrova
