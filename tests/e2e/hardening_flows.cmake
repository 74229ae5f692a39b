# Outside input against the real window (bomb archives, the home folder, foreign pages), with the
# fake backend.
function(kestrova_add_hardening_flows)
  if(NOT TARGET kestrova_e2e_support OR NOT TARGET kestrova_fake_backend_lib OR NOT KESTROVA_XVFB_RUN)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  find_package(X11 REQUIRED)
  find_package(ZLIB REQUIRED)
  add_executable(kestrova_hardening_flow_tests ${dir}/hardening_flows_e2e.cpp ${dir}/page_helpers.cpp
                 ${dir}/ui_screenshot.cpp)
  target_include_directories(kestrova_hardening_flow_tests PRIVATE ${dir} ${KESTROVA_GENERATED_DIR})
  target_link_libraries(kestrova_hardening_flow_tests PRIVATE kestrova_e2e_support kestrova_fake_backend_lib
                        GTest::gtest GTest::gtest_main X11::X11 ZLIB::ZLIB)
  target_compile_definitions(kestrova_hardening_flow_tests PRIVATE
                             KESTROVA_MAKE_GAME_FOLDER="${CMAKE_SOURCE_DIR}/tests/support/make_game_folder.sh")
  add_dependencies(kestrova_hardening_flow_tests kestrova)
  add_test(NAME e2e_hardening_flows
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-secret-service.sh ${KESTROVA_XVFB_RUN} -a -s "-screen 0 1920x1080x24"
                   $<TARGET_FILE:kestrova_hardening_flow_tests>)
  set_tests_properties(e2e_hardening_flows PROPERTIES
    ENVIRONMENT "KESTROVA_APP_BINARY=$<TARGET_FILE:kestrova>;KESTROVA_E2E_ARTIFACTS=${CMAKE_SOURCE_DIR}/tests/e2e/artifacts"
    TIMEOUT 300
    LABELS e2e)
endfunction()
cmake_language(DEFER CALL kestrova_add_hardening_flows)
