#!/usr/bin/env bash
# The bash completion of orlimo-segment and orlimo, run as bash would run it: methods first,
# then options or files by the extensions each place accepts, and the same options as --help.
#   completion_test.sh COMPLETION_FILE ORLIMO_SEGMENT ORLIMO
set -uo pipefail
completion=$(realpath "$1")
segment=$(realpath "$2")
orlimo=$(realpath "$3")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# shellcheck source=/dev/null
source "$completion"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
touch a.png B.JPG c.tif d.tiff e.gif f.webp g.bmp h.ppm i.pam j.xpm k.txt l.tga m.Pnm n.ico \
  o.cur p.ani q.pcx r.pbm s.pgm noextension ./-dash.png
mkdir shots

# Completes the words of LINE (split at spaces; a trailing space starts an empty last word)
# and prints the candidates sorted, one line.
candidates() {
  local line=$1 function=$2
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  "$function" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

inputs="-dash.png B.JPG a.png c.tif d.tiff e.gif f.webp g.bmp h.ppm i.pam j.xpm l.tga m.Pnm"
inputs="$inputs n.ico o.cur p.ani q.pcx r.pbm s.pgm shots"
while IFS='|' read -r line function expected; do
  [ -z "$line" ] && continue
  [ "$expected" = "INPUTS" ] && expected=$inputs
  got=$(candidates "$line" "$function")
  [ "$got" = "$expected" ] || fail "'$line': got '$got', expected '$expected'"
done <<'CASES'
orlimo-segment |_orlimo_segment|pyramid watershed watershed-pyramid
orlimo-segment water|_orlimo_segment|watershed watershed-pyramid
orlimo-segment --le|_orlimo_segment|--level --levels-dir
orlimo-segment pyramid |_orlimo_segment|INPUTS
orlimo-segment -q watershed a.png |_orlimo_segment|INPUTS
orlimo-segment -o out.png pyr|_orlimo_segment|pyramid
orlimo-segment --output = x.png water|_orlimo_segment|watershed watershed-pyramid
orlimo-segment --json -t 30 --level 2 --scale 4 --max-pixels 9 --threads 2 |_orlimo_segment|pyramid watershed watershed-pyramid
orlimo-segment -o |_orlimo_segment|-dash.png B.JPG a.png c.tif d.tiff g.bmp h.ppm m.Pnm shots
orlimo-segment pyramid --output |_orlimo_segment|-dash.png B.JPG a.png c.tif d.tiff g.bmp h.ppm m.Pnm shots
orlimo-segment --output = |_orlimo_segment|-dash.png B.JPG a.png c.tif d.tiff g.bmp h.ppm m.Pnm shots
orlimo-segment --labels |_orlimo_segment|-dash.png a.png c.tif d.tiff shots
orlimo-segment --labels = d|_orlimo_segment|d.tiff
orlimo-segment --levels-dir |_orlimo_segment|shots
orlimo-segment -t |_orlimo_segment|
orlimo-segment --scale |_orlimo_segment|
orlimo-segment pyramid -|_orlimo_segment|--help --json --labels --level --levels-dir --max-pixels --output --quiet --regions --scale --threads --threshold --version -h -o -q -t
orlimo-segment -- |_orlimo_segment|pyramid watershed watershed-pyramid
orlimo-segment -- pyramid -|_orlimo_segment|-dash.png
orlimo |_orlimo|INPUTS
orlimo --v|_orlimo|--version
orlimo -- -|_orlimo|-dash.png
CASES

# The options offered are the options --help lists.
help_options() { "$1" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | LC_ALL=C sort -u |
  tr '\n' ' ' | sed 's/ $//'; }
for pair in "$segment:orlimo-segment -:_orlimo_segment" "$orlimo:orlimo -:_orlimo"; do
  IFS=: read -r binary line function <<<"$pair"
  listed=$(help_options "$binary")
  offered=$(candidates "$line" "$function")
  [ "$listed" = "$offered" ] || fail "$line: --help lists '$listed', completion offers '$offered'"
done

[ "$failures" -eq 0 ] || exit 1
echo "ok: completion cases and options in step with --help"
