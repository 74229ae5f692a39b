# End-to-end tests: the real program under Xvfb, driven by WebKitWebDriver.
file(GLOB KESTROVA_E2E_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_library(kestrova_e2e_support STATIC
            ${CMAKE_CURRENT_LIST_DIR}/support/webdriver_client.cpp ${CMAKE_CURRENT_LIST_DIR}/support/app_session.cpp)
target_include_directories(kestrova_e2e_support PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/support
                           ${CMAKE_CURRENT_SOURCE_DIR}/native)
pkg_check_modules(KESTROVA_E2E_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(kestrova_e2e_support PUBLIC nlohmann_json::nlohmann_json Threads::Threads
                      PkgConfig::KESTROVA_E2E_HTTPLIB)

add_executable(kestrova_e2e_tests ${KESTROVA_E2E_SOURCES})
target_link_libraries(kestrova_e2e_tests PRIVATE kestrova_e2e_support GTest::gtest GTest::gtest_main)
add_dependencies(kestrova_e2e_tests kestrova)

find_program(KESTROVA_XVFB_RUN xvfb-run)
if(KESTROVA_XVFB_RUN)
  add_test(NAME e2e_smoke
           COMMAND ${KESTROVA_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:kestrova_e2e_tests>)
  set_tests_properties(e2e_smoke PROPERTIES
    ENVIRONMENT "KESTROVA_APP_BINARY=$<TARGET_FILE:kestrova>"
    TIMEOUT 900
    LABELS e2e)
endif()
