# One end-to-end suite: a GoogleTest program of the given sources (with the page helpers and the
# screenshot taker) against the real binary under Xvfb, labelled e2e so the suites take the window
# one at a time. XTST links the XTest input helper; SECRET_SERVICE runs it with a private session bus
# and keyring.
include_guard(GLOBAL)
set(KESTROVA_E2E_DIR ${CMAKE_CURRENT_LIST_DIR})

function(kestrova_add_e2e_suite test_name target)
  cmake_parse_arguments(PARSE_ARGV 2 arg "XTST;SECRET_SERVICE" "TIMEOUT" "SOURCES;DEFINES;DEPENDS")
  find_package(X11 REQUIRED)
  find_package(ZLIB REQUIRED)
  set(dir ${KESTROVA_E2E_DIR})
  list(TRANSFORM arg_SOURCES PREPEND ${dir}/)
  set(sources ${arg_SOURCES} ${dir}/page_helpers.cpp ${dir}/ui_screenshot.cpp)
  set(libs kestrova_e2e_support kestrova_fake_backend_lib GTest::gtest GTest::gtest_main X11::X11 ZLIB::ZLIB)
  if(arg_XTST)
    find_library(KESTROVA_XTST Xtst REQUIRED)
    list(APPEND sources ${dir}/support/x_input.cpp)
    list(APPEND libs ${KESTROVA_XTST})
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${dir} ${KESTROVA_GENERATED_DIR})
  target_link_libraries(${target} PRIVATE ${libs})
  target_compile_definitions(${target} PRIVATE
                             KESTROVA_MAKE_GAME_FOLDER="${CMAKE_SOURCE_DIR}/tests/support/make_game_folder.sh"
                             ${arg_DEFINES})
  add_dependencies(${target} kestrova ${arg_DEPENDS})
  set(command ${KESTROVA_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:${target}>)
  if(arg_SECRET_SERVICE)
    list(PREPEND command ${CMAKE_SOURCE_DIR}/scripts/with-secret-service.sh)
  endif()
  # A bound for a suite that hangs, not a timing goal: a machine busy with other work runs a suite
  # several times slower than an idle one.
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 1200)
  endif()
  add_test(NAME ${test_name} COMMAND ${command})
  set_tests_properties(${test_name} PROPERTIES
    ENVIRONMENT "KESTROVA_APP_BINARY=$<TARGET_FILE:kestrova>;KESTROVA_E2E_ARTIFACTS=${CMAKE_SOURCE_DIR}/tests/e2e/artifacts"
    TIMEOUT ${arg_TIMEOUT}
    LABELS e2e)
endfunction()
