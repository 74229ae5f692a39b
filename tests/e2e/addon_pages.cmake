# The addons pages' details reinstall and the pictures of classic My Addons and "Install from GitHub".
function(kestrova_add_addon_pages_e2e)
  if(NOT TARGET kestrova_e2e_support OR NOT TARGET kestrova_fake_backend_lib OR NOT KESTROVA_XVFB_RUN)
    return()
  endif()
  kestrova_add_e2e_suite(e2e_addon_pages kestrova_addon_pages_tests XTST SECRET_SERVICE
    SOURCES addon_pages_e2e.cpp addon_flow_helpers.cpp)
endfunction()
cmake_language(DEFER CALL kestrova_add_addon_pages_e2e)
