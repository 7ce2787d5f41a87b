#!/usr/bin/env bash
# `tellumorph build` on every accepted file of the BMP suite, one type each (in turn plane, cylinder,
# sphere, tessellated every other file): exit 0, the summary line, and an OBJ whose vertex and face
# counts are the estimate's and whose every coordinate is a finite number.
# usage: cli_corpus.sh --exe TELLUMORPH --suite DIR [--emulator RUNNER] [--windows-paths]
set -u
exe= suite= windows=0
runner=()
while [ $# -gt 0 ]; do
  case "$1" in
    --exe) exe=$2; shift 2 ;;
    --suite) suite=$2; shift 2 ;;
    --emulator) runner=("$2"); shift 2 ;;
    --windows-paths) windows=1; shift ;;
    *) echo "cli_corpus: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[ -n "$exe" ] && [ -n "$suite" ] || { echo "cli_corpus: --exe and --suite are required" >&2; exit 2; }
manifest=$suite/MANIFEST.tsv
[ -s "$manifest" ] || { echo "cli_corpus: no manifest at $manifest" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "MISMATCH $*" >&2; failures=$((failures + 1)); }

# Under Wine a unix path is reached through drive Z:, with backslashes.
host_path() {
  if [ "$windows" = 1 ]; then local p=${1//\//\\}; printf 'Z:%s' "$p"; else printf '%s' "$1"; fi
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

types=(plane cylinder sphere)
built=0
{
  IFS= read -r header
  header=${header%$'\r'}
  IFS=$'\x1f' read -r -a columns <<<"${header//$'\t'/$'\x1f'}"
  declare -A col
  for i in "${!columns[@]}"; do col[${columns[$i]}]=$i; done
  for needed in file verdict width rows; do
    [ -n "${col[$needed]:-}" ] || { echo "cli_corpus: manifest lacks column $needed" >&2; exit 1; }
  done
  while IFS= read -r line; do
    line=${line%$'\r'}
    [ -n "$line" ] || continue
    IFS=$'\x1f' read -r -a f <<<"${line//$'\t'/$'\x1f'}"
    [ "${f[${col[verdict]}]:-}" = accepted ] || continue
    file=${f[${col[file]}]}
    w=${f[${col[width]}]} h=${f[${col[rows]}]}
    type=${types[$((built % 3))]}
    tessellate=$((built % 2))
    built=$((built + 1))
    options=(--type "$type")
    [ "$tessellate" = 1 ] && options+=(--tessellate)
    obj=$work/out$built.obj
    "${runner[@]}" "$exe" build "${options[@]}" "$(host_path "$suite/$file")" -o "$(host_path "$obj")" \
      >"$work/stdout" 2>"$work/stderr" </dev/null
    rc=$?
    label="$file ($type)"
    [ "$tessellate" = 1 ] && label="$file ($type tessellated)"
    read -r want_v want_f <<<"$(expected_counts "$type" "$tessellate" "$w" "$h")"
    out=$(tr -d '\r' <"$work/stdout")
    [ "$rc" = 0 ] || { fail "$label: exit $rc: $(tr -d '\r' <"$work/stderr")"; continue; }
    [ "$out" = "$type: $want_v vertices, $want_f faces -> $(host_path "$obj")" ] || fail "$label: stdout '$out'"
    [ -s "$obj" ] || { fail "$label: no OBJ written"; continue; }
    # Every v line has exactly three coordinates, each a finite decimal number (no nan, no inf).
    read -r got_v got_f bad first <<<"$(tr -d '\r' <"$obj" | awk '
      BEGIN { finite = "^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$" }
      $1 == "v" { v++; ok = NF == 4; for (i = 2; i <= NF; i++) if ($i !~ finite) ok = 0;
                  if (!ok && !bad++) first = NR }
      $1 == "f" { f++ }
      END { print v + 0, f + 0, bad + 0, (first ? first : "-") }')"
    [ "$got_v" = "$want_v" ] || fail "$label: $got_v vertices in the OBJ, want $want_v"
    [ "$got_f" = "$want_f" ] || fail "$label: $got_f faces in the OBJ, want $want_f"
    [ "$bad" = 0 ] || fail "$label: $bad vertex lines not three finite numbers, the first at line $first"
  done
} <"$manifest"
[ "$built" -gt 0 ] || fail "no accepted file in the manifest"

if [ "$failures" -gt 0 ]; then
  echo "cli_corpus: $failures mismatches over $built builds" >&2
  exit 1
fi
echo "cli_corpus: $built accepted files built through the CLI, every OBJ finite and of the estimated size"
