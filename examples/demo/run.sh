#!/usr/bin/env bash
# Builds the example setup with kxpack, lists it, runs it with scripted answers in a fresh
# prefix, shows what it installed, then uninstalls it again and shows what is left. Run by
# ./kx demo after the release build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$root/build/bin
work=$root/build/demo
rm -rf "$work"
mkdir -p "$work"
export KX_PREFIX=$work/prefix

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

step "Packing the shared component into a storage file (stgtool)"
"$bin/stgtool" create "$work/DemoRuntime.stg" "$here/component/runtime.txt" "$here/component/runtime.inf"

step "Serving it from a web server on 127.0.0.1"
mkdir -p "$work/www"
cp "$work/DemoRuntime.stg" "$work/www/"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www" >"$work/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the web server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
url=http://127.0.0.1:$port/DemoRuntime.stg
echo "$url"

step "Building the setup from examples/demo/demo.kxp"
# The project is built from a copy whose manifest names the server's address.
mkdir -p "$work/project"
cp "$here/demo.kxp" "$work/project/"
ln -s "$here/files" "$work/project/files"
sed -e "s|@URL@|$url|" -e "s|@SIZE@|$(stat -c %s "$work/DemoRuntime.stg")|" \
  "$here/components.ini.in" >"$work/project/components.ini"
# The Linux run takes a module that holds only resources (no Windows stub).
KXPACK_STUB=none "$bin/kxpack" "$work/project/demo.kxp" -o "$work/DemoSetup.exe"

step "What the setup carries (kxtool list)"
"$bin/kxtool" list "$work/DemoSetup.exe"

step "Running the setup in a fresh prefix ($KX_PREFIX) with the answers of examples/demo/answers.txt"
KX_UI=script KX_ANSWERS="$here/answers.txt" KX_TRANSCRIPT="$work/transcript.jsonl" \
  "$bin/kxsetup" "$work/DemoSetup.exe"

step "The dialogs the setup showed ($work/transcript.jsonl)"
cat "$work/transcript.jsonl"

step "What the web server was asked for"
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
grep GET "$work/server.log" || true

step "Files installed"
(cd "$KX_PREFIX/drive_c" && find "Program Files/Demo" "Program Files/Common Files" "Users/User" -type f | sort)

step "Registry keys written (kxtool reg)"
"$bin/kxtool" reg 'HKEY_LOCAL_MACHINE\Software\Demo'
"$bin/kxtool" reg 'HKEY_CURRENT_USER\Software\Demo' | tail -n +2
"$bin/kxtool" reg 'HKEY_LOCAL_MACHINE\Software\Demo Runtime' | tail -n +2
"$bin/kxtool" reg 'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Demo' | tail -n +2

step "Links"
find "$KX_PREFIX/drive_c/Users/User" -name '*.lnk' | sort | while read -r link; do
  echo "${link#"$KX_PREFIX/"}"
  if command -v lnkinfo >/dev/null; then
    lnkinfo "$link" | grep -E 'Local path|Command line arguments|Icon location' | sed 's/^/  /'
  fi
done

step "Uninstall information (C:\\Program Files\\Demo\\Demo.del)"
cat "$KX_PREFIX/drive_c/Program Files/Demo/Demo.del"

step "Uninstalling it (kxtool uninstall Demo runs the registered uninstaller with the answers of examples/demo/uninstall-answers.txt)"
"$bin/kxtool" reg 'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Demo' | grep UninstallString
KX_UI=script KX_ANSWERS="$here/uninstall-answers.txt" KX_TRANSCRIPT="$work/uninstall-transcript.jsonl" \
  "$bin/kxtool" uninstall Demo
cat "$work/uninstall-transcript.jsonl"

step "What is left: the shared uninstaller and the shared component (see docs/uninstall.md)"
(cd "$KX_PREFIX/drive_c" && find "Program Files" "Users/User" -type f | sort)
"$bin/kxtool" reg 'HKEY_LOCAL_MACHINE\Software' | grep '^\[' || true
