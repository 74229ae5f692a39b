# The fuzz build: clang 16 with libc++ 16 (GCC 12's libstdc++ <expected> needs a newer concepts level
# than clang 16 reports), coverage instrumentation for libFuzzer, AddressSanitizer and UBSan.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "KESTROVA_FUZZ needs clang 16 or newer (configure with -DCMAKE_CXX_COMPILER=clang++-16)")
endif()
if(KESTROVA_BUILD_APP OR KESTROVA_BUILD_TESTS OR KESTROVA_BUILD_BENCH)
  message(FATAL_ERROR "KESTROVA_FUZZ builds only the core and the fuzz targets: turn the app, tests and benchmarks off")
endif()
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-stdlib=libc++>
                    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-stdlib=libc++ -fsanitize=address,undefined)
