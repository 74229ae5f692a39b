# The start-up benchmark drives the real program through WebKitWebDriver, like the end-to-end tests, and
# measures the floor beside it: WebKitGTK's own MiniBrowser (shipped with libwebkit2gtk-4.1-0) on a
# one-line page, sized like the program's window by a small GTK module.
if(TARGET kestrova)
  pkg_check_modules(KESTROVA_BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_program(KESTROVA_MINIBROWSER MiniBrowser REQUIRED NO_DEFAULT_PATH
               PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/webkit2gtk-4.1 /usr/libexec/webkit2gtk-4.1)
  pkg_check_modules(KESTROVA_BENCH_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  add_library(kestrova_floor_window MODULE ${CMAKE_CURRENT_LIST_DIR}/floor_window_module.cpp)
  target_link_libraries(kestrova_floor_window PRIVATE PkgConfig::KESTROVA_BENCH_GTK)

  target_sources(startup_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e/support/webdriver_client.cpp
                                       ${CMAKE_SOURCE_DIR}/tests/e2e/support/app_session.cpp)
  target_include_directories(startup_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e ${CMAKE_SOURCE_DIR}/tests/e2e/support)
  target_link_libraries(startup_bench PRIVATE PkgConfig::KESTROVA_BENCH_HTTPLIB)
  target_compile_definitions(startup_bench PRIVATE
    KESTROVA_APP_PATH="$<TARGET_FILE:kestrova>"
    KESTROVA_MINIBROWSER_PATH="${KESTROVA_MINIBROWSER}"
    KESTROVA_FLOOR_MODULE_PATH="$<TARGET_FILE:kestrova_floor_window>"
    KESTROVA_PAGE_DIST_DIR="$<IF:$<BOOL:${KESTROVA_UI_DIST}>,${KESTROVA_UI_DIST},${CMAKE_SOURCE_DIR}/ui/dist>")
  add_dependencies(startup_bench kestrova kestrova_floor_window)
else()
  target_compile_definitions(startup_bench PRIVATE KESTROVA_NO_APP=1)
endif()
