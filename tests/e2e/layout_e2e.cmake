# The layout of every page and dialog in the real window at 1280x720 and 1920x1080, in English and
# German (tests/e2e/layout_e2e.cpp); pictures go to tests/e2e/artifacts/layout.
function(kestrova_add_layout_e2e)
  if(NOT TARGET kestrova_e2e_support OR NOT TARGET kestrova_fake_backend_lib OR NOT KESTROVA_XVFB_RUN)
    return()
  endif()
  find_package(X11 REQUIRED)
  find_package(ZLIB REQUIRED)
  find_library(KESTROVA_XTST Xtst REQUIRED)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_executable(kestrova_layout_tests ${dir}/layout_e2e.cpp ${dir}/page_helpers.cpp ${dir}/ui_screenshot.cpp
                 ${dir}/support/x_input.cpp)
  target_include_directories(kestrova_layout_tests PRIVATE ${dir} ${KESTROVA_GENERATED_DIR})
  target_link_libraries(kestrova_layout_tests PRIVATE kestrova_e2e_support kestrova_fake_backend_lib
                        GTest::gtest GTest::gtest_main X11::X11 ${KESTROVA_XTST} ZLIB::ZLIB)
  target_compile_definitions(kestrova_layout_tests PRIVATE
                             KESTROVA_MAKE_GAME_FOLDER="${CMAKE_SOURCE_DIR}/tests/support/make_game_folder.sh")
  add_dependencies(kestrova_layout_tests kestrova)
  add_test(NAME e2e_layout
           COMMAND ${KESTROVA_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:kestrova_layout_tests>)
  set_tests_properties(e2e_layout PROPERTIES
    ENVIRONMENT "KESTROVA_APP_BINARY=$<TARGET_FILE:kestrova>;KESTROVA_E2E_ARTIFACTS=${CMAKE_SOURCE_DIR}/tests/e2e/artifacts"
    TIMEOUT 900
    LABELS e2e)
endfunction()
cmake_language(DEFER CALL kestrova_add_layout_e2e)
