# Test-only dependencies: cpp-httplib (with OpenSSL) for the in-process HTTPS fakes.
pkg_check_modules(KESTROVA_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
target_link_libraries(kestrova_native_tests PRIVATE PkgConfig::KESTROVA_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
