# `package require` through auto_path in stock tclsh, one test per package
# asked for first (the others after it): from the build's lib folder and
# from an installed prefix. Included from tests/tcl/CMakeLists.txt.
if(TCL_TCLSH)
  get_property(tcl_package_targets GLOBAL PROPERTY KORVANE_TCL_PACKAGE_TARGETS)
  set(tcl_packages "")
  foreach(target IN LISTS tcl_package_targets)
    get_property(prefixes TARGET ${target} PROPERTY KORVANE_TCL_PREFIXES)
    foreach(prefix IN LISTS prefixes)
      string(TOLOWER ${prefix} package)
      list(APPEND tcl_packages ::korvane::${package})
    endforeach()
  endforeach()
  foreach(package IN LISTS tcl_packages)
    string(REPLACE "::korvane::" "" name ${package})
    korvane_tclsh_test(tcl_package_require_${name} ${CMAKE_CURRENT_LIST_DIR}/tclsh_package_require.tcl
      ${CMAKE_LIBRARY_OUTPUT_DIRECTORY} ${package} ${tcl_packages})
    set_tests_properties(tcl_package_require_${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "^${package} 1\\.0\npackage require: ok" FAIL_REGULAR_EXPRESSION "FAIL:" TIMEOUT 60)
  endforeach()
  list(GET tcl_packages 0 first)
  set(preload "")
  if(KORVANE_ASAN_RUNTIME)
    set(preload "${KORVANE_ASAN_RUNTIME}:${KORVANE_CXX_RUNTIME}")
  endif()
  add_test(NAME tcl_package_require_installed COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh
    ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${TCL_TCLSH} "${preload}" ${first} ${tcl_packages})
  set_tests_properties(tcl_package_require_installed PROPERTIES
    PASS_REGULAR_EXPRESSION "^${first} 1\\.0\npackage require: ok\ninstall: ok" FAIL_REGULAR_EXPRESSION "FAIL:"
    TIMEOUT 120)
endif()
