# The layout of every page and dialog in the real window at 1280x720 and 1920x1080, in English and
# German (tests/e2e/layout_e2e.cpp); pictures go to tests/e2e/artifacts/layout.
function(kestrova_add_layout_e2e)
  if(NOT TARGET kestrova_e2e_support OR NOT TARGET kestrova_fake_backend_lib OR NOT KESTROVA_XVFB_RUN)
    return()
  endif()
  kestrova_add_e2e_suite(e2e_layout kestrova_layout_tests XTST TIMEOUT 2700 SOURCES layout_e2e.cpp)
endfunction()
cmake_language(DEFER CALL kestrova_add_layout_e2e)
