# Hundreds of page requests answered together, against the real window.
if(TARGET kestrova_e2e_support AND TARGET kestrova_fake_backend_lib AND KESTROVA_XVFB_RUN)
  kestrova_add_e2e_suite(e2e_answer_burst kestrova_answer_burst_tests SOURCES answer_burst_e2e.cpp)
endif()
