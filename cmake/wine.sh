#!/bin/sh
# Runs a Windows program under Wine in a Wine prefix of its own: the Windows
# builds' emulator (cmake/mingw-w64.cmake), which CI, the console benchmark
# and the release's check read off the build's cache; the check gives it a
# prefix of its own in the place of the build's. With `wineserver` for the
# program it runs that, for the same prefix.
#
#   cmake/wine.sh PREFIX PROGRAM [ARGUMENT...]
#   cmake/wine.sh PREFIX wineserver [OPTION...]
#
# Wine makes the prefix on its first run, here with no Mono or Gecko
# installer: console programs need neither.
set -eu
WINEPREFIX=$1
shift
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ "${1:-}" = wineserver ]; then
  shift
  exec wineserver "$@"
fi
exec wine "$@"
