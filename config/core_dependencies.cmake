# Libraries kestrova_core links; each area appends its own lines.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(kestrova_core PUBLIC PkgConfig::SODIUM)
