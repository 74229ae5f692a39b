# The start-up benchmark drives the real program through WebKitWebDriver, like the end-to-end tests.
if(TARGET kestrova)
  pkg_check_modules(KESTROVA_BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_sources(startup_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e/support/webdriver_client.cpp
                                       ${CMAKE_SOURCE_DIR}/tests/e2e/support/app_session.cpp)
  target_include_directories(startup_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e ${CMAKE_SOURCE_DIR}/tests/e2e/support)
  target_link_libraries(startup_bench PRIVATE PkgConfig::KESTROVA_BENCH_HTTPLIB)
  target_compile_definitions(startup_bench PRIVATE KESTROVA_APP_PATH="$<TARGET_FILE:kestrova>")
  add_dependencies(startup_bench kestrova)
else()
  target_compile_definitions(startup_bench PRIVATE KESTROVA_NO_APP=1)
endif()
