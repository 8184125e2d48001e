#!/bin/sh
# Runs a Windows program under Wine in a Wine prefix of its own: the Windows
# build's emulator (cmake/mingw-w64-i686.cmake), which CI and the console
# benchmark read off the build's cache. With `wineserver` for the program it
# runs that, for the same prefix.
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
