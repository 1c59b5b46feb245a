# ECO placement as a benchmark: opens a fitted project, loads its ECO
# design and takes the placed register nearest the die's centre that has a
# clock; then
# - `eco report_legal_locations` of it over boxes of 5 x 5, 10 x 10 and
#   20 x 20 around it (patient): trials (every position of the box),
#   legal locations, wall time, trials per second;
# - a timing-driven `eco place_node` of it in the 20 x 20 box, in ring mode
#   (samples above the box's area) and with 50 random samples: trials until
#   it stopped, wall time (each undone afterwards);
# - the 5 x 5 box's positions tried one by one with `eco move_node`,
#   legalize and `eco undo`, with the delay and timing updates on and off:
#   the timing update's time per legalize is the difference of implement's
#   times, a restore's the undo's time less that of an undo after a word
#   that changes nothing.
# Run with debug_msg_level_FTCL=3 and debug_msg_level_SUITE=3: between the
# "Eco: begin <phase>" and "Eco: end <phase>" lines, "legalize: implement
# <ms> ms" gives implement's time and "VCM: restoring checkpoint" counts
# the restores (bench/eco_cases.sh reads them).
# Usage: korvane_sh eco_place.tcl <project dir>
set dir [lindex $argv 0]
project_open $dir
cd $dir
load_package eco
load_package fitter_utilities
set load_us [lindex [time {set code [catch {eco load_design} msg]}] 0]
if {$code} {
    puts "Eco: load failed: $msg"
    exit 1
}

proc us {script} { return [lindex [uplevel 1 [list time $script]] 0] }

# The die's grid: columns and rows that hold place gids.
proc has_tile {x y} { return [expr {[llength [fit_find_gid -x $x -y $y -z 0]] > 0}] }
proc grid_bound {probe} {
    set lo 1
    set hi 1
    while {[{*}$probe $hi]} { set lo $hi; set hi [expr {$hi * 2}] }
    while {$hi - $lo > 1} {
        set mid [expr {($lo + $hi) / 2}]
        if {[{*}$probe $mid]} { set lo $mid } else { set hi $mid }
    }
    return $hi
}
set width [grid_bound {apply {{x} { has_tile $x 1 }}}]
set height [grid_bound {apply {{y} { has_tile 1 $y }}}]

# Place gids run column by column, each tile's block before its sites: the
# tile of a gid is the last whose block gid is not above it.
proc tile_gid {x y} {
    set gids [fit_find_gid -x $x -y $y -z 0]
    if {[llength $gids] == 0} { return "" }
    return [lindex [lsort -integer $gids] 0]
}
proc column_gid {x} {
    global height
    for {set y 0} {$y < $height} {incr y} {
        set g [tile_gid $x $y]
        if {$g ne ""} { return $g }
    }
    return 4294967295
}
proc xy_of {gid} {
    global width height
    set lo 0
    set hi $width
    while {$hi - $lo > 1} {
        set mid [expr {($lo + $hi) / 2}]
        if {[column_gid $mid] <= $gid} { set lo $mid } else { set hi $mid }
    }
    set x $lo
    set best 0
    for {set y 0} {$y < $height} {incr y} {
        set g [tile_gid $x $y]
        if {$g ne "" && $g <= $gid} { set best $y }
        if {$g ne "" && $g > $gid} break
    }
    return [list $x $best]
}

# The registers of the dump that stand in an ALE with a clock.
eco debug_dump placebench
set f [open placebench.netlist]
set text [read $f]
close $f
file delete placebench.netlist placebench.rt placebench.directives
set atoms [regexp -all -line {^\d+ \S+ .+ loc=} $text]
set regs [regexp -all -inline {\n\d+ FF (\S+) loc=(\d+)/\d+\n  D\[0\] <- \S+\n  CLK\[0\] <- \S+} $text]
set cx [expr {$width / 2}]
set cy [expr {$height / 2}]
set reg ""
set best ""
foreach {all name gid} $regs {
    if {$gid >= 2147483648} continue
    lassign [xy_of $gid] x y
    set d [expr {abs($x - $cx) + abs($y - $cy)}]
    if {$best eq "" || $d < $best} { lassign [list $d $name $x $y] best reg rx ry }
    if {$d <= 2} break
}
if {$reg eq ""} {
    puts "Eco: no placed register with a clock"
    exit 1
}
puts [format "Eco: design %d atoms, grid %d x %d, register %s at (%d, %d), load %.3f s" $atoms $width $height $reg \
          $rx $ry [expr {$load_us / 1e6}]]

# A size x size box around the register, kept on the die.
proc box {size} {
    global rx ry width height
    set x1 [expr {max(0, min($rx - $size / 2, $width - $size))}]
    set y1 [expr {max(0, min($ry - $size / 2, $height - $size))}]
    return [list $x1 $y1 [expr {$x1 + $size - 1}] [expr {$y1 + $size - 1}]]
}
proc box_text {box} { return [format "X%dY%dX%dY%d" {*}$box] }

foreach size {5 10 20} {
    set region [box_text [box $size]]
    set legal {}
    puts "Eco: begin report$size"
    set t [us {set legal [eco report_legal_locations $reg $region 1 0 1]}]
    puts "Eco: end report$size"
    set n [expr {[llength $legal] > 1 ? [llength $legal] - 1 : 0}]
    set trials [expr {$size * $size}]
    puts [format "Eco: report %dx%d trials %d legal %d wall %.3f s trials/s %.1f ms/trial %.3f" $size $size $trials $n \
              [expr {$t / 1e6}] [expr {$trials / ($t / 1e6)}] [expr {$t / 1e3 / $trials}]]
}

set region [box_text [box 20]]
foreach {label samples} {ring 2147483647 random50 50} {
    set depth [eco checkpoint]
    puts "Eco: begin place_$label"
    set t [us {set answer [eco place_node $reg $region 1 0 $samples]}]
    puts "Eco: end place_$label"
    puts [format "Eco: place %s answer %s wall %.3f s" $label $answer [expr {$t / 1e6}]]
    if {[eco checkpoint] > $depth} { eco undo $depth }
}

# Implement with and without the timing update at the 5 x 5 box's
# positions, each move taken back by `eco undo`: the undo's time less that
# of an undo after a word that changes nothing (the name lookup's rebuild)
# is one restore of a trial.
lassign [box 5] x1 y1 x2 y2
foreach {label on} {timed 1 untimed 0} {
    if {!$on} { eco disable_idat }
    set depth [eco checkpoint]
    set undo 0
    set n 0
    puts "Eco: begin moves_$label"
    for {set x $x1} {$x <= $x2} {incr x} {
        for {set y $y1} {$y <= $y2} {incr y} {
            if {[eco move_node $reg X${x}Y${y}] eq "1"} { eco legalize }
            incr undo [us {eco undo $depth}]
            incr n
        }
    }
    puts "Eco: end moves_$label"
    puts [format "Eco: moves %s %d undo %.3f ms" $label $n [expr {$undo / 1e3 / $n}]]
    if {!$on} { eco enable_idat; eco enable_ista }
}
set depth [eco checkpoint]
set undo 0
for {set k 0} {$k < 25} {incr k} {
    eco clear_loc $reg
    incr undo [us {eco undo $depth}]
}
puts [format "Eco: moves none 25 undo %.3f ms" [expr {$undo / 25e3}]]
eco unload_design
delete_fitter_netlist
cd ..
project_close
