# The addon pages' flows against the fake backend, and the checks of the fake's addon-site routes.
# Included by kestrova_add_ui_e2e (tests/ui_tests.cmake) once the end-to-end support exists.
kestrova_add_e2e_suite(e2e_addons_flows kestrova_addons_flow_tests
  SOURCES addons_flows_e2e.cpp addon_download_progress_e2e.cpp addon_site_checks.cpp addon_flow_helpers.cpp
  addon_interrupted_update_e2e.cpp)
