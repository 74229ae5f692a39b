# The first start, settings, setup backup and news flows (tests/e2e/settings_news_flows_e2e.cpp) and
# the checks of the fake backend's news routes, in the real program against the fake backend.
function(kestrova_add_settings_news_e2e)
  if(NOT TARGET kestrova_e2e_support OR NOT TARGET kestrova_fake_backend_lib OR NOT KESTROVA_XVFB_RUN)
    return()
  endif()
  kestrova_add_e2e_suite(e2e_settings_news_flows kestrova_settings_news_tests XTST SECRET_SERVICE
    SOURCES settings_news_flows_e2e.cpp news_backend_checks.cpp)
endfunction()
cmake_language(DEFER CALL kestrova_add_settings_news_e2e)
