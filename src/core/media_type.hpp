#pragma once

#include <string_view>

namespace kestrova {

// The media type of an embedded file: by its name's extension first, by its leading bytes when the
// name says nothing. Scripts are always text/javascript (module scripts need it).
std::string_view media_type_for(std::string_view path, std::string_view content);

}  // namespace kestrova
