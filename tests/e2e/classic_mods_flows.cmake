# Classic addons from the fake CurseForge and client mods from the fake backend, in the real window.
function(kestrova_add_classic_mods_flows)
  if(NOT TARGET kestrova_e2e_support OR NOT TARGET kestrova_fake_backend_lib OR NOT KESTROVA_XVFB_RUN)
    return()
  endif()
  kestrova_add_e2e_suite(e2e_classic_mods_flows kestrova_classic_mods_flow_tests XTST SECRET_SERVICE
    SOURCES classic_mods_flows_e2e.cpp fake_curseforge_mods_checks.cpp)
endfunction()
cmake_language(DEFER CALL kestrova_add_classic_mods_flows)
