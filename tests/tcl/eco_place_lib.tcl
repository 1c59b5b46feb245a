# What the ECO placement Tcl tests share: node locations from a netlist
# dump, the site index of a placed node's tile, and a copy of an example
# project.

# Locations of a netlist dump (eco debug_dump): node name -> gid, or "-"
# for an unplaced node.
proc read_locs {file} {
    set locs [dict create]
    set f [open $file]
    while {[gets $f line] >= 0} {
        if {[regexp {^\d+ \S+ (.+) loc=(-|\d+)(/\S+)?$} $line -> node loc]} { dict set locs $node $loc }
    }
    close $f
    return $locs
}

# The locations of the loaded design now.
proc locs_now {} {
    eco debug_dump locs_now
    set locs [read_locs locs_now.netlist]
    file delete locs_now.netlist locs_now.rt locs_now.directives
    return $locs
}

proc loc_of {name} {
    set locs [locs_now]
    if {![dict exists $locs $name]} { return "" }
    return [dict get $locs $name]
}

# The gid of the block of tile (x, y): its sites follow it (needs
# ::korvane::fitter_utilities).
proc tile_gid {x y} {
    return [lindex [lsort -integer [fit_find_gid -x $x -y $y -z 0]] 0]
}

# The full location X<x>Y<y>N<sub> of a gid in tile (x, y).
proc site_text {x y gid} {
    return "X${x}Y${y}N[expr {$gid - [tile_gid $x $y] - 1}]"
}

# A fresh folder korvane_<name>_<pid> in the temporary folder holding the
# example's own files (its database is made fresh from src/).
proc copy_example {example name} {
    set from [file normalize [file join [file dirname [info script]] .. .. examples $example]]
    set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
    set dir [file join $tmp korvane_${name}_[pid]]
    file delete -force $dir
    file mkdir $dir
    foreach file [glob -directory $from -tails *.kproj *.kqsf *.sdc src] { file copy [file join $from $file] $dir }
    if {[file exists [file join $from korvane.ini]]} { file copy [file join $from korvane.ini] $dir }
    return $dir
}

# cavlc made by korvane_gen (duskar_s1) in a fresh folder
# korvane_<name>_<pid> in the temporary folder, fitted (with the fit options given) and opened, with the
# eco package loaded; the folder is ::dir. Without the circuits beside the
# source tree the test ends here, skipped.
proc open_fitted_cavlc {name korvane_gen korvane_fit {fit_options {}}} {
    set blif [file normalize [file join [file dirname [info script]] .. .. .. shared benchmarks epfl cavlc.blif]]
    if {![file exists $blif]} {
        puts "$name: skipped, $blif not found"
        exit 0
    }
    set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
    set ::dir [file join $tmp korvane_${name}_[pid]]
    file delete -force $::dir
    check "project" {[catch {exec $korvane_gen project --blif $blif --part duskar_s1 $::dir} msg] == 0}
    check "fit" {[catch {exec $korvane_fit {*}$fit_options --check $::dir} msg] == 0}
    project_open $::dir
    cd $::dir
    check "load eco" {[catch {load_package eco} msg] == 0}
    return $::dir
}

# The first LUT of the cells (read_lcells) with at least two data inputs:
# {name {{port source} ...}}, or {} when there is none.
proc lut_with_two_inputs {cells} {
    foreach name [dict keys $cells] {
        set data [lsearch -all -inline -regexp [dict get $cells $name] {^DATA[A-F] }]
        if {[llength $data] >= 2} { return [list $name $data] }
    }
    return {}
}
