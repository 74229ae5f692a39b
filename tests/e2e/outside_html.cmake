# Outside HTML in the real window: links and forms in an addon description against the fake backend.
# Included by kestrova_add_ui_e2e (tests/ui_tests.cmake) once the end-to-end support exists.
kestrova_add_e2e_suite(e2e_outside_html kestrova_outside_html_tests
  SOURCES outside_html_e2e.cpp addon_flow_helpers.cpp)
