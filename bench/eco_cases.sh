#!/usr/bin/env bash
# The ECO design's load and check as benchmarks: each case makes a fresh
# project, fits it with korvane_fit (the EPFL circuits on their parts to the
# end; a generated 100 000-atom design on duskar_m1 stopped after placement,
# loaded as `eco load_design placed`), then one korvane_sh process times
# `eco load_design` (name lookup included) and `eco check_netlist_and_placement`.
# Prints per case both times, peak memory and the name lookup's bytes per
# atom (from its debug line at FTCL level 3); then one table. Then the edit
# rounds on generated designs of 10 000 and 100 000 atoms (eco_rounds_*),
# the basic edits on i2c (eco_basic_i2c) and the commit on a generated
# 100 000-atom design (eco_commit_100k) and the placement words on duskar_m1
# (eco_place_i2c, eco_place_10k), below.
#   eco_cases.sh <bin-dir> <work-dir> <benchmarks-dir> [pattern]
# A case runs when its name (eco_<circuit>, eco_gen_100k, eco_rounds_10k,
# eco_rounds_100k, eco_basic_i2c, eco_commit_100k, eco_place_i2c,
# eco_place_10k) matches the shell pattern
# (default: all).
set -u
bin=$1 work=$2/eco benchmarks=$3 pattern=${4:-*}
here=$(cd "$(dirname "$0")" && pwd)
epfl=$benchmarks/epfl
mkdir -p "$work"
summary=$work/summary.txt
: >"$summary"

field() { sed -n "$2" "$1" | head -1; }

run_case() {
  local name=$1 part=$2 stop=$3 snapshot=$4
  local dir=$work/$name
  shift 4
  case $name in $pattern) ;; *) return 0 ;; esac
  rm -rf "$dir"
  if ! "$@" --part "$part" "$dir" >"$work/$name.gen" 2>&1; then
    echo "== $name ($part): project not made: $(cat "$work/$name.gen")"
    return 0
  fi
  local stop_args=()
  [ "$stop" != final ] && stop_args=(--stop-after "$stop")
  if ! "$bin/korvane_fit" "${stop_args[@]}" "$dir" >"$work/$name.fit" 2>&1; then
    echo "== $name ($part): fit failed: $(tail -1 "$work/$name.fit")"
    return 0
  fi
  local out=$work/$name.out
  KORVANE_INI="debug_msg=on;debug_msg_level=0;debug_msg_level_FTCL=3" \
    /usr/bin/time -f "Eco: process %e s, peak memory %M KiB" \
    "$bin/korvane_sh" "$here/eco_phases.tcl" "$dir" $snapshot >"$out" 2>&1
  echo "== $name ($part; fitted to $stop)"
  grep '^Eco: \|^Design has\|^Name lookup' "$out" | sed 's/^/   /'
  local load check peak bytes atoms
  load=$(field "$out" 's/^Eco: load \([0-9.]*\) s.*/\1/p')
  check=$(field "$out" 's/^Eco: load [0-9.]* s, check \([0-9.]*\) s.*/\1/p')
  peak=$(field "$out" 's/^Eco: process .* peak memory \([0-9]*\) KiB/\1/p')
  bytes=$(field "$out" 's/^Name lookup: \([0-9]*\) bytes for \([0-9]*\) atoms.*/\1/p')
  atoms=$(field "$out" 's/^Name lookup: [0-9]* bytes for \([0-9]*\) atoms.*/\1/p')
  local per_atom=?
  [ -n "$bytes" ] && [ "${atoms:-0}" -gt 0 ] && per_atom=$(awk -v b="$bytes" -v a="$atoms" 'BEGIN { printf "%.1f", b / a }')
  printf '%-16s %-10s %9s %8s %8s %9s %8s\n' "$name" "$part" "${atoms:-?}" "${load:-?}" "${check:-?}" "$per_atom" \
    "$(( ${peak:-0} / 1024 ))" >>"$summary"
  rm -rf "$dir"
}

if [ -d "$epfl" ]; then
  for circuit in adder dec i2c; do
    run_case "eco_$circuit" duskar_m1 final "" "$bin/korvane_gen" project --blif "$epfl/$circuit.blif"
  done
  for circuit in cavlc ctrl int2float priority router; do
    run_case "eco_$circuit" duskar_s1 final "" "$bin/korvane_gen" project --blif "$epfl/$circuit.blif"
  done
else
  echo "== eco_<EPFL circuits>: skipped, $epfl not found"
fi
run_case eco_gen_100k duskar_m1 place placed "$bin/korvane_gen" design --atoms 100000 --seed 1

# ---- edit rounds (bench/eco_rounds.tcl, eco_rounds_*) ----
# A generated design fitted to the end on duskar_m1 (100 000 atoms from the
# analytic placement start); rounds of eco connect,
# eco legalize and eco undo without the timing update, then fewer with it:
# time per word, the name lookup's rebuild, journal bytes per checkpoint,
# peak memory, and implement's time per connection against the full
# route's (route stage over the routed sinks).
rounds_summary=$work/rounds.txt
: >"$rounds_summary"
run_rounds_case() {
  local name=$1 atoms=$2 rounds=$3 timed=$4
  shift 4
  local dir=$work/$name
  case $name in $pattern) ;; *) return 0 ;; esac
  rm -rf "$dir"
  "$bin/korvane_gen" design --atoms "$atoms" --seed 1 --part duskar_m1 "$dir" >"$work/$name.gen" 2>&1 ||
    { echo "== $name: project not made: $(cat "$work/$name.gen")"; return 0; }
  "$bin/korvane_fit" --stats "$@" "$dir" >"$work/$name.fit" 2>&1 ||
    { echo "== $name: fit failed: $(tail -1 "$work/$name.fit")"; return 0; }
  local out=$work/$name.out
  KORVANE_INI="debug_msg=on;debug_msg_level=0;debug_msg_level_SUITE=3" \
    /usr/bin/time -f "Eco: process %e s, peak memory %M KiB" \
    "$bin/korvane_sh" "$here/eco_rounds.tcl" "$dir" "$rounds" "$timed" >"$out" 2>&1
  echo "== $name (duskar_m1, $atoms atoms)"
  grep '^Eco: ' "$out" | sed 's/^/   /'
  local route sinks bytes implement
  route=$(sed -n 's/^Stats: fdrgn_route *\([0-9.]*\) s.*/\1/p' "$work/$name.fit" | head -1)
  sinks=$(sed -n 's/^Eco: \([0-9]*\) routed sinks/\1/p' "$out")
  bytes=$(sed -n 's/.*VCM: restoring checkpoint [0-9]* from [0-9]* records, \([0-9]*\) bytes.*/\1/p' "$out" |
    awk '{ s += $1; n++ } END { if (n) printf "%.0f", s / n; else print "?" }')
  implement=$(sed -n 's/^Eco: untimed .* implement \([0-9.]*\) ms.*/\1/p' "$out")
  echo "   journal bytes per checkpoint (mean) $bytes; full route ${route:-?} s over ${sinks:-?} sinks:" \
    "$(awk -v r="${route:-0}" -v s="${sinks:-0}" 'BEGIN { if (s > 0) printf "%.3f ms", r * 1000 / s; else print "?" }')" \
    "per connection, implement ${implement:-?} ms per edit"
  printf '%-16s %8s %s\n' "$name" "$atoms" "$(grep '^Eco: untimed\|^Eco: timed\|^Eco: process' "$out" | tr '\n' ' ')" \
    >>"$rounds_summary"
  rm -rf "$dir"
}
run_rounds_case eco_rounds_10k 10000 1000 20
# The analytic placement start places 100 000 atoms in reasonable time; the
# rounds measure the editor, not the placement.
run_rounds_case eco_rounds_100k 100000 1000 20 --ini suite_place_start=analytic
# ---- end of edit rounds ----

# ---- basic edits (bench/eco_basic_edits.tcl, eco_basic_i2c) ----
# i2c fitted to the end on duskar_m1: 1 000 __legacy_make_connection /
# __legacy_remove_connection pairs and 1 000 __legacy_modify_lutmask edits
# in one session: time per edit, the share of legalize (implement's time,
# from its FTCL level-3 line), and the change log's bytes per row (from the
# unload's line).
basic_summary=$work/basic.txt
: >"$basic_summary"
run_basic_case() {
  local name=eco_basic_i2c dir=$work/eco_basic_i2c
  case $name in $pattern) ;; *) return 0 ;; esac
  if [ ! -d "$epfl" ]; then
    echo "== $name: skipped, $epfl not found"
    return 0
  fi
  rm -rf "$dir"
  "$bin/korvane_gen" project --blif "$epfl/i2c.blif" --part duskar_m1 "$dir" >"$work/$name.gen" 2>&1 ||
    { echo "== $name: project not made: $(cat "$work/$name.gen")"; return 0; }
  "$bin/korvane_fit" "$dir" >"$work/$name.fit" 2>&1 ||
    { echo "== $name: fit failed: $(tail -1 "$work/$name.fit")"; return 0; }
  local out=$work/$name.out
  KORVANE_INI="debug_msg=on;debug_msg_level=0;debug_msg_level_FTCL=3" \
    /usr/bin/time -f "Eco: process %e s, peak memory %M KiB" \
    "$bin/korvane_sh" "$here/eco_basic_edits.tcl" "$dir" 1000 1000 >"$out" 2>&1
  echo "== $name (duskar_m1)"
  grep '^Eco: ' "$out" | sed 's/^/   /'
  local phase share
  for phase in pairs masks; do
    share=$(awk -v p="$phase" '
      $0 == "Eco: begin " p { on = 1; next }
      $0 == "Eco: end " p { on = 0 }
      on && /^legalize: implement / { ms += $3 }
      $0 ~ "^Eco: " p " " { for (i = 1; i <= NF; i++) if ($i == "edit") per = $(i + 1); n = $3 }
      END { if (per > 0 && n > 0) printf "%.1f%% (%.3f ms of %.3f ms per edit)", 100 * ms / (per * n * (p == "pairs" ? 2 : 1)), ms / (n * (p == "pairs" ? 2 : 1)), per; else print "?" }' "$out")
    echo "   $phase: legalize share $share"
    printf '%-16s %-6s %s\n' "$name" "$phase" "$share" >>"$basic_summary"
  done
  sed -n 's/^Change log: \([0-9]*\) rows, \([0-9]*\) bytes.*/\1 \2/p' "$out" | tail -1 |
    awk '{ if ($1 > 0) printf "   change log: %d rows, %.1f bytes per row\n", $1, $2 / $1; else print "   change log: empty" }' |
    tee -a "$basic_summary"
  rm -rf "$dir"
}
run_basic_case
# ---- end of basic edits ----

# ---- commit (bench/eco_commit.tcl, eco_commit_100k) ----
# A generated 100 000-atom design fitted to the end on duskar_m1 (analytic
# placement start): after 100 legacy edits, `eco update_timing force_dat`
# and `eco commit_design` (wall time, peak memory); then 200 change-log
# rows recorded and written at commit (time per row; the log alone at 10 000
# rows: bench/eco_change_log_bench.cpp).
commit_summary=$work/commit.txt
: >"$commit_summary"
run_commit_case() {
  local name=eco_commit_100k dir=$work/eco_commit_100k
  case $name in $pattern) ;; *) return 0 ;; esac
  rm -rf "$dir"
  "$bin/korvane_gen" design --atoms 100000 --seed 1 --part duskar_m1 "$dir" >"$work/$name.gen" 2>&1 ||
    { echo "== $name: project not made: $(cat "$work/$name.gen")"; return 0; }
  "$bin/korvane_fit" --ini suite_place_start=analytic "$dir" >"$work/$name.fit" 2>&1 ||
    { echo "== $name: fit failed: $(tail -1 "$work/$name.fit")"; return 0; }
  local out=$work/$name.out
  /usr/bin/time -f "Eco: process %e s, peak memory %M KiB" \
    "$bin/korvane_sh" "$here/eco_commit.tcl" "$dir" 100 200 >"$out" 2>&1
  echo "== $name (duskar_m1, 100000 atoms)"
  grep '^Eco: ' "$out" | sed 's/^/   /' | tee -a "$commit_summary"
  rm -rf "$dir"
}
run_commit_case
# ---- end of commit ----

# ---- placement (bench/eco_place.tcl, eco_place_*) ----
# On duskar_m1, an EPFL circuit with one pipeline stage (eco_place_i2c) and a
# generated 10 000-atom design (eco_place_10k), fitted to the end: the legal
# locations of a register over 5 x 5, 10 x 10 and 20 x 20 boxes (trials,
# legal locations, trials per second, time shares of implement, of the
# timing update inside it and of the restores), a timing-driven place_node
# in the 20 x 20 box in ring mode and with 50 samples (trials until it
# stopped, wall time), peak memory, and the time per trial against the
# design's atoms. Implement's time comes from its FTCL level-3 line; the
# timing update's and a restore's from moves tried one by one
# (bench/eco_place.tcl), times the calls and restores of each search.
place_summary=$work/place.txt
: >"$place_summary"
run_place_case() {
  local name=$1
  shift
  local dir=$work/$name
  case $name in $pattern) ;; *) return 0 ;; esac
  rm -rf "$dir"
  "$@" --part duskar_m1 "$dir" >"$work/$name.gen" 2>&1 ||
    { echo "== $name: project not made: $(cat "$work/$name.gen")"; return 0; }
  "$bin/korvane_fit" "$dir" >"$work/$name.fit" 2>&1 ||
    { echo "== $name: fit failed: $(tail -1 "$work/$name.fit")"; return 0; }
  local out=$work/$name.out
  KORVANE_INI="debug_msg=on;debug_msg_level=0;debug_msg_level_FTCL=3;debug_msg_level_SUITE=3" \
    /usr/bin/time -f "Eco: process %e s, peak memory %M KiB" \
    "$bin/korvane_sh" "$here/eco_place.tcl" "$dir" >"$out" 2>&1
  echo "== $name (duskar_m1)"
  grep '^Eco: ' "$out" | grep -v '^Eco: \(begin\|end\) ' | sed 's/^/   /'
  # Per phase: implement's calls and milliseconds, restores, and the
  # candidates a place_node kept (its trials: restores plus kept ones).
  awk '
    /^Eco: begin / { phase = $3; impl[phase] = 0; n[phase] = 0; rest[phase] = 0; kept[phase] = 0; next }
    /^Eco: end / { phase = ""; next }
    phase != "" && /^legalize: implement / { impl[phase] += $3; n[phase]++ }
    phase != "" && /VCM: restoring checkpoint/ { rest[phase]++ }
    phase != "" && /^Successfully placed node / { kept[phase]++ }
    /^Eco: report / { wall[$3] = $9; trials[$3] = $5 }
    /^Eco: place / { pwall[$3] = $7 }
    /^Eco: design / { atoms = $3 }
    /^Eco: moves / { undo[$3] = $6 }
    END {
      upd = 0
      if (n["moves_timed"] > 0 && n["moves_untimed"] > 0)
        upd = impl["moves_timed"] / n["moves_timed"] - impl["moves_untimed"] / n["moves_untimed"]
      restore = undo["timed"] - undo["none"]
      printf "   timing update %.3f ms per legalize (implement %.3f ms timed, %.3f ms untimed); restore %.3f ms (undo %.3f ms less %.3f ms)\n",
        upd, n["moves_timed"] ? impl["moves_timed"] / n["moves_timed"] : 0,
        n["moves_untimed"] ? impl["moves_untimed"] / n["moves_untimed"] : 0, restore, undo["timed"], undo["none"]
      split("5 10 20", sizes, " ")
      for (i = 1; i <= 3; i++) {
        s = sizes[i]; p = "report" s; k = s "x" s; w = wall[k] * 1000
        if (w <= 0) continue
        printf "   report %s: implement %.1f%% (%d calls; its timing update %.1f%%), restores %.1f%% (%d)\n", k,
          100 * impl[p] / w, n[p], 100 * upd * n[p] / w, 100 * restore * rest[p] / w, rest[p]
        printf "%-16s %8s report %-6s trials %5d wall %8.3f s ms/trial %8.3f implement %5.1f%% timing %5.1f%% restores %5.1f%%\n",
          NAME, atoms, k, trials[k], wall[k], w / trials[k], 100 * impl[p] / w, 100 * upd * n[p] / w,
          100 * restore * rest[p] / w >> SUMMARY
      }
      split("ring random50", labels, " ")
      for (i = 1; i <= 2; i++) {
        l = labels[i]; p = "place_" l
        printf "   place_node %s: %d trials until it stopped (%d restores, %d kept), wall %s s\n", l, rest[p] + kept[p],
          rest[p], kept[p], pwall[l]
        printf "%-16s %8s place  %-8s trials %5d wall %8.3f s\n", NAME, atoms, l, rest[p] + kept[p], pwall[l] >> SUMMARY
      }
    }' NAME="$name" SUMMARY="$place_summary" "$out"
  rm -rf "$dir"
}
if [ -d "$epfl" ]; then
  run_place_case eco_place_i2c "$bin/korvane_gen" project --blif "$epfl/i2c.blif" --pipeline 1
else
  echo "== eco_place_i2c: skipped, $epfl not found"
fi
run_place_case eco_place_10k "$bin/korvane_gen" design --atoms 10000 --seed 1
# ---- end of placement ----

echo "== eco summary"
printf '%-16s %-10s %9s %8s %8s %9s %8s\n' case part atoms "load s" "check s" "B/atom" "peak MiB"
cat "$summary"
cat "$rounds_summary"
cat "$commit_summary"
cat "$place_summary"
if [ -s "$basic_summary" ]; then
  printf '%-16s %-6s %s\n' case phase "legalize share of an edit"
  cat "$basic_summary"
fi
