# Plain tclsh gets the suite's commands from libkorvane_suite.so.
load [lindex $argv 0] Korvane_suite
post_message -type warning "tclsh: suite loaded"
if {[catch {load_package no_such_package}] != 1} {
    puts "FAIL: load_package"
    exit 1
}
puts "tclsh: ok"
