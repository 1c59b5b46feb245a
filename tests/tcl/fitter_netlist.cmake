# Tcl test of the staged fitter's netlist commands; included from
# tests/tcl/CMakeLists.txt.
add_test(NAME tcl_fitter_netlist COMMAND korvane_sh ${CMAKE_CURRENT_LIST_DIR}/fitter_netlist.tcl)
set_tests_properties(tcl_fitter_netlist PROPERTIES
  PASS_REGULAR_EXPRESSION "fitter_netlist: ok"
  FAIL_REGULAR_EXPRESSION "FAIL:"
  TIMEOUT 60)
