# The page's own checks: the TypeScript type check and the Vitest suite.
# Both need ui/node_modules (npm ci in ui/) and ui/src/generated/buildSettings.ts (written at configure time).
find_program(KESTROVA_NPM npm REQUIRED)
set(KESTROVA_UI_DIR ${CMAKE_SOURCE_DIR}/ui)

add_test(NAME ui_typecheck COMMAND ${KESTROVA_NPM} run typecheck --prefix ${KESTROVA_UI_DIR})
add_test(NAME ui_vitest COMMAND ${KESTROVA_NPM} run test --prefix ${KESTROVA_UI_DIR})
set_tests_properties(ui_typecheck ui_vitest PROPERTIES TIMEOUT 600 ENVIRONMENT "CI=1")
