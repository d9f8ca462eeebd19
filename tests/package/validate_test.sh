#!/usr/bin/env bash
# The desktop files pass their validators: validate_test.sh desktop|metainfo|man FILE...
# Skips (status 77) with a message when the validator is not installed.
set -euo pipefail
kind=$1
shift
need() {
  if ! command -v "$1" >/dev/null; then
    echo "SKIP: $1 is not installed (scripts/install-deps installs $2)"
    exit 77
  fi
}
case $kind in
  desktop)
    need desktop-file-validate desktop-file-utils
    for f in "$@"; do
      msgs=$(desktop-file-validate "$f" 2>&1) || { echo "FAIL: $f"; echo "$msgs"; exit 1; }
      # Hints and deprecations are printed without failing; none is expected either.
      [[ -z $msgs ]] || { echo "FAIL: $f: $msgs"; exit 1; }
    done
    ;;
  metainfo)
    need appstreamcli appstream
    for f in "$@"; do
      appstreamcli validate --no-net --explain "$f" || { echo "FAIL: $f"; exit 1; }
    done
    ;;
  man)
    need groff groff-base
    for f in "$@"; do
      # Every groff warning counts: a macro misused, a line too long for the page, a bad escape.
      msgs=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$f" 2>&1)
      [[ -z $msgs ]] || { echo "FAIL: $f: $msgs"; exit 1; }
      # The NAME line must be one whatis(1) and apropos(1) can read.
      if command -v lexgrog >/dev/null; then
        lexgrog "$f" >/dev/null || { echo "FAIL: $f: its NAME section cannot be parsed"; exit 1; }
      fi
    done
    ;;
  *)
    echo "usage: validate_test.sh desktop|metainfo|man FILE..." >&2
    exit 2
    ;;
esac
echo "PASS"
