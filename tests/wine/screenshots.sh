#!/usr/bin/env bash
# Writes a PNG of every dialog of a setup as Wine shows it into OUTDIR: builds setups with
# kxpack (an example, one with a dialog library, one meeting a write error, one needing
# components, the demo of examples/demo), runs each through kxdriver (which waits at each dialog until its picture is
# taken) in a fresh Wine environment, and captures each dialog from the Xvfb display with
# ImageMagick.
#
#   screenshots.sh KXPACK WINE-BUILD-BIN OUTDIR
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: screenshots.sh KXPACK WINE-BUILD-BIN OUTDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
# Absolute: the setups are built from inside the work folder.
kxpack=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
bin=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)
work=$out/work
env_dir=$out/wine
stub=$bin/kxsetup.exe
# stgtool (beside kxpack) packs the demo's component.
stgtool=$(dirname "$kxpack")/stgtool
for f in "$kxpack" "$stgtool" "$bin/kxdriver.exe" "$stub" "$bin/kxdialoglib.dll"; do
  [ -e "$f" ] || { echo "screenshots.sh: $f is missing (build it first)" >&2; exit 1; }
done
command -v import >/dev/null || { echo "screenshots.sh: ImageMagick is missing (./kx deps)" >&2; exit 1; }

rm -rf "$work" "$out"/*.png
mkdir -p "$work/project" "$work/shots"
cd "$work/project"
printf 'The product may be used on any number of machines.\n\nIt comes without warranty.\n' >license.txt
printf 'Example application\n' >app.txt
printf '[HKEY_LOCAL_MACHINE]\n-(uk)Software\\Example:InstallDir=<ProgramFilesDir>\\Example\n' >setup.inf
cat >example.kxp <<'PROJECT'
[Setup]
Options = AskTargetFolder, RecordUninstall, DeleteTempFolderFiles
Password = s3cret
SetupInf = setup.inf
TempFolder = temp
UninstallInfoFolder = <ProgramFilesDir>\Example
[Messages]
SetupName = Example Setup
ProductName = Example
License = @license.txt
[Folders]
temp = <TempDir>
[Files]
app.txt = *
setup.inf = temp
PROJECT
"$kxpack" example.kxp -o "$work/example-setup.exe" --stub "$stub"

# The same setup with a dialog library whose licence caption differs (no password, the
# licence declined): its pictures are named library-*.
sed -e '/^Password/d' -e 's/^Options = .*/Options = UseDefaultFolder/' \
  -e '/^\[Messages\]/i DialogLibrary = '"$bin"'/kxdialoglib.dll' \
  -e '/^UninstallInfoFolder/a DefaultFolder = <ProgramFilesDir>\\Example' example.kxp >library.kxp
"$kxpack" library.kxp -o "$work/library-setup.exe" --stub "$stub"
printf 'confirm yes\nlicense no\nmessage ok\n' >"$work/library-answers.txt"

# A setup that needs two components from the flows' HTTP server: the choice dialog, the list in
# its intro view and, once the first transfer has stalled after 9000 of its 40000 bytes, in its
# progress view; Abort then ends the setup. Its pictures are named components-*.
mkdir -p "$work/www"
head -c 40000 /dev/urandom >"$work/www/runtime.stg"
head -c 150000 /dev/urandom >"$work/www/fonts.stg"
# A folder of its own, apart from the other setups' folders.
sed -e '/^Password/d' -e '/^License/d' -e 's/^Options = .*/Options = UseDefaultFolder/' \
  -e 's/^UninstallInfoFolder = .*/UninstallInfoFolder = <ProgramFilesDir>\\Example Components/' \
  -e '/^UninstallInfoFolder/a DefaultFolder = <ProgramFilesDir>\\Example Components' \
  -e '/^\[Messages\]/i Manifest = components.ini' example.kxp >components.kxp
printf '[Components]\nExample Runtime\nExample Fonts\n' >>components.kxp
printf 'confirm yes\nprogress run\nchoice 1\nlist download abort 8000\nbox yes\nmessage ok\n' \
  >"$work/components-answers.txt"

# Every kind of dialog: the exit question after a cancelled folder choice.
cat >"$work/answers.txt" <<'ANSWERS'
confirm yes
password s3cret
license yes
folder cancel
box no
folder C:\Program Files\Example
progress run
message ok
ANSWERS

# The error box of a file that cannot be written (a folder of its name is in the way), from a
# setup of its own: in the run above it would cover the progress dialog in that one's picture.
# Its pictures are named error-*.
sed -e '/^Password/d' -e '/^License/d' -e 's/^Options = .*/Options = UseDefaultFolder/' \
  -e 's/Example/Broken Example/g' \
  -e '/^UninstallInfoFolder/a DefaultFolder = <ProgramFilesDir>\\Broken Example' example.kxp >error.kxp
"$kxpack" error.kxp -o "$work/error-setup.exe" --stub "$stub"
printf 'confirm yes\nprogress run\nbox ignore\nmessage ok\n' >"$work/error-answers.txt"

# The example setup of examples/demo for Windows, with the shared component downloaded from the
# same server (packed below, once the server's port is known): its pictures are named demo-*.
demo=$here/../../examples/demo
mkdir -p "$work/demo" "$work/www"
"$stgtool" create "$work/www/DemoRuntime.stg" "$demo/component/runtime.txt" \
  "$demo/component/runtime.inf" >/dev/null
cp "$demo/demo-windows.kxp" "$work/demo/"
ln -s "$(cd "$demo/files" && pwd)" "$work/demo/files"
cat >"$work/demo-answers.txt" <<'ANSWERS'
confirm yes
password demo
license yes
folder C:\Program Files\Demo
progress run
choice 1
list download
message ok
ANSWERS

"$here/wine-env.sh" start "$env_dir"
server=
trap '[ -z "$server" ] || kill "$server"; "$here/wine-env.sh" stop "$env_dir"' EXIT
python3 "$here/e2e.py" --serve "$work/www" >"$work/server.txt" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/server.txt" ] && break
  sleep 0.1
done
port=$(sed -n 's/^port //p' "$work/server.txt")
[ -n "$port" ] || { echo "screenshots.sh: the HTTP server did not start" >&2; exit 1; }
cat >components.ini <<MANIFEST
[Example Runtime]
Description=The runtime library of the example
WebAddress=http://127.0.0.1:$port/stall/9000/runtime.stg
WebSize=40000
LocalAddress=C:\\Example\\runtime.stg
FileCount=1
File1=<SystemDir>\\example-runtime.dll
[Example Fonts]
Description=The fonts of the example
WebAddress=http://127.0.0.1:$port/fonts.stg
WebSize=150000
LocalAddress=C:\\Example\\fonts.stg
FileCount=1
File1=<SystemDir>\\example-fonts.dll
MANIFEST
"$kxpack" components.kxp -o "$work/components-setup.exe" --stub "$stub"
sed -e "s|@URL@|http://127.0.0.1:$port/DemoRuntime.stg|" \
  -e "s|@SIZE@|$(stat -c %s "$work/www/DemoRuntime.stg")|" \
  "$demo/components.ini.in" >"$work/demo/components.ini"
"$kxpack" "$work/demo/demo-windows.kxp" -o "$work/demo-setup.exe" --stub "$stub"
mkdir -p "$env_dir/prefix/drive_c/Program Files/Broken Example/app.txt/in the way"
display=":$(head -1 "$env_dir/display")"

# Takes a picture whenever the driver asks: "NAME X Y WIDTH HEIGHT" in shots/request; the
# picture's name starts with PREFIX.
capture() {
  local prefix=$1
  while :; do
    if [ -f "$work/shots/request" ]; then
      read -r name x y w h <"$work/shots/request"
      sleep 1.5  # let Wine finish painting
      import -display "$display" -window root -crop "${w}x${h}+${x}+${y}" +repage \
        "$out/$prefix$name.png"
      rm -f "$work/shots/request"
    fi
    [ -f "$work/shots/done" ] && return 0
    sleep 0.1
  done
}
to_win() { echo "Z:${1//\//\\}"; }
status=0
# One driver run of SETUP with ANSWERS, its pictures named PREFIX*.
shoot() {
  local setup=$1 answers=$2 prefix=$3
  rm -f "$work/shots/done"
  capture "$prefix" &
  local capturer=$!
  "$here/wine-env.sh" run "$env_dir" wine "$bin/kxdriver.exe" --answers "$(to_win "$answers")" \
    --transcript "$(to_win "$work/${prefix}transcript.txt")" --shots "$(to_win "$work/shots")" \
    "$(to_win "$setup")" || status=$?
  touch "$work/shots/done"
  wait "$capturer"
  cat "$work/${prefix}transcript.txt"
}
shoot "$work/example-setup.exe" "$work/answers.txt" ""
shoot "$work/library-setup.exe" "$work/library-answers.txt" library-
shoot "$work/error-setup.exe" "$work/error-answers.txt" error-
# Only the box of that run is new; its progress dialog is under the box.
for picture in "$out"/error-*.png; do
  case $picture in *-box.png) ;; *) rm -f "$picture" ;; esac
done
shoot "$work/components-setup.exe" "$work/components-answers.txt" components-
shoot "$work/demo-setup.exe" "$work/demo-answers.txt" demo-
ls -l "$out"/*.png
exit "$status"
