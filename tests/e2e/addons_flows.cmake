# The addon pages' flows against the fake backend, and the checks of the fake's addon-site routes.
# Included by kestrova_add_ui_e2e (tests/ui_tests.cmake) once the end-to-end support exists.
add_executable(kestrova_addons_flow_tests ${KESTROVA_UI_E2E_DIR}/addons_flows_e2e.cpp
               ${KESTROVA_UI_E2E_DIR}/addon_download_progress_e2e.cpp
               ${KESTROVA_UI_E2E_DIR}/addon_site_checks.cpp ${KESTROVA_UI_E2E_DIR}/addon_flow_helpers.cpp
               ${KESTROVA_UI_E2E_DIR}/page_helpers.cpp ${KESTROVA_UI_E2E_DIR}/ui_screenshot.cpp)
target_include_directories(kestrova_addons_flow_tests PRIVATE ${KESTROVA_UI_E2E_DIR} ${KESTROVA_GENERATED_DIR})
target_link_libraries(kestrova_addons_flow_tests PRIVATE kestrova_e2e_support kestrova_fake_backend_lib GTest::gtest
                      GTest::gtest_main X11::X11 ZLIB::ZLIB)
target_compile_definitions(kestrova_addons_flow_tests PRIVATE
                           KESTROVA_MAKE_GAME_FOLDER="${CMAKE_SOURCE_DIR}/tests/support/make_game_folder.sh")
add_dependencies(kestrova_addons_flow_tests kestrova)
add_test(NAME e2e_addons_flows
         COMMAND ${KESTROVA_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:kestrova_addons_flow_tests>)
set_tests_properties(e2e_addons_flows PROPERTIES
  ENVIRONMENT "KESTROVA_APP_BINARY=$<TARGET_FILE:kestrova>;KESTROVA_E2E_ARTIFACTS=${CMAKE_SOURCE_DIR}/tests/e2e/artifacts"
  TIMEOUT 300
  LABELS e2e)
