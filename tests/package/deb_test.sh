#!/usr/bin/env bash
# The Debian package, made from what the build already holds (debian/rules with
# VANTREL_PREBUILT: nothing is compiled again): it carries the programs in /usr/games, the sheets,
# the desktop entry, icons, metainfo and compressed manual pages, depends on the shared
# libraries the programs link (as dpkg-shlibdeps finds them), passes lintian without an error,
# and once unpacked into a scratch root its client shows the title with the unpacked sheets.
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
for tool in dpkg-buildpackage dh dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps installs dpkg-dev and debhelper)"
    exit 77
  fi
done
e2e_out=$(mktemp -d)
out=$e2e_out
source "$src/tests/e2e/processes.sh"
source "$src/tests/package/title.sh"

# The packaging runs in a copy of debian/ alone, so the source tree is left untouched and two
# builds can be packaged at once.
mkdir -p "$out/pkg/src"
cp -r "$src/debian" "$out/pkg/src/"
(cd "$out/pkg/src" && VANTREL_PREBUILT="$build" DEB_BUILD_OPTIONS="noautodbgsym" \
  dpkg-buildpackage -b -us -uc -d >"$out/dpkg-buildpackage.log" 2>&1) || fail "dpkg-buildpackage failed"
debs=("$out"/pkg/vantrel_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libsdl2-2.0-0 libfreetype6 libharfbuzz0b libpng16-16 libgnutls30 libvorbisfile3 libzstd1; do
  [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] || fail "Depends lacks $lib: $depends"
done
[[ $(dpkg-deb -f "$deb" Section) == games ]] || fail "section $(dpkg-deb -f "$deb" Section)"

dpkg-deb -x "$deb" "$out/root"
id=org.vantrel.Vantrel
for f in usr/games/vantrel usr/games/vantrel-practice-relay usr/share/vantrel/assets/chars/demon/idle.png \
  usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
  usr/share/icons/hicolor/{48x48,64x64,128x128,256x256}/apps/$id.png \
  usr/share/man/man6/vantrel.6.gz usr/share/man/man6/vantrel-practice-relay.6.gz \
  usr/share/doc/vantrel/copyright; do
  [[ -f $out/root/$f ]] || fail "not in the package: $f"
done

if command -v lintian >/dev/null; then
  # lintian warns when run as root, which CI does; its findings are what count.
  lintian --fail-on error --display-level '>=warning' "$out"/pkg/vantrel_*.changes >"$out/lintian.log" 2>&1 ||
    fail "lintian reports errors: $(cat "$out/lintian.log")"
  cat "$out/lintian.log"
else
  echo "note: lintian is not installed (scripts/install-deps installs it); the package was not checked by it"
fi

run_to_title "$out/root/usr/games/vantrel" "$out/root/usr/share/vantrel/assets"
echo "PASS"
