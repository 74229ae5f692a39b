# Outside input against the real window (bomb archives, the home folder, foreign pages), with the
# fake backend.
function(kestrova_add_hardening_flows)
  if(NOT TARGET kestrova_e2e_support OR NOT TARGET kestrova_fake_backend_lib OR NOT KESTROVA_XVFB_RUN)
    return()
  endif()
  kestrova_add_e2e_suite(e2e_hardening_flows kestrova_hardening_flow_tests SECRET_SERVICE
    SOURCES hardening_flows_e2e.cpp)
endfunction()
cmake_language(DEFER CALL kestrova_add_hardening_flows)
