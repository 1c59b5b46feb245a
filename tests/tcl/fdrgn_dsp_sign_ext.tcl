# fdrgn_do_dsp_sign_ext on a fitter netlist with MACs: signed operands grow
# to their natural width and the committed snapshot holds the new widths and
# connections; an unconnected sign bit is an error, MACs before it keep
# their changes.
source [file join [file dirname [info script]] testlib.tcl]

# A project whose design has a source MAC "src" and MACs a, b, c, each with a
# signed 18-bit operand 408 of natural width 27 fed from src. With bad, b's
# sign bit (408[17]) is left open.
proc mac_project {name bad} {
    set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
    set dir [file join $tmp korvane_${name}_[pid]]
    file delete -force $dir
    file mkdir [file join $dir src]
    set f [open [file join $dir $name.kproj] w]
    puts $f "{\"name\": \"$name\", \"revisions\": \[\"$name\"\], \"default_revision\": \"$name\"}"
    close $f
    set f [open [file join $dir $name.kqsf] w]
    puts $f "set_part duskar_s1"
    close $f
    set outs {}
    for {set k 0} {$k < 18} {incr k} { lappend outs "\[\"MAC_OUT_800\", $k, \"o\"\]" }
    set atoms [list "{\"id\": 1, \"name\": \"src\", \"kind\": \"MAC\", \"out\": \[[join $outs {, }]\]}"]
    set id 2
    foreach mac {a b c} {
        set ins {}
        for {set k 0} {$k < 18} {incr k} {
            set source [expr {$bad && $mac eq "b" && $k == 17 ? "null" : "\"src/MAC_OUT_800\[$k\]\""}]
            lappend ins "\[\"MAC_IN_408\", $k, \"ax\", $source\]"
        }
        lappend atoms "{\"id\": $id, \"name\": \"$mac\", \"kind\": \"MAC\",
          \"params\": {\"MAC_MODE\": 0, \"MAC_INPUT_WIDTH\": {\"MAC_IN_408\": 18},
                       \"MAC_INPUT_NATURAL_WIDTH\": {\"MAC_IN_408\": 27}, \"MAC_INPUT_SIGNED\": {\"MAC_IN_408\": true}},
          \"in\": \[[join $ins {, }]\]}"
        incr id
    }
    set f [open [file join $dir src mac.json] w]
    puts $f "{\"format\": \"korvane-design\", \"version\": 1, \"name\": \"$name\", \"partitions\": \[
 {\"name\": \"root\", \"instance_path\": \"\", \"parent\": null, \"preserved\": false, \"atoms\": \[
  [join $atoms ",\n  "]\]}\]}"
    close $f
    return $dir
}

proc read_text {path} {
    set f [open $path]
    set text [read $f]
    close $f
    return $text
}

# The committed netlist of atom name: its width of 408 and the source of 408[26].
proc committed {dir name mac} {
    set text [read_text [file join $dir db $name planned root.netlist.json]]
    set width ""
    set top ""
    foreach line [split $text "\n"] {
        if {![string match "*\"name\":\"$mac\"*" $line]} continue
        regexp {"MAC_INPUT_WIDTH":\{"MAC_IN_408":([0-9]+)\}} $line -> width
        regexp {\["MAC_IN_408",26,"[^"]*","([^"]*)"\]} $line -> top
    }
    return "$width|$top"
}

check "load_package fdrgn" {[catch {load_package fdrgn} msg] == 0}

# All sign bits connected: every MAC grows, the snapshot says so.
set dir [mac_project mac_ok 0]
project_open $dir
check "create" {[catch {create_fitter_netlist -stage plan} msg] == 0}
check "sign extension succeeds" {[catch {fdrgn_do_dsp_sign_ext} msg] == 0}
check "commit" {[catch {commit_fitter_netlist -khd} msg] == 0}
foreach mac {a b c} {
    set got [committed $dir mac_ok $mac]
    check "$mac widened and bit 26 from the sign bit: $got" {$got eq {27|src/MAC_OUT_800[17]}}
}
project_close
file delete -force $dir

# b's sign bit open: a error, a keeps its change, c is never reached.
set dir [mac_project mac_bad 1]
project_open $dir
check "create" {[catch {create_fitter_netlist -stage plan} msg] == 0}
check "sign extension fails" {[catch {fdrgn_do_dsp_sign_ext} msg] == 1}
check "commit" {[catch {commit_fitter_netlist -khd} msg] == 0}
set got [committed $dir mac_bad a]
check "a keeps its change: $got" {$got eq {27|src/MAC_OUT_800[17]}}
foreach mac {b c} {
    set got [committed $dir mac_bad $mac]
    check "$mac unchanged: $got" {$got eq "18|"}
}
project_close
file delete -force $dir
# A mistyped parameter is refused at project open, naming file and line.
set dir [mac_project mac_typo 0]
set design [file join $dir src mac.json]
set text [string map {{"MAC_MODE": 0} {"MAC_MODE": "zero"}} [read_text $design]]
set f [open $design w]
puts -nonewline $f $text
close $f
check "mistyped parameter refused" {[catch {project_open $dir} msg] == 1}
check "file and line: $msg" {[string match "*mac.json:5: parameter 'MAC_MODE' takes an unsigned integer*" $msg]}
file delete -force $dir
puts "fdrgn_dsp_sign_ext: ok"
