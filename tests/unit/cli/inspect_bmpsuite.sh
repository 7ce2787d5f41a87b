#!/usr/bin/env bash
# Runs `tellumorph inspect` on every file of the BMP suite and on bad command lines; fails on any
# difference from the manifest's verdict, the exit code, or the exact line on stdout/stderr.
# usage: inspect_bmpsuite.sh --exe TELLUMORPH --suite DIR [--emulator RUNNER] [--windows-paths]
set -u
script=inspect_bmpsuite
source "$(dirname "${BASH_SOURCE[0]}")/../suite_cli.sh"
suite_args "$@"

# run ARG...: sets rc, out and err (CR LF from the Windows C runtime read as LF).
run() {
  "${runner[@]}" "$exe" "$@" >"$work/out" 2>"$work/err" </dev/null
  rc=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
}

expected_message() {  # VERDICT PATH
  case "$1" in
    "must be 24 bit") printf 'The bitmap %s must be 24 bit.' "$2" ;;
    "must be uncompressed") printf 'The bitmap %s must be uncompressed.' "$2" ;;
    "must be at least 3x3 (in pixels)") printf 'The bitmap %s must be at least 3x3 (in pixels).' "$2" ;;
    "Error allocating memory") printf 'Error allocating memory for bitmap bits for %s.' "$2" ;;
    "Error locking memory") printf 'Error locking memory for bitmap bits for %s.' "$2" ;;
    "Error reading bitmap file header") printf 'Error reading bitmap file header for %s.' "$2" ;;
    "Error reading bitmap info header") printf 'Error reading bitmap info header for %s.' "$2" ;;
    *) return 1 ;;
  esac
}

# The six count lines for a grid, as inspect prints them.
count_lines() {  # W H
  local type tessellate vertices faces
  for type in plane cylinder sphere; do
    for tessellate in 0 1; do
      read -r vertices faces <<<"$(expected_counts "$type" "$tessellate" "$1" "$2")"
      [ "$tessellate" = 1 ] && printf '%s tessellated' "$type" || printf '%s' "$type"
      printf ' verts:%d    faces:%d\n' "$vertices" "$faces"
    done
  done
}

files=0 accepted=0 refused=0
{
  manifest_header file width verdict rows top_down row_padding block_size grid_bytes
  while next_row; do
    file=${f[${col[file]}]:-}
    verdict=${f[${col[verdict]}]:-}
    arg=$(host_path "$suite/$file")
    files=$((files + 1))
    run inspect "$arg"
    if [ "$verdict" = accepted ]; then
      accepted=$((accepted + 1))
      w=${f[${col[width]}]:-} h=${f[${col[rows]}]:-}
      declared=${f[${col[block_size]}]:-} grid=${f[${col[grid_bytes]}]:-}
      block=$((declared > grid ? declared : grid))
      want=$(printf 'ok %s %s %s %s %s\n' "$w" "$h" "${f[${col[top_down]}]:-}" "${f[${col[row_padding]}]:-}" "$block"
             count_lines "$w" "$h")
      [ "$rc" = 0 ] || fail "$file: exit $rc, want 0 (stderr: $err)"
      [ -z "$err" ] || fail "$file: stderr '$err', want none"
      [ "$out" = "$want" ] || fail "$file: stdout
$out
want
$want"
    else
      refused=$((refused + 1))
      if ! want=$(expected_message "$verdict" "$arg"); then
        fail "$file: unknown verdict '$verdict'"
        continue
      fi
      [ "$rc" = 1 ] || fail "$file: exit $rc, want 1"
      [ -z "$out" ] || fail "$file: stdout '$out', want none"
      [ "$err" = "$want" ] || fail "$file: stderr '$err', want '$want'"
    fi
  done
} <"$manifest"
[ "$files" -gt 0 ] || fail "no files in the manifest"

# Command lines: usage errors exit 2, --help exits 0, a missing file is a load failure.
run inspect
[ "$rc" = 2 ] && [[ "$err" == "usage: tellumorph inspect FILE.bmp"* ]] || fail "no argument: exit $rc, stderr '$err'"
run inspect a.bmp b.bmp
[ "$rc" = 2 ] && [[ "$err" == "usage: tellumorph inspect FILE.bmp"* ]] || fail "two arguments: exit $rc, stderr '$err'"
run inspect --bogus
[ "$rc" = 2 ] && [ -z "$out" ] || fail "unknown option: exit $rc, stdout '$out'"
run inspect --help
[ "$rc" = 0 ] && [[ "$out" == "usage: tellumorph inspect FILE.bmp"* ]] && [ -z "$err" ] || fail "--help: exit $rc, stdout '$out'"
missing=$(host_path "$suite/absent.bmp")
run inspect "$missing"
[ "$rc" = 1 ] && [ "$err" = "Error getting handle to $missing." ] && [ -z "$out" ] || fail "missing file: exit $rc, stderr '$err'"
if [ "$windows" = 1 ]; then sep='\'; else sep=/; fi
run inspect absent-here.bmp
[ "$rc" = 1 ] && [ "$err" = "Error getting handle to .${sep}absent-here.bmp." ] || fail "bare missing name: exit $rc, stderr '$err'"

if [ "$failures" -gt 0 ]; then
  echo "inspect_bmpsuite: $failures mismatches over $files files" >&2
  exit 1
fi
echo "inspect_bmpsuite: $files files ($accepted accepted, $refused refused) and 6 command lines as expected"
