# The loopback HTTPS server of the tests (cpp-httplib with OpenSSL).
pkg_check_modules(KESTROVA_BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
target_link_libraries(http_bench PRIVATE PkgConfig::KESTROVA_BENCH_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
