# Sourced by the scripts that run the tellumorph CLI over a BMP suite's MANIFEST.tsv; they set
# `script` (the name their messages start with) first.

# suite_args "$@": --exe TELLUMORPH --suite DIR [--emulator RUNNER] [--windows-paths]. Sets exe, suite,
# runner, windows and manifest, and a scratch directory `work` removed at exit.
suite_args() {
  exe= suite= windows=0
  runner=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --exe) exe=$2; shift 2 ;;
      --suite) suite=$2; shift 2 ;;
      --emulator) runner=("$2"); shift 2 ;;
      --windows-paths) windows=1; shift ;;
      *) echo "$script: unknown argument '$1'" >&2; exit 2 ;;
    esac
  done
  [ -n "$exe" ] && [ -n "$suite" ] || { echo "$script: --exe and --suite are required" >&2; exit 2; }
  manifest=$suite/MANIFEST.tsv
  [ -s "$manifest" ] || { echo "$script: no manifest at $manifest" >&2; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

failures=0
fail() { echo "MISMATCH $*" >&2; failures=$((failures + 1)); }

# The path as the program is given it: under Wine, drive Z: with backslashes.
host_path() {
  if [ "$windows" = 1 ]; then local p=${1//\//\\}; printf 'Z:%s' "$p"; else printf '%s' "$1"; fi
}

# manifest_header COLUMN...: reads the header line from stdin into col (name -> index); exits when a
# named column is missing. Tabs become a separator that is not blank, so that empty fields do not merge.
manifest_header() {
  local header i needed
  IFS= read -r header
  header=${header%$'\r'}
  IFS=$'\x1f' read -r -a columns <<<"${header//$'\t'/$'\x1f'}"
  declare -gA col
  for i in "${!columns[@]}"; do col[${columns[$i]}]=$i; done
  for needed in "$@"; do
    [ -n "${col[$needed]:-}" ] || { echo "$script: manifest lacks column $needed" >&2; exit 1; }
  done
}

# next_row: the next non-blank line from stdin into the array f; false at the end.
next_row() {
  local line
  while IFS= read -r line; do
    line=${line%$'\r'}
    [ -n "$line" ] || continue
    IFS=$'\x1f' read -r -a f <<<"${line//$'\t'/$'\x1f'}"
    return 0
  done
  return 1
}

# The counts for a W x H grid, written out here on their own: "VERTICES FACES".
expected_counts() {  # TYPE TESSELLATE W H
  local w=$3 h=$4
  case "$1:$2" in
    plane:0) echo $((w * h + (w - 2) * (h - 2))) $((2 * (w - 1) * (h - 1))) ;;
    plane:1) echo $((w * h + (w - 2) * (h - 2))) $((4 * (w - 1) * (h - 1))) ;;
    cylinder:0) echo $((w * h)) $((w * (h - 1) + 2)) ;;
    cylinder:1) echo $((w * h)) $((2 * w * h - 4)) ;;
    sphere:0) echo $((w * h + 2)) $((w * (h + 1))) ;;
    sphere:1) echo $((w * h + 2)) $((2 * w * h)) ;;
  esac
}
