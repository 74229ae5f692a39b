# Dialogs and menus with the real keyboard and pointer: Escape, focus, the addon menu's dismissal and
# the first screens' texts in every language (tests/e2e/dialog_keys_e2e.cpp).
function(kestrova_add_dialog_keys_e2e)
  if(NOT TARGET kestrova_e2e_support OR NOT TARGET kestrova_fake_backend_lib OR NOT KESTROVA_XVFB_RUN)
    return()
  endif()
  kestrova_add_e2e_suite(e2e_dialog_keys kestrova_dialog_keys_tests XTST SECRET_SERVICE TIMEOUT 900
    SOURCES dialog_keys_e2e.cpp addon_flow_helpers.cpp)
endfunction()
cmake_language(DEFER CALL kestrova_add_dialog_keys_e2e)
