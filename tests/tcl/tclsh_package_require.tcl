# Stock tclsh with a lib folder (the build's or an installed one) on
# auto_path: `package require` of one package first, then of every package,
# each from that folder alone.
# Usage: tclsh tclsh_package_require.tcl <lib folder> <first package> <package>...
set lib [file normalize [lindex $argv 0]]
lappend auto_path $lib
set first [lindex $argv 1]
puts "$first [package require $first]"
foreach package [lrange $argv 2 end] {
    if {[catch {package require $package} version]} {
        puts "FAIL: package require $package: $version"
        continue
    }
    if {$version ne "1.0"} { puts "FAIL: $package gave $version" }
    if {[info commands ${package}::*] eq ""} { puts "FAIL: $package has no commands" }
}
foreach entry [info loaded] {
    set file [lindex $entry 0]
    if {$file ne "" && [file dirname [file normalize $file]] ne $lib} {
        puts "FAIL: [lindex $entry 1] loaded from $file"
    }
}
puts "package require: ok"
