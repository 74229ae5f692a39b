# Link dependencies of kestrova_core beyond the C++ standard library and nlohmann-json.
pkg_check_modules(KESTROVA_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(kestrova_core PUBLIC PkgConfig::KESTROVA_CURL)
include(${CMAKE_CURRENT_LIST_DIR}/app_configuration.cmake OPTIONAL)
# libsodium: minisign verification of update packages.
pkg_check_modules(KESTROVA_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(kestrova_core PUBLIC PkgConfig::KESTROVA_SODIUM)
# libzip: archive reading and writing (only src/core/zip_archive.* includes <zip.h>).
pkg_check_modules(KESTROVA_ZIP REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(kestrova_core PUBLIC PkgConfig::KESTROVA_ZIP)
# libsecret: the sign-in token in the desktop's Secret Service.
pkg_check_modules(KESTROVA_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(kestrova_core PUBLIC PkgConfig::KESTROVA_SECRET)
