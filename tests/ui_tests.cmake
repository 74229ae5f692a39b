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
  kestrova_add_e2e_suite(e2e_ui_page kestrova_ui_e2e_tests SOURCES ui_page_e2e.cpp)
  # The user's flows against the fake backend (tests/support/fake_backend). A private session bus
  # with an unlocked throw-away keyring: the sign-in token goes to the Secret Service as on a
  # desktop, and nothing waits for a keyring prompt that no one can answer.
  kestrova_add_e2e_suite(e2e_ui_flows kestrova_ui_flow_tests XTST SECRET_SERVICE TIMEOUT 1800
    SOURCES ui_flows_e2e.cpp fake_backend_checks.cpp)
  include(${KESTROVA_UI_E2E_DIR}/addons_flows.cmake)
  include(${KESTROVA_UI_E2E_DIR}/outside_html.cmake)
  include(${KESTROVA_UI_E2E_DIR}/launch_flows.cmake)
endfunction()
cmake_language(DEFER CALL kestrova_add_ui_e2e)
