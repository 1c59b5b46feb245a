# The ::korvane::fitx package in the suite's shell: it loads next to the
# suite, brings its thirteen commands, parses their options and answers
# with Tcl codes only.
source [file join [file dirname [info script]] testlib.tcl]

check "load" {[catch {load_package fitx} msg] == 0}
check "version" {[package present ::korvane::fitx] eq "1.0"}
set commands [lsort [info commands ::korvane::fitx::*]]
check "thirteen commands" {[llength $commands] == 13}
foreach name {fitx_load_stage fitx_commit_stage fitx_apply_atom_settings fitx_run_u2b
              fitx_check_ip_available fitx_place_constrained fitx_place_atom fitx_route_auto
              fitx_print_route fitx_place_unplaced_auto fitx_insert_virtual_ios
              fitx_populate_a2c_carry_chains fitx_mark_as_velp} {
    check "$name imported" {[info commands $name] eq $name}
    check "$name -help" {[catch {$name -help}] == 0}
}

# Option prefixes: -loc is -location, -l could be -location or -long_help.
check "-loc" {[catch {fitx_place_atom -atom a -loc X1Y1} msg] == 1 &&
              $msg eq "Error: no current device (fitx_load_stage makes one)"}
check "-l" {[catch {fitx_place_atom -atom a -l X1Y1} msg] == 1 && [string match "Error: *" $msg]}
# -s is -stage: the stage load runs and fails without an open project.
check "-s" {[catch {fitx_load_stage -s plan} msg] == 1 &&
            $msg eq "Error: create_fitter_netlist: no open project"}

# Forms and numbers of fitx_place_atom and fitx_print_route.
check "x and y without z" {[catch {fitx_place_atom -atom a -x 1 -y 2} msg] == 1 && $msg eq ""}
check "negative atom id" {[catch {fitx_place_atom -atom_id -1 -location X1Y1} msg] == 1 &&
                          $msg eq {Error: -atom_id needs a whole non-negative number, not "-1"}}
check "source gid only" {[catch {fitx_print_route -src_re_gid 12} msg] == 0}
check "bad target gid" {[catch {fitx_print_route -src_re_gid 12 -dst_re_gids {3 4x}} msg] == 1 &&
                        $msg eq {Error: -dst_re_gids needs whole non-negative numbers, not "4x"}}
# Commands on the netlist before any stage: an error with the reason, and
# the shell goes on.
foreach script {fitx_place_constrained fitx_insert_virtual_ios {fitx_mark_as_velp -atom a} fitx_route_auto} {
    check "$script before a stage" {[catch $script msg] == 1 &&
        $msg eq "Error: no fitter netlist is loaded (fitx_load_stage loads one)"}
}
puts "fitx_package: ok"
