#!/usr/bin/env bash
# What the package puts on a desktop, checked by the desktop's own validators: the desktop
# entry, the AppStream record and the MIME type; the icons at their sizes; and manual pages
# that name every option --help names.
#   package_files_test.sh SOURCE_DIR GENERATED_DIR ORLIMO ORLIMO_SEGMENT
set -uo pipefail
source_dir=$1
generated=$2
orlimo=$3
segment=$4
id=org.orlimo.Orlimo
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

out=$(desktop-file-validate "$source_dir/$id.desktop" 2>&1) || fail "desktop-file-validate: $out"
# Hints are allowed (two main categories are asked for); errors and warnings are not.
printf '%s\n' "$out" | grep -E ': (error|warning): ' && fail "desktop entry: $out"
grep -qx 'Exec=orlimo %f' "$source_dir/$id.desktop" || fail "Exec is not 'orlimo %f'"
for type in image/png image/jpeg image/tiff image/gif image/webp image/bmp \
  image/x-portable-anymap image/x-portable-bitmap image/x-portable-graymap \
  image/x-portable-pixmap image/x-portable-arbitrarymap image/vnd.zbrush.pcx image/x-tga \
  image/vnd.microsoft.icon image/x-win-bitmap application/x-navi-animation image/x-xpixmap; do
  grep -q "^MimeType=\(.*;\)\?$type;" "$source_dir/$id.desktop" || fail "MimeType lacks $type"
done

out=$(appstreamcli validate --no-net "$generated/$id.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"
xmllint --noout "$source_dir/$id.mime.xml" 2>&1 || fail "MIME type file is not XML"

# PNG width and height are the IHDR's first two 32-bit big-endian numbers.
for size in 16 24 32 48 64 128 256; do
  png="$generated/icons/${size}x${size}/$id.png"
  [ -f "$png" ] || { fail "no $size px icon"; continue; }
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" \
    $5*16777216+$6*65536+$7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "$size px icon is $dims"
done

for pair in "orlimo:$orlimo" "orlimo-segment:$segment"; do
  name=${pair%%:*}
  binary=${pair#*:}
  page="$generated/$name.1.gz"
  [ -f "$page" ] || { fail "no manual page $page"; continue; }
  text=$(MANWIDTH=100 man -l "$page" 2>&1)
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$name.1: $warnings"
  printf '%s\n' "$text" | grep -q "^NAME" || fail "$name.1 has no NAME section"
  for option in $("$binary" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
  do
    # In the page's source, not its rendering, which may break or hyphenate a long word.
    zcat "$page" | sed 's/\\-/-/g' | grep -qe "$option\b" || fail "$name.1 does not name $option"
  done
done

[ "$failures" -eq 0 ] || exit 1
echo "ok: desktop entry, AppStream record, MIME type, icons and manual pages"
