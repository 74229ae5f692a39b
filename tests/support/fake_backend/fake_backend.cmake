# The fake of the service's backend: a library for the end-to-end tests and a stand-alone server
# for `make demo`. Its records come from tests/fixtures/backend.
set(KESTROVA_FAKE_BACKEND_DIR ${CMAKE_CURRENT_LIST_DIR})
pkg_check_modules(KESTROVA_FAKE_BACKEND_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
add_library(kestrova_fake_backend_lib STATIC
            ${KESTROVA_FAKE_BACKEND_DIR}/fake_backend.cpp ${KESTROVA_FAKE_BACKEND_DIR}/backend_data.cpp
            ${KESTROVA_FAKE_BACKEND_DIR}/app_routes.cpp ${KESTROVA_FAKE_BACKEND_DIR}/auth_routes.cpp
            ${KESTROVA_FAKE_BACKEND_DIR}/catalogue_routes.cpp
            ${KESTROVA_FAKE_BACKEND_DIR}/addon_site_routes.cpp ${KESTROVA_FAKE_BACKEND_DIR}/news_routes.cpp
            ${KESTROVA_FAKE_BACKEND_DIR}/curseforge_routes.cpp ${KESTROVA_FAKE_BACKEND_DIR}/client_mods_routes.cpp
            ${KESTROVA_FAKE_BACKEND_DIR}/paging.cpp)
target_include_directories(kestrova_fake_backend_lib PUBLIC ${KESTROVA_FAKE_BACKEND_DIR}
                           ${CMAKE_SOURCE_DIR}/tests/native)
target_link_libraries(kestrova_fake_backend_lib PUBLIC kestrova_core PkgConfig::KESTROVA_FAKE_BACKEND_HTTPLIB
                      OpenSSL::SSL OpenSSL::Crypto)
target_compile_definitions(kestrova_fake_backend_lib PUBLIC
                           KESTROVA_BACKEND_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/backend")

add_executable(kestrova_fake_backend ${KESTROVA_FAKE_BACKEND_DIR}/main.cpp)
target_link_libraries(kestrova_fake_backend PRIVATE kestrova_fake_backend_lib)
