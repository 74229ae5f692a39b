include(${CMAKE_CURRENT_LIST_DIR}/drive_app.cmake)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kestrova_bench_drive_app descriptor_budget_bench)
find_package(OpenSSL REQUIRED)
target_link_libraries(descriptor_budget_bench PRIVATE OpenSSL::SSL OpenSSL::Crypto)
