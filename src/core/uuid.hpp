#pragma once

#include <string>

namespace kestrova {

// A random version-4 UUID in the hyphenated lower-case form (36 characters).
std::string random_uuid_v4();

}  // namespace kestrova
