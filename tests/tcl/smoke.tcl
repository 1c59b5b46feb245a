# korvane_sh runs a script with its arguments; the suite's commands are
# there from the start and messages print as they are posted.
source [file join [file dirname [info script]] testlib.tcl]

check "script arguments" {$argc == 1 && [lindex $argv 0] eq "hello"}
post_message -type info "smoke: shell is up"
post_message -type critical_warning {smoke: [not substituted] inside braces}
check "unknown package" {[catch {load_package no_such_package} msg] == 1}
check "unknown package text" {[string match "Error: load_package: unknown package \"no_such_package\"*" $msg]}
check "bad message type" {[catch {post_message -type fatal x} msg] == 1 && [string match "Error: Illegal value*" $msg]}
puts "smoke: ok"
