#!/usr/bin/env bash
# Runs the real program binary as a user would.
#   no-display ORLIMO: without a display it must say so in one line and fail.
#   command-line ORLIMO VERSION:
#                      --help and --version print and succeed without a display; any other
#                      argument is refused with a usage line and status 2.
#   open-file ORLIMO VERSION:
#                      under the current display, `orlimo FILE` opens the window with FILE
#                      (a PNG named relative to the working folder) and File > Exit ends it.
#   session ORLIMO:    under the current display, open an image through the real file dialog
#                      with Ctrl-O, see its name in the title, run Watershed only and Pyramid
#                      only by their keys and see their console lines at once, and leave by
#                      File > Exit.
set -uo pipefail
mode=$1
orlimo=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }

# A scratch folder, and the program started later as $pid, both gone when the script ends.
start_scratch() {
  dir=$(mktemp -d)
  pid=""
  trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; fi; rm -rf "$dir"' EXIT
}

# File > Exit from the keyboard; the program must end with status 0.
exit_by_file_menu() {
  xdotool key alt+f
  sleep 1
  xdotool key e
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "File > Exit did not end the program"
  local rc=0
  wait "$pid" || rc=$?
  pid=""
  [ "$rc" -eq 0 ] || { cat "$dir/out" >&2; fail "exit status $rc"; }
}

support=$(cd "$(dirname "$0")/../support" && pwd)

case "$mode" in
command-line)
  version=$3
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$orlimo" --help 2>&1)
  [ $? -eq 0 ] || fail "--help failed: $out"
  [ "$(printf '%s\n' "$out" | head -1)" = "Usage: orlimo [FILE]" ] || fail "--help printed: $out"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$orlimo" --version 2>&1)
  [ $? -eq 0 ] || fail "--version failed: $out"
  [ "$out" = "orlimo (Orlimo $version)" ] || fail "--version printed '$out'"
  # Refused before any display is needed: with one set, no window may open either.
  for args in "-x" "--display=:0" "a.png b.png" "--help --bogus"; do
    # shellcheck disable=SC2086
    err=$("$orlimo" $args 2>&1 >/dev/null)
    rc=$?
    [ "$rc" -eq 2 ] || fail "'$args': exit status $rc, not 2"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 2 ] || fail "'$args': expected 2 lines: $err"
    printf '%s\n' "$err" | head -1 | grep -q '^orlimo: ' || fail "'$args': first line: $err"
    printf '%s\n' "$err" | tail -1 | grep -q '^Usage: orlimo ' || fail "'$args': no usage: $err"
  done
  echo "ok: --help, --version and refused arguments"
  ;;
open-file)
  version=$3
  [ -n "${DISPLAY:-}" ] || fail "needs a display"
  start_scratch
  python3 "$support/write_png.py" "$dir/two regions.png"
  title="Orlimo $version - [two regions.png]"
  (cd "$dir" && GSETTINGS_BACKEND=memory exec "$orlimo" "two regions.png" >out 2>&1) &
  pid=$!
  win=""
  for _ in $(seq 100); do
    win=$(xdotool search --name "^Orlimo ${version//./\\.} - " 2>/dev/null | head -1)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$dir/out" >&2; fail "the program ended"; }
    sleep 0.2
  done
  [ -n "$win" ] || { cat "$dir/out" >&2; fail "no window with an image in its title"; }
  [ "$(xdotool getwindowname "$win")" = "$title" ] ||
    fail "title is '$(xdotool getwindowname "$win")', not '$title'"
  xdotool windowfocus --sync "$win"
  exit_by_file_menu
  echo "ok: '$title' shown and closed with status 0"
  ;;
no-display)
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$orlimo" 2>&1 >/dev/null)
  rc=$?
  [ "$rc" -ne 0 ] || fail "exit status 0 without a display"
  [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "expected one line on stderr, got: $err"
  printf '%s\n' "$err" | grep -qi 'display' || fail "the line does not mention the display: $err"
  echo "ok: $err"
  ;;
session)
  [ -n "${DISPLAY:-}" ] || fail "needs a display"
  start_scratch
  # A 4 x 2 binary PPM.
  printf 'P6\n4 2\n255\n' > "$dir/pic.ppm"
  head -c 24 /dev/urandom >> "$dir/pic.ppm"

  GSETTINGS_BACKEND=memory "$orlimo" >"$dir/out" 2>&1 &
  pid=$!
  win=$(timeout 20 xdotool search --sync --name '^Orlimo 2\.0$' | head -1)
  [ -n "$win" ] || fail "no window titled Orlimo 2.0"
  # 538 x 300, or wider where the whole tool bar needs more.
  geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  [ "${geometry#*x}" = "300" ] && [ "${geometry%x*}" -ge 538 ] ||
    fail "window is $geometry, not 300 high and at least 538 wide"

  xdotool windowfocus --sync "$win"
  xdotool key ctrl+o
  dialog=$(timeout 20 xdotool search --sync --name '^Select file$' | head -1)
  [ -n "$dialog" ] || fail "Ctrl-O showed no file dialog"
  xdotool windowfocus --sync "$dialog"
  sleep 0.5
  xdotool type --delay 30 "$dir/pic.ppm"
  sleep 0.5
  xdotool key Return
  title=""
  for _ in $(seq 100); do
    title=$(xdotool getwindowname "$win" 2>/dev/null)
    [ "$title" = "Orlimo 2.0 - [pic.ppm]" ] && break
    sleep 0.2
  done
  [ "$title" = "Orlimo 2.0 - [pic.ppm]" ] || fail "title is '$title', not 'Orlimo 2.0 - [pic.ppm]'"

  # The console lines of a run show while the program still runs, not only at its exit.
  xdotool windowfocus --sync "$win"
  for step in "F3:nbBasins : " "F2:pyramid height IR : "; do
    key=${step%%:*}
    line=${step#*:}
    xdotool key "$key"
    for _ in $(seq 100); do grep -q "^$line[0-9]" "$dir/out" && break; sleep 0.1; done
    grep -q "^$line[0-9]" "$dir/out" || { cat "$dir/out" >&2; fail "$key printed no '$line' line"; }
    grep -q '^[0-9]*\.[0-9][0-9][0-9] seconds$' "$dir/out" || fail "$key printed no timing line"
  done
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the segmentations"

  exit_by_file_menu
  echo "ok: opened pic.ppm, segmented it and exited with status 0"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
