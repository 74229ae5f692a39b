#pragma once

#include <nlohmann/json.hpp>

namespace kestrova {
// Objects keep their members in insertion order: answers are written in the order their records
// list them, and page arguments are read as sent.
using json = nlohmann::ordered_json;
}  // namespace kestrova
