#!/usr/bin/env bash
# Builds the example setup with kxpack, lists it, runs it with scripted answers in a fresh
# prefix and shows what it installed. Run by ./kx demo after the release build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$root/build/bin
work=$root/build/demo
rm -rf "$work"
mkdir -p "$work"
export KX_PREFIX=$work/prefix

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

step "Building the setup from examples/demo/demo.kxp"
"$bin/kxpack" "$here/demo.kxp" -o "$work/DemoSetup.exe"

step "What the setup carries (kxtool list)"
"$bin/kxtool" list "$work/DemoSetup.exe"

step "Running the setup in a fresh prefix ($KX_PREFIX) with the answers of examples/demo/answers.txt"
KX_UI=script KX_ANSWERS="$here/answers.txt" KX_TRANSCRIPT="$work/transcript.jsonl" \
  "$bin/kxsetup" "$work/DemoSetup.exe"

step "The dialogs the setup showed ($work/transcript.jsonl)"
cat "$work/transcript.jsonl"

step "Files installed"
(cd "$KX_PREFIX/drive_c" && find "Program Files/Demo" "Users/User" -type f | sort)

step "Registry keys written (kxtool reg)"
"$bin/kxtool" reg 'HKEY_LOCAL_MACHINE\Software\Demo'
"$bin/kxtool" reg 'HKEY_CURRENT_USER\Software\Demo' | tail -n +2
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
