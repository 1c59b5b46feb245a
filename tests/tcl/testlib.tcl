# Helpers the Tcl test scripts source: a failed check prints "FAIL:" and
# ends the script; a copy of the sample project to work on.
proc check {what condition} {
    if {![uplevel 1 [list expr $condition]]} {
        puts "FAIL: $what"
        if {[info exists ::dir]} { file delete -force $::dir }
        exit 1
    }
}

# A fresh folder korvane_<name>_<pid> in the temporary folder holding the
# sample project's own files only (its database is made fresh from src/).
proc copy_sample_project {name} {
    set sample [file normalize [file join [file dirname [info script]] .. .. examples default]]
    set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
    set dir [file join $tmp korvane_${name}_[pid]]
    file delete -force $dir
    file mkdir $dir
    foreach file {default.kproj default.kqsf default.sdc src} {
        file copy [file join $sample $file] $dir
    }
    return $dir
}
