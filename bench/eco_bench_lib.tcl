# What the ECO benchmark scripts share.

# Logic cells of a netlist dump (eco debug_dump) that have connected inputs:
# name -> list of input ports, in dump order.
proc lcell_inputs {file} {
    set cells [dict create]
    set f [open $file]
    set name ""
    while {[gets $f line] >= 0} {
        if {[regexp {^\d+ (\S+) (.+) loc=\S+$} $line -> kind node]} {
            set name [expr {$kind eq "LCELL" ? $node : ""}]
        } elseif {$name ne "" && [regexp {^  (\w+)\[0\] <- } $line -> port]} {
            dict lappend cells $name $port
        }
    }
    close $f
    return $cells
}

# The process's peak memory so far, in MiB.
proc peak_mib {} {
    set f [open /proc/self/status]
    set text [read $f]
    close $f
    regexp {VmHWM:\s+(\d+) kB} $text -> kib
    return [expr {$kib / 1024}]
}

# The wall time of the script in the caller's frame, in seconds.
proc seconds {script} { return [expr {[lindex [uplevel 1 [list time $script]] 0] / 1e6}] }
