# Stock tclsh, nothing loaded before: a plain `load` of a system library as
# the first command, then its other packages (which Tcl loads from the same
# file only as static packages), and `package require` of each package.
# Usage: tclsh tclsh_plain_load.tcl <library> <prefix>...
set library [lindex $argv 0]
foreach prefix [lrange $argv 1 end] {
    load $library $prefix
    set package ::korvane::[string tolower $prefix]
    puts "$package [package require $package]"
    set library {}
}
# The suite came with the first package: its commands are there as in a
# suite shell, and load_package finds the library in the process.
if {[info commands ::load_package] eq ""} { puts "FAIL: no suite commands" }
set first [string tolower [lindex $argv 1]]
if {[catch {load_package $first} msg]} { puts "FAIL: load_package $first: $msg" }
puts "plain load: ok"
