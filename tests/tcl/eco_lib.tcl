# Readers and comparisons the ECO Tcl tests share: logic cells of a netlist
# dump, routed sinks of a routing dump, the committed snapshot's files, and
# the LUT mask of one data input.

# Logic cells of a netlist dump (eco debug_dump): name -> list of
# {port source-node}, in dump order.
proc read_lcells {file} {
    set cells [dict create]
    set name ""
    set f [open $file]
    while {[gets $f line] >= 0} {
        if {[regexp {^\d+ (\S+) (.+) loc=\S+$} $line -> kind node]} {
            set name [expr {$kind eq "LCELL" ? $node : ""}]
            if {$name ne ""} { dict set cells $name {} }
        } elseif {$name ne "" && [regexp {^  (\w+)\[0\] <- (.+)\.\w+\[\d+\]$} $line -> port src]} {
            dict lappend cells $name [list $port $src]
        }
    }
    close $f
    return $cells
}

# Whether the routing dump shows sink (a "<node>|<port>[0]" line) in the
# tree whose root is the output of src.
proc routed_from {file src sink} {
    set f [open $file]
    set in_tree 0
    set found 0
    while {[gets $f line] >= 0} {
        if {[regexp {^\d+ (.+)\|\w+\[\d+\]$} $line -> root]} { set in_tree [expr {$root eq $src}] }
        if {$in_tree && [string trim [regsub {^\s*\d+ } $line ""]] eq $sink} { set found 1 }
    }
    close $f
    return $found
}

# The committed files of the final snapshot, design.json without its cookie.
proc snapshot_bytes {} {
    set files [dict create]
    foreach file [lsort [glob db/*/final/*.netlist.json db/*/final/*.routing.json db/*/final/design.json]] {
        set f [open $file rb]
        set bytes [read $f]
        close $f
        if {[file tail $file] eq "design.json"} {
            regexp {"cookie":(\d+)} $bytes -> cookie
            dict set files cookie $cookie
            regsub {"cookie":\d+} $bytes {"cookie":_} bytes
        }
        dict set files $file $bytes
    }
    return $files
}

proc same_snapshot {base} {
    set now [snapshot_bytes]
    if {[dict get $now cookie] < [dict get $base cookie]} { return 0 }
    dict unset now cookie
    dict unset base cookie
    return [expr {$now eq $base}]
}

# Whether eco debug_dump <prefix> writes what the dump <base> holds.
proc same_dump {prefix {base baseline}} {
    eco debug_dump $prefix
    foreach ext {netlist rt directives} {
        if {[file exists $base.$ext] != [file exists $prefix.$ext]} { return 0 }
        if {![file exists $base.$ext]} continue
        set text {}
        foreach which [list $base $prefix] {
            set f [open $which.$ext rb]
            lappend text [read $f]
            close $f
        }
        if {[lindex $text 0] ne [lindex $text 1]} { return 0 }
    }
    return 1
}

# The 6-input LUT mask whose function is the data input port alone.
proc input_mask {port} {
    return [dict get {DATAA 0xAAAAAAAAAAAAAAAA DATAB 0xCCCCCCCCCCCCCCCC DATAC 0xF0F0F0F0F0F0F0F0
                      DATAD 0xFF00FF00FF00FF00 DATAE 0xFFFF0000FFFF0000 DATAF 0xFFFFFFFF00000000} $port]
}

# The "params" object of the atom named name in the committed netlist
# files, as its text ("" when the atom has none or is absent).
proc committed_params {name} {
    foreach file [glob db/*/final/*.netlist.json] {
        set f [open $file rb]
        set text [read $f]
        close $f
        set at [string first "\"name\":\"$name\"" $text]
        if {$at < 0} continue
        set end [string first "\"id\":" $text $at]
        if {$end < 0} { set end [string length $text] }
        if {[regexp {"params":\{([^\}]*)\}} [string range $text $at $end] -> params]} { return $params }
        return ""
    }
    return ""
}

proc read_text {file} {
    set f [open $file]
    set text [read $f]
    close $f
    return $text
}

# The lines of a report text that name the node: the name not part of a
# longer name.
proc rows_with {text name} {
    regsub -all {[][{}()*+?.\\^$|]} $name {\\&} quoted
    set edge {[^\w\[\]|~.]}
    set pattern "(^|$edge)${quoted}(\$|$edge)"
    set lines {}
    foreach line [split $text \n] {
        if {[regexp -- $pattern $line]} { lappend lines $line }
    }
    return $lines
}

# Whether there are lines and each says mark ("Current", "Previous").
proc marked {lines mark} {
    if {[llength $lines] == 0} { return 0 }
    foreach line $lines {
        if {![regexp "(^|\\W)${mark}(\\W|\$)" $line]} { return 0 }
    }
    return 1
}

# Runs the eco word (a list), which must answer 1; undoes it to the
# checkpoint before it, where the design dump and the netlist and routing
# files of commit_fitter_netlist (design.json but for its cookie) must be
# those taken before it; then runs it again to keep it. Runs in the
# project folder with the design loaded.
proc kept_after_undo {what word} {
    set depth [eco checkpoint]
    eco debug_dump before_edit
    check "$what: commit before" {[catch {commit_fitter_netlist} msg] == 0}
    set files [snapshot_bytes]
    check $what {[uplevel #0 $word] eq "1"}
    check "$what: undo" {[eco undo $depth] eq "1" && [eco checkpoint] == $depth}
    check "$what: dump as before" {[same_dump undone_edit before_edit]}
    check "$what: commit after undo" {[catch {commit_fitter_netlist} msg] == 0}
    set now [snapshot_bytes]
    dict unset files cookie
    dict unset now cookie
    check "$what: committed files as before" {$now eq $files}
    check "$what again" {[uplevel #0 $word] eq "1"}
    foreach prefix {before_edit undone_edit} {
        file delete $prefix.netlist $prefix.rt $prefix.directives
    }
}
