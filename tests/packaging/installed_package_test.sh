#!/usr/bin/env bash
# The Debian package on the machine itself: lintian finds no error, apt installs it, the
# installed programs, module, desktop entry, icons, manual pages and completion work from
# their system places, the window opens a PNG named on its command line, and a purge (with
# the packages apt installed only for it) leaves the machine's package list and files as they
# were. Runs the window under the current display.
#   installed_package_test.sh DEB
set -uo pipefail
deb=$(realpath "$1")
tests=$(cd "$(dirname "$0")/.." && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
apt_get() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq "$@"; }
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' |
  awk '$1 ~ /^.i/ {print $2}' | sort; }
id=org.orlimo.Orlimo

if dpkg-query -W -f='${db:Status-Abbrev}' orlimo 2>/dev/null | grep -q '^.i'; then
  echo "FAIL: the orlimo package is already installed here; remove it first" >&2
  exit 1
fi
version=$(dpkg-deb -f "$deb" Version)
[ -n "${DISPLAY:-}" ] || { echo "FAIL: needs a display" >&2; exit 1; }

# Lintian: errors fail, everything else is listed.
lintian_out=$(lintian --fail-on error "$deb" 2>&1)
lintian_status=$?
[ -z "$lintian_out" ] || printf '%s\n' "$lintian_out"
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"
echo "lintian: $(printf '%s\n' "$lintian_out" | grep -c '^E:') errors," \
  "$(printf '%s\n' "$lintian_out" | grep -c '^W:') warnings"

before=$(mktemp)
after=$(mktemp)
work=$(mktemp -d)
chmod 755 "$work"
installed_packages >"$before"
remove_all() {
  apt_get purge orlimo >/dev/null 2>&1
  installed_packages >"$after"
  local extra
  extra=$(comm -13 "$before" "$after")
  [ -z "$extra" ] || apt_get purge $extra >/dev/null 2>&1
}
finish() {
  if dpkg-query -W -f='${db:Status-Abbrev}' orlimo 2>/dev/null | grep -q '^.i'; then
    remove_all
  fi
  rm -rf "$before" "$after" "$work"
}
trap finish EXIT

apt_get install --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; echo "FAIL: apt could not install $deb" >&2; exit 1; }
echo "installed orlimo $version with apt"

# The programs from /usr/bin, run from a folder of their own, outside the checkout.
out=$(/usr/bin/orlimo-segment --version) || fail "orlimo-segment --version failed"
[ "$out" = "orlimo-segment (Orlimo $version)" ] || fail "orlimo-segment --version: '$out'"
out=$(/usr/bin/orlimo --version) || fail "orlimo --version failed"
[ "$out" = "orlimo (Orlimo $version)" ] || fail "orlimo --version: '$out'"
python3 "$tests/support/write_png.py" "$work/in.png"
record=$(cd "$work" && /usr/bin/orlimo-segment --json watershed-pyramid -o out.png in.png) ||
  fail "the installed orlimo-segment could not segment in.png"
[ "$(head -c 8 "$work/out.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  fail "no PNG written by the installed orlimo-segment"
printf '%s\n' "$record" | grep -q '"levels"' || fail "no JSON record: $record"

# The module for Debian's python3, found without PYTHONPATH (-I ignores it and the folder).
out=$(cd / && /usr/bin/python3 -I -c '
import numpy, orlimo
image = numpy.zeros((6, 8, 3), numpy.uint8)
image[:, 4:] = (32, 64, 192)
ws = orlimo.watershed(image)
print(orlimo.__file__, ws.labels.shape)' 2>&1) || fail "import orlimo: $out"
[ "$out" = "/usr/lib/python3/dist-packages/orlimo/__init__.py (6, 8)" ] ||
  fail "the module is not the installed one, or failed: $out"

# Menu data in the standard places, and "Open with" for images.
for file in "applications/$id.desktop" "metainfo/$id.metainfo.xml" \
  "icons/hicolor/scalable/apps/$id.svg" "bash-completion/completions/orlimo-segment" \
  "doc/orlimo/copyright"; do
  [ -f "/usr/share/$file" ] || fail "/usr/share/$file is missing"
done
for size in 16 24 32 48 64 128 256; do
  [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" ] || fail "no $size px icon"
done
desktop-file-validate "/usr/share/applications/$id.desktop" | grep -E ': (error|warning): ' &&
  fail "the installed desktop entry does not validate"
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "the installed AppStream record does not validate"
# desktop-file-utils' trigger has put the entry in the MIME cache that file managers read.
grep -q "^image/png=.*$id.desktop" /usr/share/applications/mimeinfo.cache ||
  fail "no image/png entry for $id.desktop in mimeinfo.cache"
if [ -d /usr/share/mime/image ]; then
  [ -f /usr/share/mime/image/x-portable-arbitrarymap.xml ] || fail "PAM's MIME type unknown"
fi
for program in orlimo orlimo-segment; do
  [ "$(man -w "$program" 2>/dev/null)" = "/usr/share/man/man1/$program.1.gz" ] ||
    fail "man -w $program does not find the installed page"
done
out=$(bash -c 'source /usr/share/bash-completion/completions/orlimo-segment &&
  complete -p orlimo-segment' 2>&1)
[ "$out" = "complete -F _orlimo_segment orlimo-segment" ] || fail "completion: $out"

# The installed window opens a PNG given on its command line.
bash "$tests/app/orlimo_binary_test.sh" open-file /usr/bin/orlimo "$version" ||
  fail "the installed window did not open a PNG named on its command line"

# Removal: the package and what apt installed for it; nothing of it stays.
remove_all
installed_packages >"$after"
diff "$before" "$after" >/dev/null ||
  fail "the package list differs after the purge: $(diff "$before" "$after" | tr '\n' ' ')"
for path in /usr/bin/orlimo /usr/bin/orlimo-segment /usr/lib/python3/dist-packages/orlimo \
  "/usr/share/applications/$id.desktop" /usr/share/doc/orlimo \
  "/usr/share/icons/hicolor/16x16/apps/$id.png" /usr/share/man/man1/orlimo.1.gz \
  /usr/share/bash-completion/completions/orlimo-segment; do
  [ ! -e "$path" ] || fail "$path is left after the purge"
done
grep -q "$id.desktop" /usr/share/applications/mimeinfo.cache 2>/dev/null &&
  fail "mimeinfo.cache still names $id.desktop"
echo "removed orlimo and what apt installed for it"

[ "$failures" -eq 0 ] || exit 1
echo "ok: orlimo $version installs with apt, runs from /usr/bin, opens a PNG and purges cleanly"
