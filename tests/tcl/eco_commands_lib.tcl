# What the Tcl tests of the ::korvane::eco commands share: a recorder that
# stands in front of the real eco command (every call's words, code and
# result, the call still done), the tables of the change report, and the
# answer of a query that refused.

# Puts a recorder in front of eco: each call through ::eco appends
# {words code result} to ::eco_calls when it ends (calls that eco makes
# itself go to ::eco_inner_calls), then answers as eco did. The real
# command stays reachable as ::eco_unrecorded. Eco words that eco itself
# evaluates (the constant node of a tie, for one) pass the recorder too, so
# it also shows that eco answers right when its caller holds the previous
# result.
proc record_eco {} {
    set ::eco_calls {}
    set ::eco_inner_calls {}
    set ::eco_depth 0
    rename ::eco ::eco_unrecorded
    proc ::eco {args} {
        incr ::eco_depth
        set code [catch {uplevel 1 [list ::eco_unrecorded {*}$args]} result options]
        incr ::eco_depth -1
        lappend [expr {$::eco_depth == 0 ? "::eco_calls" : "::eco_inner_calls"}] [list $args $code $result]
        return -options $options $result
    }
}

# The calls recorded since the mark (a length of ::eco_calls).
proc calls_since {mark} {
    return [lrange $::eco_calls $mark end]
}

# The words of the calls recorded since the mark.
proc words_since {mark} {
    set words {}
    foreach call [calls_since $mark] { lappend words [lindex $call 0] }
    return $words
}

# Whether every call since the mark answered TCL_OK with the result 1
# (checkpoint calls answer a depth and are left out), and there was one.
proc all_answered_1 {mark} {
    set seen 0
    foreach call [calls_since $mark] {
        lassign $call words code result
        if {[lindex $words 0] eq "checkpoint"} continue
        if {$code != 0 || $result ne "1"} { return 0 }
        set seen 1
    }
    return $seen
}

# Code and result of a script run at the global level, as one list.
proc outcome {script} {
    set code [catch {uplevel #0 $script} result]
    return [list $code $result]
}

# Whether an eco query refused: TCL_OK with an empty result or 0, or
# TCL_ERROR.
proc refused {outcome} {
    lassign $outcome code result
    return [expr {$code == 1 || ($code == 0 && $result in {"" 0})}]
}

# The rows of the table "ECO Changes/<table>" of a change report text, each
# the list of its cells (the title row left out).
proc report_rows {text table} {
    set rows {}
    set in 0
    set titles 0
    foreach line [split $text \n] {
        if {[string match "; ECO Changes/*" $line]} {
            set in [expr {[string trim [string range $line 2 end]] eq "ECO Changes/$table"}]
            set titles 1
            continue
        }
        if {!$in || ![string match ";*;" $line]} continue
        if {$titles} { set titles 0; continue }
        set cells {}
        foreach cell [lrange [split [string range $line 1 end-1] ";"] 0 end] { lappend cells [string trim $cell] }
        lappend rows $cells
    }
    return $rows
}

# Whether the table holds a row whose first cells are the given ones and
# whose last cell is the iteration mark.
proc has_row {text table cells {mark Current}} {
    foreach row [report_rows $text $table] {
        if {[lrange $row 0 [expr {[llength $cells] - 1}]] eq $cells && [lindex $row end] eq $mark} { return 1 }
    }
    return 0
}

# Whether the table holds a row that starts with the cells and whose cell
# at the index matches the pattern (string match).
proc has_row_like {text table cells index pattern} {
    foreach row [report_rows $text $table] {
        if {[lrange $row 0 [expr {[llength $cells] - 1}]] eq $cells && [string match $pattern [lindex $row $index]]} {
            return 1
        }
    }
    return 0
}

# Whether the placement table holds a Current row of the node at a location
# (not one of its "Unplaced from" rows).
proc placed_row {text name} {
    foreach row [report_rows $text "Placement Changes"] {
        if {[lindex $row 0] eq $name && [lindex $row 1] ne "" && ![string match "Unplaced from *" [lindex $row 1]] &&
            [lindex $row end] eq "Current"} { return 1 }
    }
    return 0
}
