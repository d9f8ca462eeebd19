#!/usr/bin/env bash
# `cmake --install` into a scratch prefix lays out both programs, the sheets, the desktop entry,
# the icons, the metainfo and the manual pages; the installed client, run from elsewhere, finds
# its installed sheets and shows the title; the installed relay runs.
set -euo pipefail
build=$1
e2e_out=$(mktemp -d)
out=$e2e_out
source "$(dirname "$0")/../e2e/processes.sh"
source "$(dirname "$0")/title.sh"

prefix=$out/prefix
cmake --install "$build" --prefix "$prefix" >"$out/install.log" || fail "cmake --install failed"
id=org.vantrel.Vantrel
for f in bin/vantrel bin/vantrel-practice-relay \
  share/vantrel/assets/chars/snob_default/idle.png share/vantrel/assets/sprites/objects/station_water_v3.png \
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/{48x48,64x64,128x128,256x256}/apps/$id.png \
  share/man/man6/vantrel.6 share/man/man6/vantrel-practice-relay.6; do
  [[ -f $prefix/$f ]] || fail "not installed: $f"
done
[[ -x $prefix/bin/vantrel && -x $prefix/bin/vantrel-practice-relay ]] || fail "the programs are not executable"
# Each icon is as large as its folder says.
for n in 48 64 128 256; do
  size=$(python3 "$(dirname "$0")/../e2e/png_probe.py" "$prefix/share/icons/hicolor/${n}x$n/apps/$id.png" size)
  [[ $size == "$n $n" ]] || fail "the ${n}x$n icon is $size"
done
# The metainfo as installed: its launchable names the installed desktop entry.
if command -v appstreamcli >/dev/null; then
  appstreamcli validate-tree --no-net "$prefix" >"$out/validate-tree.log" 2>&1 ||
    fail "appstreamcli validate-tree: $(cat "$out/validate-tree.log")"
else
  echo "note: appstreamcli is not installed (scripts/install-deps installs appstream); the installed tree was not checked"
fi
"$prefix/bin/vantrel-practice-relay" --help >"$out/relay-help.log" 2>&1 || fail "the installed relay does not run"

run_to_title "$prefix/bin/vantrel" "$prefix/share/vantrel/assets"
echo "PASS"
