#!/usr/bin/env bash
# The Wine environment of one test run: a fresh prefix with its own HOME and XDG folders inside
# the build tree, and an Xvfb display (dialogs need one).
#
#   wine-env.sh start DIR          make DIR/prefix anew, start Xvfb, run `wineboot --init`
#   wine-env.sh run DIR CMD...     run CMD inside that environment
#   wine-env.sh stop DIR           end the wineserver and Xvfb of DIR
set -euo pipefail

usage() {
  echo "usage: wine-env.sh start|stop DIR | wine-env.sh run DIR COMMAND..." >&2
  exit 2
}
[ $# -ge 2 ] || usage
action=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2

export HOME=$dir/home
export XDG_CONFIG_HOME=$dir/home/.config XDG_DATA_HOME=$dir/home/.local/share
export XDG_CACHE_HOME=$dir/home/.cache XDG_RUNTIME_DIR=$dir/runtime
export WINEPREFIX=$dir/prefix WINEDEBUG=-all WINEARCH=win32
# No prompt to install .NET or the HTML engine, no menu entries; KX_WINE_DLLOVERRIDES adds more.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${KX_WINE_DLLOVERRIDES:+;$KX_WINE_DLLOVERRIDES}"
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
unset WINESERVER WINELOADER

# Ends the Xvfb that an earlier start of DIR left, if that process is still Xvfb.
stop_xvfb() {
  [ -f "$dir/xvfb.pid" ] || return 0
  local pid
  pid=$(cat "$dir/xvfb.pid")
  if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q '^Xvfb '; then
    kill "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/xvfb.pid" "$dir/display"
}

case $action in
  start)
    command -v wine >/dev/null || { echo "wine-env.sh: wine is not installed (./kx deps)" >&2; exit 1; }
    command -v Xvfb >/dev/null || { echo "wine-env.sh: Xvfb is not installed (./kx deps)" >&2; exit 1; }
    if [ -d "$WINEPREFIX" ]; then WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true; fi
    stop_xvfb
    rm -rf "$dir/prefix" "$dir/home" "$dir/runtime"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # Wine's own fonts (Marlett draws the caption buttons, Tahoma the dialogs' text), which this
    # Wine build does not find by itself: offered through the user's font folder.
    for fonts in /usr/share/wine/fonts /usr/share/fonts/wine; do
      if [ -d "$fonts" ]; then ln -s "$fonts" "$XDG_DATA_HOME/fonts"; break; fi
    done
    # Xvfb picks a free display number and writes it to the file it is given.
    rm -f "$dir/display.tmp"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display.tmp" \
      >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 100); do
      [ -s "$dir/display.tmp" ] && break
      sleep 0.1
    done
    [ -s "$dir/display.tmp" ] || { echo "wine-env.sh: Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
    mv "$dir/display.tmp" "$dir/display"
    export DISPLAY=":$(head -1 "$dir/display")"
    # One wineserver for the whole run, so that the tests do not each start their own.
    mkdir -p "$WINEPREFIX"
    # Processes that outlive a command (wineserver, the desktop, services) must not hold the
    # caller's output open, or a test runner waits for them.
    wineserver -p >>"$dir/wineboot.log" 2>&1 </dev/null
    wineboot --init >>"$dir/wineboot.log" 2>&1 </dev/null || { cat "$dir/wineboot.log" >&2; exit 1; }
    # A virtual desktop: Wine draws the whole window (caption and frame, for screenshots), and
    # without a window manager each window would otherwise wait a second for one on closing.
    {
      wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
      wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f
    } >>"$dir/wineboot.log" 2>&1 </dev/null
    # The desktop that wineboot opened predates these settings and would serve the first program
    # (its windows then have no caption or frame): a new server makes a new desktop.
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p >>"$dir/wineboot.log" 2>&1 </dev/null
    echo "wine-env.sh: prefix $WINEPREFIX, display $DISPLAY"
    ;;
  run)
    [ $# -ge 1 ] || usage
    [ -s "$dir/display" ] || { echo "wine-env.sh: no environment in $dir (start it first)" >&2; exit 1; }
    export DISPLAY=":$(head -1 "$dir/display")"
    # The output goes through a file for the same reason as above.
    log=$(mktemp "$dir/run.XXXXXX")
    status=0
    "$@" >"$log" 2>&1 </dev/null || status=$?
    cat "$log"
    rm -f "$log"
    exit "$status"
    ;;
  stop)
    if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
    stop_xvfb
    ;;
  *)
    usage ;;
esac
