# Tcl test of the device commands of ::korvane::fitter_utilities on fitted
# projects; included from tests/tcl/CMakeLists.txt.
if(TARGET ecoshell)
  add_test(NAME tcl_fitter_utilities_device
           COMMAND korvane_sh ${CMAKE_CURRENT_LIST_DIR}/fitter_utilities_device.tcl
                   $<TARGET_FILE:korvane_fit> $<TARGET_FILE:korvane_gen> ${CMAKE_SOURCE_DIR}/../shared/benchmarks)
  set_tests_properties(tcl_fitter_utilities_device PROPERTIES
    PASS_REGULAR_EXPRESSION "fitter_utilities_device: ok" FAIL_REGULAR_EXPRESSION "FAIL:" TIMEOUT 900)
endif()
