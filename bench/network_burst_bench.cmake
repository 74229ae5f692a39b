# The hosts' HTTPS server (cpp-httplib with OpenSSL), run in a child process.
pkg_check_modules(KESTROVA_BENCH_BURST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
target_link_libraries(network_burst_bench PRIVATE PkgConfig::KESTROVA_BENCH_BURST_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
