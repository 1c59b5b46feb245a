# Sourced by the bench scripts after they set $bin (the build's bin folder)
# and $work (their scratch folder).

# A fresh generated design, project $1 with $2 atoms (seed 1) on part $3, at
# $work/src/$1; false, with a line saying why, when korvane_gen refuses.
gen_project() {
  local src=$work/src/$1
  rm -rf "$src"
  mkdir -p "$work/src"
  if ! "$bin/korvane_gen" design --atoms "$2" --seed 1 --part "$3" "$src" >"$work/$1.gen" 2>&1; then
    echo "== $1 ($3): project not made: $(cat "$work/$1.gen")"
    return 1
  fi
}
