# The first start, settings, setup backup and news flows (tests/e2e/settings_news_flows_e2e.cpp) and
# the checks of the fake backend's news routes, in the real program against the fake backend.
set(KESTROVA_SETTINGS_NEWS_E2E_DIR ${CMAKE_CURRENT_LIST_DIR})
function(kestrova_add_settings_news_e2e)
  if(NOT TARGET kestrova_e2e_support OR NOT TARGET kestrova_fake_backend_lib OR NOT KESTROVA_XVFB_RUN)
    return()
  endif()
  find_package(X11 REQUIRED)
  find_package(ZLIB REQUIRED)
  find_library(KESTROVA_XTST Xtst REQUIRED)
  set(dir ${KESTROVA_SETTINGS_NEWS_E2E_DIR})
  add_executable(kestrova_settings_news_tests ${dir}/settings_news_flows_e2e.cpp ${dir}/news_backend_checks.cpp
                 ${dir}/page_helpers.cpp ${dir}/ui_screenshot.cpp ${dir}/support/x_input.cpp)
  target_include_directories(kestrova_settings_news_tests PRIVATE ${dir} ${KESTROVA_GENERATED_DIR})
  target_link_libraries(kestrova_settings_news_tests PRIVATE kestrova_e2e_support kestrova_fake_backend_lib
                        GTest::gtest GTest::gtest_main X11::X11 ${KESTROVA_XTST} ZLIB::ZLIB)
  target_compile_definitions(kestrova_settings_news_tests PRIVATE
                             KESTROVA_MAKE_GAME_FOLDER="${CMAKE_SOURCE_DIR}/tests/support/make_game_folder.sh")
  add_dependencies(kestrova_settings_news_tests kestrova)
  add_test(NAME e2e_settings_news_flows
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-secret-service.sh ${KESTROVA_XVFB_RUN} -a -s "-screen 0 1920x1080x24"
                   $<TARGET_FILE:kestrova_settings_news_tests>)
  set_tests_properties(e2e_settings_news_flows PROPERTIES
    ENVIRONMENT "KESTROVA_APP_BINARY=$<TARGET_FILE:kestrova>;KESTROVA_E2E_ARTIFACTS=${CMAKE_SOURCE_DIR}/tests/e2e/artifacts"
    TIMEOUT 300
    LABELS e2e)
endfunction()
cmake_language(DEFER CALL kestrova_add_settings_news_e2e)
