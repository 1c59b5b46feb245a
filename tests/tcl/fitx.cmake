# Tcl tests of ::korvane::fitx (tilewalk); included from tests/tcl/CMakeLists.txt.
if(TARGET tilewalk)
  add_test(NAME tcl_fitx_package COMMAND korvane_sh ${CMAKE_CURRENT_LIST_DIR}/fitx_package.tcl)
  set_tests_properties(tcl_fitx_package PROPERTIES
    PASS_REGULAR_EXPRESSION "fitx_package: ok"
    FAIL_REGULAR_EXPRESSION "FAIL:"
    TIMEOUT 60)
endif()
if(TARGET tilewalk)
  add_test(NAME tcl_fitx_stage COMMAND korvane_sh ${CMAKE_CURRENT_LIST_DIR}/fitx_stage.tcl)
  set_tests_properties(tcl_fitx_stage PROPERTIES
    PASS_REGULAR_EXPRESSION "fitx_stage: ok" FAIL_REGULAR_EXPRESSION "FAIL:" TIMEOUT 60)
endif()
if(TARGET tilewalk)
  add_test(NAME tcl_fitx_place COMMAND korvane_sh ${CMAKE_CURRENT_LIST_DIR}/fitx_place.tcl)
  set_tests_properties(tcl_fitx_place PROPERTIES
    PASS_REGULAR_EXPRESSION "fitx_place: ok" FAIL_REGULAR_EXPRESSION "FAIL:" TIMEOUT 60)
endif()
if(TARGET tilewalk)
  add_test(NAME tcl_fitx_place_auto COMMAND korvane_sh ${CMAKE_CURRENT_LIST_DIR}/fitx_place_auto.tcl
           $<TARGET_FILE:korvane_gen> ${CMAKE_SOURCE_DIR}/../shared/benchmarks)
  set_tests_properties(tcl_fitx_place_auto PROPERTIES
    PASS_REGULAR_EXPRESSION "fitx_place_auto: ok" FAIL_REGULAR_EXPRESSION "FAIL:" TIMEOUT 120)
endif()
