# The .deb: CPack packs this build's install rules once (a fixture), then the package tests check it
# and install it into a scratch root through the updater. `make package` packs the release build with
# the same install rules; packing this build here avoids a second full build in `make test`.
get_filename_component(KESTROVA_CMAKE_BIN_DIR ${CMAKE_COMMAND} DIRECTORY)
set(KESTROVA_TEST_DEB_DIR ${CMAKE_BINARY_DIR}/package-test)
add_test(NAME package_deb_build
         COMMAND ${CMAKE_COMMAND} -DCPACK=${KESTROVA_CMAKE_BIN_DIR}/cpack -DCONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake
                 -DOUT=${KESTROVA_TEST_DEB_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/pack_deb.cmake)
set_tests_properties(package_deb_build PROPERTIES FIXTURES_SETUP deb_package TIMEOUT 300)

add_executable(kestrova_package_tests ${CMAKE_CURRENT_LIST_DIR}/deb_package_test.cpp)
target_include_directories(kestrova_package_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/native)
find_package(OpenSSL REQUIRED)
target_link_libraries(kestrova_package_tests PRIVATE kestrova_commands GTest::gtest GTest::gtest_main
                      PkgConfig::KESTROVA_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
add_test(NAME package_deb COMMAND kestrova_package_tests)
set_tests_properties(package_deb PROPERTIES
  FIXTURES_REQUIRED deb_package
  ENVIRONMENT "KESTROVA_TEST_DEB_DIR=${KESTROVA_TEST_DEB_DIR}"
  TIMEOUT 300)
