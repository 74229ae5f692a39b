# The page's own checks: the TypeScript type check and the Vitest suite.
# Both need ui/node_modules (npm ci in ui/) and ui/src/generated/buildSettings.ts (written at configure time).
find_program(KESTROVA_NPM npm REQUIRED)
set(KESTROVA_UI_DIR ${CMAKE_SOURCE_DIR}/ui)

add_test(NAME ui_typecheck COMMAND ${KESTROVA_NPM} run typecheck --prefix ${KESTROVA_UI_DIR})
add_test(NAME ui_vitest COMMAND ${KESTROVA_NPM} run test --prefix ${KESTROVA_UI_DIR})
set_tests_properties(ui_typecheck ui_vitest PROPERTIES TIMEOUT 600 ENVIRONMENT "CI=1")

# The page in the real program (tests/e2e/ui_*), beside the shell's own end-to-end suite. Added at the
# end of this folder's configuration, once the end-to-end support library exists.
set(KESTROVA_UI_E2E_DIR ${CMAKE_CURRENT_LIST_DIR}/e2e)
function(kestrova_add_ui_e2e)
  if(NOT TARGET kestrova_e2e_support OR NOT KESTROVA_XVFB_RUN OR NOT EXISTS ${KESTROVA_UI_E2E_DIR}/ui_page_e2e.cpp)
    return()
  endif()
  find_package(X11 REQUIRED)
  find_package(ZLIB REQUIRED)
  add_executable(kestrova_ui_e2e_tests ${KESTROVA_UI_E2E_DIR}/ui_page_e2e.cpp ${KESTROVA_UI_E2E_DIR}/ui_screenshot.cpp
                 ${KESTROVA_UI_E2E_DIR}/page_helpers.cpp)
  target_include_directories(kestrova_ui_e2e_tests PRIVATE ${KESTROVA_UI_E2E_DIR} ${KESTROVA_GENERATED_DIR})
  target_link_libraries(kestrova_ui_e2e_tests PRIVATE kestrova_e2e_support kestrova_fake_backend_lib GTest::gtest
                        GTest::gtest_main X11::X11 ZLIB::ZLIB)
  target_compile_definitions(kestrova_ui_e2e_tests PRIVATE
                             KESTROVA_MAKE_GAME_FOLDER="${CMAKE_SOURCE_DIR}/tests/support/make_game_folder.sh")
  add_dependencies(kestrova_ui_e2e_tests kestrova)
  add_test(NAME e2e_ui_page
           COMMAND ${KESTROVA_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:kestrova_ui_e2e_tests>)
  set_tests_properties(e2e_ui_page PROPERTIES
    ENVIRONMENT "KESTROVA_APP_BINARY=$<TARGET_FILE:kestrova>;KESTROVA_E2E_ARTIFACTS=${CMAKE_SOURCE_DIR}/tests/e2e/artifacts"
    TIMEOUT 300
    LABELS e2e)

  # The user's flows against the fake backend (tests/support/fake_backend).
  find_library(KESTROVA_XTST Xtst REQUIRED)
  add_executable(kestrova_ui_flow_tests ${KESTROVA_UI_E2E_DIR}/ui_flows_e2e.cpp ${KESTROVA_UI_E2E_DIR}/page_helpers.cpp
                 ${KESTROVA_UI_E2E_DIR}/fake_backend_checks.cpp
                 ${KESTROVA_UI_E2E_DIR}/ui_screenshot.cpp ${KESTROVA_UI_E2E_DIR}/support/x_input.cpp)
  target_include_directories(kestrova_ui_flow_tests PRIVATE ${KESTROVA_UI_E2E_DIR} ${KESTROVA_GENERATED_DIR})
  target_link_libraries(kestrova_ui_flow_tests PRIVATE kestrova_e2e_support kestrova_fake_backend_lib GTest::gtest
                        GTest::gtest_main X11::X11 ${KESTROVA_XTST} ZLIB::ZLIB)
  target_compile_definitions(kestrova_ui_flow_tests PRIVATE
                             KESTROVA_MAKE_GAME_FOLDER="${CMAKE_SOURCE_DIR}/tests/support/make_game_folder.sh")
  add_dependencies(kestrova_ui_flow_tests kestrova)
  # A private session bus with an unlocked throw-away keyring: the sign-in token goes to the Secret
  # Service as on a desktop, and nothing waits for a keyring prompt that no one can answer.
  add_test(NAME e2e_ui_flows
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-secret-service.sh ${KESTROVA_XVFB_RUN} -a -s "-screen 0 1920x1080x24"
                   $<TARGET_FILE:kestrova_ui_flow_tests>)
  set_tests_properties(e2e_ui_flows PROPERTIES
    ENVIRONMENT "KESTROVA_APP_BINARY=$<TARGET_FILE:kestrova>;KESTROVA_E2E_ARTIFACTS=${CMAKE_SOURCE_DIR}/tests/e2e/artifacts"
    TIMEOUT 600
    LABELS e2e)
  include(${KESTROVA_UI_E2E_DIR}/addons_flows.cmake)
  include(${KESTROVA_UI_E2E_DIR}/launch_flows.cmake)
endfunction()
cmake_language(DEFER CALL kestrova_add_ui_e2e)
