# The application configuration's build settings (updater feed and key) and the libraries behind the
# embedded page (Brotli decoding, hashes and random nonces).
set(KESTROVA_UPDATE_ENDPOINT "https://${KESTROVA_SITE_HOST}/desktop/latest.json" CACHE STRING
    "Update manifest URL")
# A public key, but still a setting of the build: base64 of a minisign public-key file.
set(KESTROVA_UPDATER_PUBKEY "" CACHE STRING "Updater public key (base64 of a minisign public-key file)")
configure_file(${CMAKE_CURRENT_LIST_DIR}/app_configuration_settings.hpp.in
               ${KESTROVA_GENERATED_DIR}/kestrova/app_configuration_settings.hpp @ONLY)

# libsodium (hashes, random nonces and keys) is linked by core_dependencies.cmake.
pkg_check_modules(KESTROVA_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(kestrova_core PUBLIC PkgConfig::KESTROVA_BROTLIDEC)
