# Benchmarks that drive the real program against the fake backend, like the addon flows: they link
# the end-to-end support, which exists only once tests/ is configured, hence the deferred call at
# the end of the top-level configuration. Without it they build as stubs that say so.
function(kestrova_bench_drive_app target)
  if(NOT TARGET kestrova OR NOT TARGET kestrova_e2e_support OR NOT TARGET kestrova_fake_backend_lib)
    target_compile_definitions(${target} PRIVATE KESTROVA_NO_APP=1)
    return()
  endif()
  find_package(X11 REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(GTest REQUIRED)
  set(e2e ${CMAKE_SOURCE_DIR}/tests/e2e)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/bench/app_bench_support.cpp ${e2e}/addon_flow_helpers.cpp
                                   ${e2e}/page_helpers.cpp ${e2e}/ui_screenshot.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/bench ${e2e} ${KESTROVA_GENERATED_DIR})
  target_link_libraries(${target} PRIVATE kestrova_e2e_support kestrova_fake_backend_lib GTest::gtest X11::X11
                        ZLIB::ZLIB)
  target_compile_definitions(${target} PRIVATE KESTROVA_APP_PATH="$<TARGET_FILE:kestrova>"
                             KESTROVA_MAKE_GAME_FOLDER="${CMAKE_SOURCE_DIR}/tests/support/make_game_folder.sh")
  add_dependencies(${target} kestrova)
endfunction()
