include(${CMAKE_CURRENT_LIST_DIR}/drive_app.cmake)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kestrova_bench_drive_app addon_install_bench)
