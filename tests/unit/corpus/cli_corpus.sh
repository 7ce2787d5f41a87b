#!/usr/bin/env bash
# `tellumorph build` on every accepted file of the BMP suite, one type each (in turn plane, cylinder,
# sphere, tessellated every other file) as the extension builds it (--extension-mesh): exit 0, the
# summary line, and an OBJ whose vertex and face counts are the estimate's and whose every
# coordinate is a finite number.
# usage: cli_corpus.sh --exe TELLUMORPH --suite DIR [--emulator RUNNER] [--windows-paths]
set -u
script=cli_corpus
source "$(dirname "${BASH_SOURCE[0]}")/../suite_cli.sh"
suite_args "$@"

types=(plane cylinder sphere)
built=0
{
  manifest_header file verdict width rows
  while next_row; do
    [ "${f[${col[verdict]}]:-}" = accepted ] || continue
    file=${f[${col[file]}]}
    w=${f[${col[width]}]} h=${f[${col[rows]}]}
    type=${types[$((built % 3))]}
    tessellate=$((built % 2))
    built=$((built + 1))
    options=(--type "$type" --extension-mesh)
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
