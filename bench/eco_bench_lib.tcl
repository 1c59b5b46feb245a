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
