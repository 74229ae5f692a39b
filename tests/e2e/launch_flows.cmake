# The server page's game launch and monitor, the sidebar pin and background updates, in the real
# program. Included by kestrova_add_ui_e2e (tests/ui_tests.cmake) once the end-to-end support exists.
kestrova_add_e2e_suite(e2e_launch_flows kestrova_launch_flow_tests
  SOURCES launch_flows_e2e.cpp
  DEFINES KESTROVA_FAKE_GAME="$<TARGET_FILE:kestrova_fake_game>"
  DEPENDS kestrova_fake_game)
