#!/usr/bin/env bash
# korvane_fit with a setting whose value the run cannot work with: an error
# naming the setting and its value, the stage that met it failing, exit 1,
# the summary and report written and the snapshots of the stage that
# failed and of the later ones as the run before left them. And a number
# too large to use, which the run takes as the most it can use.
#   setting_errors_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# The committed files of project $1's revision $2 in snapshots $3 with
# their sums; the report database (a copy goes to the current snapshot) is
# every run's.
sums() {
  local s
  for s in $3; do (cd "$1/db/$2" && find "$s" -type f ! -name report.json | sort | xargs md5sum); done
}

n=0
# Per case: the example, the setting, other settings the case needs
# (blank separated), the step that fails, the snapshots it must leave alone
# and the error's text after the setting.
while IFS='|' read -r example setting others step kept message; do
  n=$((n + 1))
  p=$tmp/p$n
  copy_example "$example" "$p"
  "$bin/korvane_fit" "$p" >"$tmp/out" 2>&1 || fail "$example: first run exited $?: $(tail -30 "$tmp/out")"
  before=$(sums "$p" "$example" "$kept")
  [ -n "$before" ] || fail "$example: nothing committed in $kept"
  rm -rf "$p/output_files" "$p/db/$example/report.json"
  ini=(--ini "$setting")
  for o in $others; do ini+=(--ini "$o"); done
  "$bin/korvane_fit" "${ini[@]}" "$p" >"$tmp/out" 2>&1
  code=$?
  [ $code = 1 ] || fail "$setting on $example exited $code: $(tail -30 "$tmp/out")"
  grep -q "^Internal Error" "$tmp/out" && fail "$setting: internal error: $(tail -30 "$tmp/out")"
  # The stand-in's own settings have no message number of the fitter's.
  grep -qxF "Error (21990): Cannot use setting $setting: $message" "$tmp/out" ||
    grep -qxF "Error: Cannot use setting $setting: $message" "$tmp/out" ||
    fail "$setting: no error naming it: $(grep '^Error' "$tmp/out")"
  grep -qxF "korvane_fit: $step failed" "$tmp/out" || fail "$setting: not failed at $step: $(tail -30 "$tmp/out")"
  summary=$p/output_files/$example.fit.summary
  grep -qxF "Status: Failed ($step)" "$summary" || fail "$setting: summary: $(cat "$summary")"
  grep -qx "Errors: [1-9][0-9]*" "$summary" || fail "$setting: summary errors: $(cat "$summary")"
  [ -f "$p/output_files/$example.fit.rpt" ] || fail "$setting: no report"
  grep -qF "Cannot use setting $setting" "$p/output_files/$example.fit.rpt" || fail "$setting: error not in the report"
  [ -f "$p/db/$example/report.json" ] || fail "$setting: no report database"
  [ "$before" = "$(sums "$p" "$example" "$kept")" ] || fail "$setting: committed snapshots changed"
done <<'CASES'
default|fitapi_library_name=/nonexistent/libkorvane_fitapi_missing.so||fdrgn_initialize_fitter|synthesized planned placed routed final|the fitter API library cannot be used: /nonexistent/libkorvane_fitapi_missing.so: cannot open shared object file: No such file or directory
brisa_pipeline|rtm_library_name=/nonexistent/libkorvane_rtm_missing.so||fdrgn_route|retimed final|the retiming library cannot be used: /nonexistent/libkorvane_rtm_missing.so: cannot open shared object file: No such file or directory
brisa_hold|parasitic_fixup_serialize_tdb_corners=on|force_hold_parasitics_fixing=on|fdrgn_finalize|final|the incremental timing update after hold fixing does not work with serialized timing corners (turn route_fixup_parasitics_run_incremental_dat off to use it)
brisa_hold|suite_library_dir=/nonexistent/lib||fdrgn_finalize|final|the post-fit flow's package cannot be loaded: Error: load_package: cannot find libecoshell.so for package eco_advanced in /nonexistent/lib
brisa_velp|suite_velp_device=off||stand-in settings|synthesized planned placed routed final|part brisa_s1 has interconnect registers in its fabric
CASES

# A data folder without the device catalogue: the project does not open,
# nothing is written.
p=$tmp/nodata
copy_example default "$p"
"$bin/korvane_fit" --ini suite_data_dir="$tmp/empty" "$p" >"$tmp/out" 2>&1
code=$?
[ $code = 2 ] || fail "suite_data_dir without a catalogue exited $code: $(tail -30 "$tmp/out")"
grep -qxF "korvane_fit: Cannot use setting suite_data_dir=$tmp/empty: $tmp/empty/parts.json: cannot open" "$tmp/out" ||
  fail "suite_data_dir: $(cat "$tmp/out")"
[ ! -e "$p/db" ] && [ ! -e "$p/output_files" ] || fail "suite_data_dir: the failed open wrote files"

# A number beyond what the work can use is taken as the most it can use.
while IFS='|' read -r example settings; do
  p=$tmp/q$example
  copy_example "$example" "$p"
  ini=()
  for o in $settings; do ini+=(--ini "$o"); done
  "$bin/korvane_fit" "${ini[@]}" "$p" >"$tmp/out" 2>&1 || fail "$settings on $example exited $?: $(tail -30 "$tmp/out")"
done <<'CASES'
brisa_hold|route_fixup_flow_parasitics_num_parallel_threads=1000000000 force_hold_parasitics_fixing=on
CASES
echo "fit: ok"
