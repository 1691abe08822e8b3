#!/usr/bin/env python3
"""End-to-end tests under Wine: each flow runs a program through kxdriver (which answers its
dialogs through their windows) and checks the transcript and what the run left in the prefix.

Run inside the environment of wine-env.sh (WINEPREFIX, DISPLAY):
    e2e.py --driver kxdriver.exe --demo kxdialogdemo.exe [--stub kxsetup.exe] --kxpack KXPACK
           --work DIR FLOW
    e2e.py --list
Exit code 0 when the flow passed, 1 when it failed, 77 when it cannot run here (skipped).
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(command, timeout, **kwargs):
    """Runs command with its output going through files: a process that outlives it (Wine
    starts its desktop with the first window) would otherwise keep a pipe open forever."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        status = subprocess.run(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                timeout=timeout, **kwargs).returncode
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(command, status, out.read(), err.read())


def winpath(path):
    """The Windows name of a host path (Wine maps the host's root to Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def drive_c(*parts):
    """A host path inside the prefix's C: drive; parts are Windows path parts."""
    path = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    for part in parts:
        path = os.path.join(path, *part.replace("\\", "/").split("/"))
    return path


class Context:
    def __init__(self, args, flow):
        self.args = args
        self.flow = flow
        self.work = os.path.join(args.work, flow)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)

    def path(self, name):
        return os.path.join(self.work, name)

    def drive(self, answers, program, *program_args, limit=60, expect_driver=0):
        """Runs program through the driver with the answer lines; returns the transcript as a
        list of objects and the driver's stderr."""
        answer_file = self.path("answers.txt")
        with open(answer_file, "w") as f:
            f.write("\n".join(answers) + "\n")
        transcript = self.path("transcript.txt")
        command = ["wine", self.args.driver, "--answers", winpath(answer_file),
                   "--transcript", winpath(transcript), "--limit", str(limit),
                   program, *program_args]
        result = run(command, timeout=limit * 4 + 60)
        stderr = "\n".join(line for line in result.stderr.splitlines()
                           if "FS volume label" not in line)
        print("$ " + " ".join(command))
        print(result.stdout + stderr)
        lines = []
        if os.path.exists(transcript):
            with open(transcript) as f:
                lines = [json.loads(line) for line in f if line.strip()]
        print("transcript:\n" + "\n".join(json.dumps(line) for line in lines))
        check(result.returncode == expect_driver,
              f"kxdriver ended with {result.returncode}, expected {expect_driver}")
        # What the programs wrote to the console (a batch file the setup runs writes here).
        self.stdout = result.stdout
        return lines, stderr


FINAL_MESSAGES = {"completed": "Setup completed.", "aborted": "Setup aborted."}


def expect_dialogs(lines, expected, by_exit_code=False):
    """expected: (kind, answer) per dialog line, then the outcome: "completed" or "aborted",
    told by the exit code (by_exit_code) or by the setup's final message (the Windows setup
    program always ends with code 0), or None for a run that ends without a final message."""
    got = [(line.get("kind"), line.get("answer")) for line in lines if "kind" in line]
    check(got == expected[:-1], f"dialogs {got}, expected {expected[:-1]}")
    check(lines and "outcome" in lines[-1], "the transcript has no outcome line")
    if by_exit_code:
        check(lines[-1]["outcome"] == expected[-1],
              f"outcome {lines[-1]}, expected {expected[-1]}")
    elif expected[-1] is not None:
        final = lines[-2]
        check(final.get("kind") == "message" and final.get("caption") == "Information" and
              final.get("text") == FINAL_MESSAGES[expected[-1]],
              f"final message {final}, expected {FINAL_MESSAGES[expected[-1]]!r}")


# The driver's self-test: the demo program shows each kind of dialog and writes what it was
# answered, so the driver's reading (transcript) and acting (results) are both checked.
DEMO_FLOWS = {
    "driver_accepts": {
        "answers": ["confirm yes", "license yes", "password wrong", "password s3cret",
                    "box retry", "folder C:\\Apps\\Driver Demo", "progress run", "message ok"],
        "results": ["confirm yes", "license yes", "password ok 2", "box retry",
                    "folder C:\\Apps\\Driver Demo", "progress run 20", "message ok"],
        "dialogs": [("confirm", "yes"), ("license", "yes"), ("password", "ok"), ("box", "retry"),
                    ("folder", "C:\\Apps\\Driver Demo"), ("progress", "run"),
                    ("message", "ok"), "completed"],
    },
    "driver_declines": {
        "answers": ["confirm no", "license no", "password cancel", "box ignore", "folder cancel",
                    "progress cancel", "message ok"],
        "results": ["confirm no", "license no", "password cancel 0", "box ignore",
                    "folder cancel", None, "message ok"],
        "dialogs": [("confirm", "no"), ("license", "no"), ("password", "cancel"),
                    ("box", "ignore"), ("folder", "cancel"), ("progress", "cancel"),
                    ("message", "ok"), "aborted"],
    },
    # A line of another kind is not used up; missing lines answer as closing the window would.
    "driver_misfits": {
        "answers": ["license yes", "password =cancel", "box yes"],
        "driver": 2,
        "results": ["confirm cancel", "license yes", "password cancel 1", "box abort",
                    "folder cancel", None, "message ok"],
        "dialogs": [("confirm", "no"), ("license", "yes"), ("password", "cancel"), ("box", "abort"),
                    ("folder", "cancel"), ("progress", "cancel"), ("message", "ok"), "aborted"],
        "errors": ['answers.txt:1: "license yes" does not answer the confirmation "Confirm"',
                   'answers.txt:3: "box yes" does not answer the password dialog "Decrypting Files"',
                   '"box yes" is not an answer to the message box "Error" (abort, retry or ignore)',
                   'no answer left for the folder dialog'],
    },
}


def run_demo_flow(ctx, case):
    results = ctx.path("results.txt")
    lines, stderr = ctx.drive(case["answers"], ctx.args.demo, winpath(results),
                              expect_driver=case.get("driver", 0))
    expect_dialogs(lines, case["dialogs"], by_exit_code=True)
    with open(results) as f:
        got = f.read().splitlines()
    check(len(got) == len(case["results"]), f"results {got}")
    for line, want in zip(got, case["results"]):
        # The progress dialog's file count after Cancel depends on when the click arrives.
        check(want is None or line == want, f"demo result {line!r}, expected {want!r}")
    for error in case.get("errors", []):
        check(error in stderr, f"missing error {error!r}")
    first = lines[0]
    check(first["caption"] == "Confirm" and first["text"] == "Do you wish to continue?" and
          first["buttons"] == ["Yes", "No"], f"confirm read as {first}")
    box = next(line for line in lines if line.get("kind") == "box")
    check(box["text"] == "Cannot write to file" and len(box["buttons"]) == 3, f"box read as {box}")
    if case["dialogs"][4][1].startswith("C:"):
        check(os.path.isdir(drive_c("Apps", "Driver Demo")), "the chosen folder was not made")


def run_driver_limit(ctx):
    """A program that never shows the dialog the answers expect: the driver names it."""
    _, stderr = ctx.drive(["confirm yes"], ctx.args.demo, "--idle", limit=3, expect_driver=3)
    check('the confirmation never came (for ' in stderr and '"confirm yes"' in stderr, stderr)


FLOWS = {name: (lambda ctx, case=case: run_demo_flow(ctx, case)) for name, case in DEMO_FLOWS.items()}
FLOWS["driver_limit"] = run_driver_limit

# ---- Setups built with kxpack and kxsetup.exe ----

def wine(*args, check_status=True):
    result = run(["wine", *args], timeout=120)
    if check_status and result.returncode != 0:
        raise Failure(f"wine {' '.join(args)} ended with {result.returncode}: {result.stderr}")
    return result


def reg_value(key, name):
    """The data of a registry value as `reg query` prints it, or None when it is missing."""
    result = wine("reg", "query", key, "/v", name, check_status=False)
    if result.returncode != 0:
        return None
    # "    NAME    REG_TYPE    DATA": four blanks apart, since names and data may hold blanks.
    for line in result.stdout.splitlines():
        m = re.match(r"^ {4}(.*?) {4}(REG_\w+)(?: {4}(.*?))?\s*$", line)
        if m and m.group(1).lower() == name.lower():
            return m.group(3) or ""
    return None


def reg_key_exists(key):
    return wine("reg", "query", key, check_status=False).returncode == 0


UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"


class Setup:
    """A product of one flow: its project, setup program and where it installs."""

    def __init__(self, ctx, license=True, password="s3cret", options="AskTargetFolder",
                 library=None, extra_files=(), manifest=None, plugin=None,
                 uninstaller=False):
        if not ctx.args.stub or not os.path.exists(ctx.args.stub):
            raise SkipTest("kxsetup.exe is not built")
        if not ctx.args.kxpack or not os.path.exists(ctx.args.kxpack):
            raise Failure(f"no native kxpack at {ctx.args.kxpack} (build the dev preset first)")
        self.ctx = ctx
        self.product = "KxWine " + ctx.flow.replace("_", " ").title()
        self.key = "Software\\KxWine\\" + ctx.flow
        self.folder = "C:\\Program Files\\" + self.product
        project = ctx.path("project")
        os.makedirs(project)
        files = {"app.txt": "the application of " + ctx.flow + "\n",
                 "guide.txt": "the guide\n",
                 "license.txt": "Terms of " + self.product + "\n"}
        files.update(dict(extra_files))
        for name, text in files.items():
            with open(os.path.join(project, name), "w") as f:
                f.write(text)
        # A value recorded in the key the setup created: the key's "*" line must stay.
        recorded_value = f"-(uv){self.key}:Extra=1\n" if uninstaller else ""
        with open(os.path.join(project, "setup.inf"), "w") as f:
            f.write(f"""[HKEY_LOCAL_MACHINE]
-(uk){self.key}:InstallDir=<ProgramFilesDir>\\{self.product}
{self.key}:Runs=DWORD:$2a
{recorded_value}[HKEY_CURRENT_USER]
{self.key}:Language=English
[ShellLinks.Desktop]
{self.product} Guide=<ProgramFilesDir>\\{self.product}\\guide.txt<<--read-only>>
[File Attributes]
<ProgramFilesDir>\\{self.product}\\guide.txt=r
""")
        lines = ["[Setup]",
                 f"Options = {options}, RecordUninstall, DeleteTempFolderFiles",
                 "SetupInf = setup.inf", "TempFolder = temp",
                 f"UninstallInfoFolder = <ProgramFilesDir>\\{self.product}",
                 f"DefaultFolder = <ProgramFilesDir>\\{self.product}"]
        if password:
            lines.append(f"Password = {password}")
        if uninstaller:
            lines.append("IncludeUninstaller = yes")
        if library:
            shutil.copy(library, os.path.join(project, "dialogs.dll"))
            lines.append("DialogLibrary = dialogs.dll")
        if plugin:
            shutil.copy(plugin, os.path.join(project, "client.dll"))
            lines.append("ClientPlugin = client.dll")
        if manifest:
            # manifest: {section name: its lines}; every section is a listed component.
            with open(os.path.join(project, "components.ini"), "w") as f:
                for name, body in manifest.items():
                    f.write(f"[{name}]\n" + "\n".join(body) + "\n")
            lines.append("Manifest = components.ini")
        lines += ["[Messages]", f"SetupName = {self.product} Setup",
                  f"ProductName = {self.product}"]
        if license:
            lines.append("License = @license.txt")
        lines += ["[Folders]", f"app = <ProgramFilesDir>\\{self.product}, uninstall",
                  # A temporary folder of its own: flows run side by side. A product that
                  # can be removed keeps its files in its recorded folder.
                  f"temp = <TempDir>\\kxwine-{ctx.flow}", "[Files]",
                  "app.txt = " + ("app" if uninstaller else "*"), "guide.txt = app",
                  "setup.inf = temp"]
        for name, _ in extra_files:
            lines.append(f"{name} = *")
        if manifest:
            lines += ["[Components]", *manifest]
        with open(os.path.join(project, "setup.kxp"), "w") as f:
            f.write("\n".join(lines) + "\n")
        self.exe = ctx.path(ctx.flow + "-setup.exe")
        result = subprocess.run([ctx.args.kxpack, os.path.join(project, "setup.kxp"), "-o",
                                 self.exe, "--stub", ctx.args.stub],
                                capture_output=True, text=True)
        print(result.stdout + result.stderr)
        check(result.returncode == 0, f"kxpack ended with {result.returncode}")
        # Whatever an earlier run left in the shared prefix.
        shutil.rmtree(drive_c("Program Files", self.product), ignore_errors=True)
        for key in ("HKLM\\" + self.key, "HKCU\\" + self.key, UNINSTALL_KEY + self.product):
            wine("reg", "delete", key, "/f", check_status=False)

    def run(self, answers, exe=None, expect_driver=0):
        return self.ctx.drive(answers, exe or self.exe, expect_driver=expect_driver)

    def compare_native(self, lines):
        """Runs the same answers through the Linux build's scripted interface (kxsetup beside
        kxpack, in a prefix of its own) and checks that both builds showed the same dialogs with
        the same texts and answers."""
        native = os.path.join(os.path.dirname(self.ctx.args.kxpack), "kxsetup")
        answer_file = self.ctx.path("answers.txt")
        transcript = self.ctx.path("native-transcript.txt")
        env = dict(os.environ, KX_UI="script", KX_ANSWERS=answer_file, KX_TRANSCRIPT=transcript,
                   KX_PREFIX=self.ctx.path("native-prefix"))
        for name in ("WINEPREFIX", "DISPLAY"):
            env.pop(name, None)
        result = run([native, self.exe], env=env, timeout=120)
        with open(transcript) as f:
            native_lines = [json.loads(line) for line in f if line.strip()]
        check(len(native_lines) == len(lines), f"native dialogs: {native_lines}")
        for mine, theirs in zip(lines[:-1], native_lines[:-1]):
            fields = ["kind", "caption", "text", "answer"]
            if mine["kind"] != "box":
                # Message boxes are drawn by the system, which labels their buttons itself.
                fields.append("buttons")
            if mine["kind"] == "progress":
                # Which file Cancel met cannot be seen from outside the Windows setup.
                theirs = dict(theirs, answer=theirs["answer"].split()[0])
            for field in fields:
                check(mine.get(field) == theirs.get(field),
                      f"{field} differs between the builds: Wine {mine}, Linux {theirs}")

    def file(self, name):
        return drive_c("Program Files", self.product, name)

    def link(self):
        pattern = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*", "Desktop",
                               self.product + " Guide.lnk")
        found = glob.glob(pattern)
        return found[0] if found else None

    def expect_installed(self, app_text=None):
        with open(self.file("app.txt")) as f:
            check(f.read() == (app_text or "the application of " + self.ctx.flow + "\n"),
                  "app.txt differs")
        # The read-only attribute is the file's missing write permission under Wine.
        check(os.stat(self.file("guide.txt")).st_mode & 0o222 == 0, "guide.txt is not read-only")
        hklm = "HKLM\\" + self.key
        check(reg_value(hklm, "InstallDir") == self.folder,
              f"InstallDir is {reg_value(hklm, 'InstallDir')!r}")
        check(reg_value(hklm, "Runs") == "0x2a", f"Runs is {reg_value(hklm, 'Runs')!r}")
        check(reg_value("HKCU\\" + self.key, "Language") == "English", "Language not written")
        link = self.link()
        check(link is not None, "no desktop link")
        info = subprocess.run(["lnkinfo", link], capture_output=True, text=True).stdout
        check(f"Local path\t\t\t: {self.folder}\\guide.txt" in info, "link target:\n" + info)
        check("Command line arguments\t\t: --read-only" in info, "link arguments:\n" + info)
        uninstall = reg_value(UNINSTALL_KEY + self.product, "UninstallString")
        check(uninstall is not None and f"{self.folder}\\{self.product}.del" in uninstall,
              f"UninstallString is {uninstall!r}")
        with open(self.file(self.product + ".del")) as f:
            record = f.read()
        for needed in (f"{self.folder}\\guide.txt", f"ProgramName={self.product}",
                       f"HKEY_LOCAL_MACHINE\\{self.key}=*", self.product + " Guide.lnk",
                       f"HKEY_LOCAL_MACHINE\\{UNINSTALL_KEY[5:]}{self.product}=*"):
            check(needed in record, f"the uninstall data lacks {needed!r}:\n{record}")
        check(not self.temp_files("setup.inf"), "the setup INF was left in the temporary folder")

    def temp_files(self, name):
        """The copies of name in the setup's temporary folder (<TempDir> is the user's Temp
        folder in a current prefix)."""
        return [path for temp in (drive_c("windows", "temp"), drive_c("users", "*", "Temp"))
                for path in glob.glob(os.path.join(temp, "kxwine-" + self.ctx.flow, name))]

    def expect_nothing_installed(self):
        check(not os.path.exists(self.file("app.txt")), "app.txt was installed")
        check(reg_value("HKLM\\" + self.key, "InstallDir") is None, "registry written")
        check(not reg_key_exists(UNINSTALL_KEY + self.product), "uninstall entry written")
        check(self.link() is None, "desktop link made")


def full_answers(setup, *middle):
    return ["confirm yes", "password s3cret", "license yes", *middle]


def run_full(ctx):
    """The whole setup through its real dialogs, with a wrong password first."""
    setup = Setup(ctx)
    lines, _ = setup.run(["confirm yes", "password not-this-one", "password s3cret",
                          "license yes", "folder " + setup.folder, "progress run",
                          "message ok"])
    expect_dialogs(lines, [("confirm", "yes"), ("password", "ok"), ("license", "yes"),
                           ("folder", setup.folder), ("progress", "run"), ("message", "ok"),
                           "completed"])
    welcome, password, license, folder, progress, final = lines[:6]
    check(welcome["caption"] == f"Welcome to {setup.product} Setup", welcome)
    check(welcome["text"] == f"This will install {setup.product} on your computer.\r\n\r\n"
          "Do you wish to continue?\r\n", welcome)
    check(welcome["buttons"] == ["&Yes", "&No"], welcome)
    check(password["attempts"] == 2 and password["caption"] ==
          "Password Required to Decrypt Files" and password["text"] == "Please Enter Password:",
          password)
    check(license["caption"] == "License Agreement" and
          license["text"] == f"Terms of {setup.product}\r\n", license)
    check(folder["text"] == "Select the folder where do you want to extract files to", folder)
    check(progress["caption"] == f"{setup.product} Setup" and
          progress["text"] == "Extracting Files. Please Wait ...", progress)
    check(final["caption"] == "Information" and final["text"] == "Setup completed.", final)
    setup.expect_installed()
    setup.compare_native(lines)


# Cancel or No in each dialog: answers after the welcome, the dialogs expected, whether the
# product ends up installed.
DECLINE_FLOWS = {
    # Declining the welcome ends the setup at once, without a final message.
    "decline_welcome": (["confirm no"], [("confirm", "no")]),
    "cancel_password": (["confirm yes", "password cancel", "message ok"],
                        [("confirm", "yes"), ("password", "cancel"), ("message", "ok")]),
    "decline_license": (full_answers(None)[:2] + ["license no", "message ok"],
                        [("confirm", "yes"), ("password", "ok"), ("license", "no"),
                         ("message", "ok")]),
    "cancel_folder": (full_answers(None) + ["folder cancel", "box yes", "message ok"],
                      [("confirm", "yes"), ("password", "ok"), ("license", "yes"),
                       ("folder", "cancel"), ("box", "yes"), ("message", "ok")]),
    "cancel_progress": (full_answers(None) + ["folder {folder}", "progress cancel",
                                              "message ok"],
                        [("confirm", "yes"), ("password", "ok"), ("license", "yes"),
                         ("folder", "{folder}"), ("progress", "cancel"), ("message", "ok")]),
}


MANY_FILES = 1000


def run_decline(ctx, answers, dialogs):
    # Enough files that the extraction still runs when Cancel is pressed.
    many = [(f"many{i:04}.txt", f"file {i}\n" * 40) for i in range(MANY_FILES)]
    setup = Setup(ctx, extra_files=many if ctx.flow == "cancel_progress" else ())
    answers = [a.replace("{folder}", setup.folder) for a in answers]
    dialogs = [(k, a.replace("{folder}", setup.folder)) for k, a in dialogs]
    lines, _ = setup.run(answers)
    expect_dialogs(lines, dialogs + [None if ctx.flow == "decline_welcome" else "aborted"])
    if ctx.flow == "cancel_progress":
        # Cancel takes effect between two files: some of the many files are written, not all.
        written = len(glob.glob(setup.file("many*.txt")))
        check(os.path.exists(setup.file("app.txt")) and written < MANY_FILES,
              f"{written} of {MANY_FILES} files written")
        check(reg_value("HKLM\\" + setup.key, "InstallDir") is None, "the setup INF ran")
        check(not reg_key_exists(UNINSTALL_KEY + setup.product), "uninstall entry written")
    else:
        setup.expect_nothing_installed()
    setup.compare_native(lines)
    if ctx.flow == "cancel_folder":
        box = lines[4]
        check(box["text"] == "Do you want to exit now?" and box["caption"] ==
              f"{setup.product} Setup", box)


def run_folder_back(ctx):
    """No in the exit question brings the folder browser back."""
    setup = Setup(ctx)
    lines, _ = setup.run(full_answers(setup) + ["folder cancel", "box no",
                                                "folder " + setup.folder, "progress run",
                                                "message ok"])
    expect_dialogs(lines, [("confirm", "yes"), ("password", "ok"), ("license", "yes"),
                           ("folder", "cancel"), ("box", "no"), ("folder", setup.folder),
                           ("progress", "run"), ("message", "ok"), "completed"])
    setup.expect_installed()
    setup.compare_native(lines)


# A folder where a file should go makes its creation fail: the error box's buttons.
ERROR_FLOWS = {
    "error_abort": (["box abort"], "aborted"),
    "error_ignore": (["box ignore"], "completed"),
    "error_retry": (["box retry", "box ignore"], "completed"),
}


def run_error(ctx, boxes, outcome):
    setup = Setup(ctx, license=False, password=None, options="UseDefaultFolder")
    os.makedirs(os.path.join(setup.file("app.txt"), "in the way"))
    lines, _ = setup.run(["confirm yes", "progress run"] + boxes + ["message ok"])
    # Each box ends before the progress dialog it belongs to.
    expect_dialogs(lines, [("confirm", "yes")] + [("box", b.split()[1]) for b in boxes] +
                   [("progress", "run"), ("message", "ok"), outcome])
    for box in lines[1:1 + len(boxes)]:
        check(box["caption"] == "Error" and f"{setup.folder}\\app.txt" in box["text"] and
              len(box["buttons"]) == 3, box)
    check(os.path.isdir(setup.file("app.txt")), "the folder in the way was replaced")
    # guide.txt comes after app.txt: written unless the setup was aborted.
    check(os.path.exists(setup.file("guide.txt")) == (outcome == "completed"), "guide.txt")
    check(reg_key_exists(UNINSTALL_KEY + setup.product) == (outcome == "completed"),
          "uninstall entry")


def hold_locked(ctx, path):
    """Starts the helper that holds path open without sharing; returns a function that ends it."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("old version\n")
    release = ctx.path("release")
    locker = subprocess.Popen(["wine", ctx.args.demo, "--lock", winpath(path), winpath(release)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(600):
        if os.path.exists(path + ".held"):
            break
        check(locker.poll() is None, "the locking helper ended early")
        subprocess.run(["sleep", "0.1"])
    check(os.path.exists(path + ".held"), "the locking helper did not take the file")
    os.remove(path + ".held")

    def release_it():
        open(release, "w").close()
        locker.wait(timeout=120)
    return release_it


def run_locked(ctx, windows95):
    setup = Setup(ctx, license=False, password=None, options="UseDefaultFolder")
    wininit = drive_c("windows", "WININIT.INI")
    if windows95:
        # The version Wine reports to this one program, as winecfg's Applications tab sets it.
        wine("reg", "add", "HKCU\\Software\\Wine\\AppDefaults\\" + os.path.basename(setup.exe),
             "/v", "Version", "/d", "win98", "/f")
        with open(wininit, "w", newline="") as f:
            f.write("[rename]\r\nNUL=C:\\old.tmp\r\n")
    release = hold_locked(ctx, setup.file("app.txt"))
    try:
        lines, _ = setup.run(["confirm yes", "progress run", "message ok", "message ok"])
    finally:
        release()
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("message", "ok"),
                           ("message", "ok"), "completed"])
    check(lines[2]["text"] == "Files were extracted successfully.\r\n\r\nSome files are locked "
          "by system, they will \r\nbe updated after you restart your machine.\r\n", lines[2])
    with open(setup.file("app.txt")) as f:
        check(f.read() == "old version\n", "the locked file was changed")
    copies = glob.glob(setup.file("qv~*.tmp"))
    check(len(copies) == 1, f"new copies {copies}")
    with open(copies[0]) as f:
        check(f.read() == "the application of " + ctx.flow + "\n", "the new copy differs")
    temp_name = setup.folder + "\\" + os.path.basename(copies[0])
    target = setup.folder + "\\app.txt"
    if windows95:
        with open(wininit, newline="") as f:
            text = f.read()
        # The 95 family reads short names only.
        short = run(["wine", ctx.args.demo, "--short", setup.folder], timeout=120).stdout.strip()
        check(short and "~" in short, f"no short name of {setup.folder}: {short!r}")
        target = short + "\\app.txt"
        temp_name = short + "\\" + os.path.basename(copies[0]).upper()
        check(text.upper() == f"[RENAME]\r\n{target}={temp_name}\r\nNUL=C:\\OLD.TMP\r\n".upper(),
              "WININIT.INI:\n" + text)
        # That family cannot replace a file in one move: the old WININIT.INI and .del file are
        # set aside and removed, and nothing is left beside them.
        leftovers = glob.glob(wininit + ".~*") + glob.glob(setup.file("*.~*"))
        check(not leftovers, f"files set aside were left: {leftovers}")
    else:
        pending = reg_value("HKLM\\System\\CurrentControlSet\\Control\\Session Manager",
                            "PendingFileRenameOperations") or ""
        check(f"\\??\\{temp_name}\\0!\\??\\{target}" in pending,
              "PendingFileRenameOperations: " + pending)
    setup.expect_installed(app_text="old version\n")


def library(ctx, name):
    return os.path.join(os.path.dirname(os.path.abspath(ctx.args.demo)), name)


def run_library_captions(ctx):
    """The templates of a dialog library replace the program's own."""
    setup = Setup(ctx, library=library(ctx, "kxdialoglib.dll"))
    lines, _ = setup.run(full_answers(setup) + ["folder " + setup.folder, "progress run",
                                                "message ok"])
    expect_dialogs(lines, [("confirm", "yes"), ("password", "ok"), ("license", "yes"),
                           ("folder", setup.folder), ("progress", "run"), ("message", "ok"),
                           "completed"])
    check(lines[2]["caption"] == "Library License Terms", lines[2])
    setup.expect_installed()


def run_library_lacking(ctx):
    """A library without the licence template: the licence counts as declined."""
    setup = Setup(ctx, library=library(ctx, "kxdialoglib_nolicense.dll"))
    lines, _ = setup.run(["confirm yes", "password s3cret", "message ok"])
    expect_dialogs(lines, [("confirm", "yes"), ("password", "ok"), ("message", "ok"), "aborted"])
    check(lines[2]["text"] == "Setup aborted.", lines[2])
    setup.expect_nothing_installed()


COMMON_FILES = "C:\\Program Files\\Common Files\\Ardevo Systems"
ICONS_KEY = "HKLM\\Software\\Ardevo Systems\\Uninstall Icons"


def run_uninstall(ctx, silent):
    """A setup carrying the uninstaller installs the product; its registered command removes it
    again through the uninstaller's message boxes (or without them, silently). A file the user
    added keeps its folder, which the final report names. No to the question removes nothing."""
    setup = Setup(ctx, license=False, password=None, options="UseDefaultFolder", uninstaller=True)
    lines, _ = setup.run(["confirm yes", "progress run", "message ok"])
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("message", "ok"),
                           "completed"])
    setup.expect_installed()
    uninstaller = drive_c(COMMON_FILES[3:], "riVadivu.exe")
    check(os.path.isfile(uninstaller), "the uninstaller was not installed")
    with open(uninstaller, "rb") as f, open(os.path.join(os.path.dirname(
            os.path.abspath(ctx.args.stub)), "riVadivu.exe"), "rb") as built:
        check(f.read() == built.read(), "the installed uninstaller is not riVadivu.exe")
    check(reg_value(ICONS_KEY, setup.product) is not None, "no Uninstall Icons value")
    with open(setup.file(setup.product + ".del")) as f:
        record = f.read()
    check(f"HKEY_LOCAL_MACHINE\\{setup.key}=Extra" not in record,
          "the value record replaced the created key's line:\n" + record)

    value = "SilentUninstall" if silent else "UninstallString"
    command = reg_value(UNINSTALL_KEY + setup.product, value)
    check(command is not None and command.startswith(f'"{COMMON_FILES}\\riVadivu.exe"'),
          f"{value} is {command!r}")
    if silent:
        lines, _ = ctx.drive([], "--command-line", command)
        expect_dialogs(lines, ["completed"], by_exit_code=True)
    else:
        lines, _ = ctx.drive(["box no"], "--command-line", command)
        # The user said No: the uninstaller's code 4, and nothing was removed.
        expect_dialogs(lines, [("box", "no"), "unknown"], by_exit_code=True)
        check(lines[-1].get("code") == 4, lines[-1])
        setup.expect_installed()
        check(reg_key_exists(UNINSTALL_KEY + setup.product), "the uninstall entry went after No")
        with open(setup.file("notes.txt"), "w") as f:
            f.write("the user's own notes\n")
        lines, _ = ctx.drive(["box yes", "box ok"], "--command-line", command)
        # Something named was kept: the uninstaller's code 1.
        expect_dialogs(lines, [("box", "yes"), ("box", "ok"), "aborted"], by_exit_code=True)
        check(lines[-1].get("code") == 1, lines[-1])
        question, report = lines[:2]
        check(question["text"] == f"Do you want to remove {setup.product} from your system?" and
              question["caption"] == f"Uninstall {setup.product}", question)
        check(f"{setup.folder}: still holds notes.txt" in report["text"], report)
        with open(setup.file("notes.txt")) as f:
            check(f.read() == "the user's own notes\n", "the user's file was changed")

    for name in ("app.txt", "guide.txt", setup.product + ".del"):
        check(not os.path.exists(setup.file(name)), f"{name} is left")
    check(os.path.isdir(os.path.dirname(setup.file("app.txt"))) == (not silent),
          "the product's folder " + ("is left" if silent else "was removed with a user's file"))
    check(setup.link() is None, "the desktop link is left")
    check(not reg_key_exists("HKLM\\" + setup.key), "the product's key is left")
    check(not reg_key_exists(UNINSTALL_KEY + setup.product), "the uninstall entry is left")
    check(reg_value(ICONS_KEY, setup.product) is None, "the Uninstall Icons value is left")
    # What the setup did not record stays: a value written without a marker, the uninstaller.
    check(reg_value("HKCU\\" + setup.key, "Language") == "English", "an unrecorded value went")
    check(os.path.isfile(uninstaller), "the shared uninstaller was removed")


def run_load_failure(ctx, what, how):
    """A dialog library or plug-in that is not in the setup or cannot be loaded: the run ends
    silently before the welcome question, having installed nothing."""
    broken = ctx.path("not-a-module.dll")
    with open(broken, "w") as f:
        f.write("this is text, not a module\n")
    good = library(ctx, "kxdialoglib.dll" if what == "library" else "testplugin.dll")
    chosen = broken if how == "unloadable" else good
    setup = Setup(ctx, library=chosen if what == "library" else None,
                  plugin=chosen if what == "plugin" else None)
    if how == "missing":
        # The option stays set while the resource is renamed away (names are UTF-16 in the
        # resource directory; "DIALOGZ" keeps the names' order).
        with open(setup.exe, "rb") as f:
            module = f.read()
        name = "DIALOGS".encode("utf-16-le")
        check(module.count(name) == 1, "the DIALOGS resource name is not found once")
        with open(setup.exe, "wb") as f:
            f.write(module.replace(name, "DIALOGZ".encode("utf-16-le")))
    lines, _ = setup.run([])
    expect_dialogs(lines, [None])
    setup.expect_nothing_installed()


# What is broken and how: the library or the plug-in, unloadable or missing from the setup.
LOAD_FAILURES = {
    "library_unloadable": ("library", "unloadable"),
    "library_missing": ("library", "missing"),
    "plugin_unloadable": ("plugin", "unloadable"),
}


FLOWS["setup_full"] = run_full
FLOWS["folder_back"] = run_folder_back
for _name, (_answers, _dialogs) in DECLINE_FLOWS.items():
    FLOWS[_name] = lambda ctx, a=_answers, d=_dialogs: run_decline(ctx, a, d)
for _name, (_boxes, _outcome) in ERROR_FLOWS.items():
    FLOWS[_name] = lambda ctx, b=_boxes, o=_outcome: run_error(ctx, b, o)
FLOWS["locked_nt"] = lambda ctx: run_locked(ctx, windows95=False)
FLOWS["locked_95"] = lambda ctx: run_locked(ctx, windows95=True)
FLOWS["library_captions"] = run_library_captions
FLOWS["library_lacking_license"] = run_library_lacking
FLOWS["uninstall_asks"] = lambda ctx: run_uninstall(ctx, silent=False)
FLOWS["uninstall_silent"] = lambda ctx: run_uninstall(ctx, silent=True)
for _name, (_what, _how) in LOAD_FAILURES.items():
    FLOWS[_name] = lambda ctx, w=_what, h=_how: run_load_failure(ctx, w, h)


# ---- The client plug-in: the test plug-in of the native tests built as a Windows DLL ----

# The hooks in the order one setup calls them (file names come between the extraction hooks).
PLUGIN_HOOKS = ["BeforeExecute", "BeforeGetPassword", "AfterGetPassword", "BeforeAcceptLicense",
                "AfterAcceptLicense", "BeforeGetTargetFolder", "AfterGetTargetFolder",
                "BeforeExtractFiles", "AfterExtractFiles", "BeforeExecuteCommand",
                "AfterExecuteCommand", "AfterExecute", "BeforeDeleteTempFiles",
                "BeforeDeleteTempFiles", "AfterDeleteTempFiles", "AfterDeleteTempFiles",
                "BeforeTerminate"]


class PluginRun:
    """A setup carrying a plug-in that follows the instruction lines; the plug-in logs its calls
    and tells the folder it was unpacked to."""

    def __init__(self, ctx, instructions, options="UseDefaultFolder", name="testplugin.dll",
                 extra_files=()):
        self.ctx = ctx
        self.setup = Setup(ctx, license=False, password=None, options=options,
                           plugin=library(ctx, name), extra_files=extra_files)
        self.log = ctx.path("plugin.log")
        self.where = ctx.path("where.txt")
        with open(ctx.path("plugin.txt"), "w") as f:
            # "where" first: a veto of BeforeExecute answers before later lines are read.
            f.write("\n".join([f"where {winpath(self.where)}"] + instructions) + "\n")
        # Wine hands the environment on to the setup that the driver starts.
        os.environ["KX_TEST_PLUGIN"] = winpath(ctx.path("plugin.txt"))
        os.environ["KX_TEST_PLUGIN_LOG"] = winpath(self.log)

    def run(self, answers):
        lines, _ = self.setup.run(answers)
        return lines

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [line.split("|", 1) for line in f.read().splitlines()]

    def expect_plugin_removed(self):
        """The unpacked plug-in is deleted at the end of every run, a vetoed one included."""
        with open(self.where) as f:
            folder = f.read().strip()
        check(folder.startswith("C:\\"), f"the plug-in was loaded from {folder!r}")
        check(not os.path.exists(drive_c(folder[3:], "qvseClient.Dll")),
              f"the plug-in was left in {folder}")


def run_plugin_order(ctx):
    """No instruction: every hook is called in order, each file is named to the plug-in, the
    setup completes as without a plug-in (the answers are Booleans in AL only)."""
    run = PluginRun(ctx, [])
    lines = run.run(["confirm yes", "progress run", "message ok"])
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("message", "ok"),
                           "completed"])
    calls = run.calls()
    hooks = [hook for hook, _ in calls if hook != "GetExtarctedFileName"]
    check(hooks == PLUGIN_HOOKS, f"hooks called: {hooks}")
    check(all(buffer == "" for hook, buffer in calls if hook != "GetExtarctedFileName"),
          f"buffers: {calls}")
    names = [buffer for hook, buffer in calls if hook == "GetExtarctedFileName"]
    folder = run.setup.folder
    check(names[:2] == [folder + "\\app.txt", folder + "\\guide.txt"] and len(names) == 3 and
          names[2].endswith(f"\\kxwine-{ctx.flow}\\setup.inf"), f"file names: {names}")
    start = [hook for hook, _ in calls].index("GetExtarctedFileName")
    check([hook for hook, _ in calls][start - 1] == "BeforeExtractFiles" and
          [hook for hook, _ in calls][start + 3] == "AfterExtractFiles", f"calls: {calls}")
    run.setup.expect_installed()
    run.expect_plugin_removed()


def run_plugin_veto(ctx, hook):
    """A false answer at hook ends the run at once: no later hook, no final message, no
    uninstall entry, temporary files left as they were; the plug-in file is still deleted."""
    run = PluginRun(ctx, [f"veto {hook}"])
    position = PLUGIN_HOOKS.index(hook)
    extracted = position > PLUGIN_HOOKS.index("BeforeExtractFiles")
    answers = ["confirm yes"] + (["progress run"] if extracted else [])
    lines = run.run(answers)
    expect_dialogs(lines, [(a.split()[0], a.split()[1]) for a in answers] + [None])
    hooks = [h for h, _ in run.calls() if h != "GetExtarctedFileName"]
    check(hooks == PLUGIN_HOOKS[:position + 1], f"hooks called: {hooks}")
    check(os.path.exists(run.setup.file("app.txt")) == extracted, "app.txt")
    inf_ran = position >= PLUGIN_HOOKS.index("BeforeExecuteCommand")
    check((reg_value("HKLM\\" + run.setup.key, "InstallDir") is not None) == inf_ran,
          "the setup INF's registry values")
    check(not reg_key_exists(UNINSTALL_KEY + run.setup.product), "uninstall entry written")
    deleted = position > PLUGIN_HOOKS.index("BeforeDeleteTempFiles")
    check(bool(run.setup.temp_files("setup.inf")) == (extracted and not deleted),
          "the temporary setup INF")
    run.expect_plugin_removed()


def run_plugin_folder(ctx):
    """A folder written into the buffer is the target: no folder browser although the setup
    asks for one, and the later hooks see the buffer unchanged."""
    imposed = f"C:\\KxPlugin\\{ctx.flow}"
    shutil.rmtree(drive_c(imposed[3:]), ignore_errors=True)
    run = PluginRun(ctx, [f"folder {imposed}"], options="AskTargetFolder")
    lines = run.run(["confirm yes", "progress run", "message ok"])
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("message", "ok"),
                           "completed"])
    with open(drive_c(imposed[3:], "app.txt")) as f:
        check(f.read() == "the application of " + ctx.flow + "\n", "app.txt differs")
    calls = run.calls()
    check(calls[calls.index(["BeforeGetTargetFolder", ""]) + 1] ==
          ["AfterGetTargetFolder", imposed], f"calls: {calls}")
    check(["BeforeTerminate", imposed] in calls, f"calls: {calls}")
    # Files of the folder list keep their folders.
    check(os.path.exists(run.setup.file("guide.txt")), "guide.txt")
    run.expect_plugin_removed()


def run_plugin_files(ctx):
    """The file-name entry point renames one file and skips another; the rest is untouched."""
    run = PluginRun(ctx, ["skip readme.txt", f"rename app.txt {{folder}}\\renamed.txt"],
                    extra_files=[("readme.txt", "read me\n"), ("notes.txt", "notes\n")])
    with open(ctx.path("plugin.txt")) as f:
        text = f.read().replace("{folder}", run.setup.folder)
    with open(ctx.path("plugin.txt"), "w") as f:
        f.write(text)
    lines = run.run(["confirm yes", "progress run", "message ok"])
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("message", "ok"),
                           "completed"])
    with open(run.setup.file("renamed.txt")) as f:
        check(f.read() == "the application of " + ctx.flow + "\n", "renamed.txt differs")
    check(not os.path.exists(run.setup.file("app.txt")), "app.txt written under its own name")
    check(not os.path.exists(run.setup.file("readme.txt")), "the skipped file was written")
    with open(run.setup.file("notes.txt")) as f:
        check(f.read() == "notes\n", "notes.txt (after the skipped file) differs")
    check(reg_value("HKLM\\" + run.setup.key, "InstallDir") == run.setup.folder, "setup INF")
    run.expect_plugin_removed()


def run_plugin_none(ctx):
    """A plug-in exporting none of the names: the setup runs exactly as without one."""
    run = PluginRun(ctx, [], name="emptyplugin.dll")
    lines = run.run(["confirm yes", "progress run", "message ok"])
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("message", "ok"),
                           "completed"])
    run.setup.expect_installed()


FLOWS["plugin_order"] = run_plugin_order
for _hook in dict.fromkeys(PLUGIN_HOOKS):
    FLOWS["plugin_veto_" + _hook] = lambda ctx, h=_hook: run_plugin_veto(ctx, h)
FLOWS["plugin_folder"] = run_plugin_folder
FLOWS["plugin_files"] = run_plugin_files
FLOWS["plugin_none"] = run_plugin_none


# ---- Components: the choice dialog, the download dialog over WinInet, the page, a folder ----

class ComponentServer:
    """An HTTP server on 127.0.0.1 (a thread of this script) serving the files of a folder and
    recording the paths asked for and the bytes of the body sent for each. A path's first parts
    can change how it is served: /404/NAME answers 404, /cut/N/NAME announces the whole file
    but closes after N bytes, /slow/MS/NAME sends 512 bytes every MS milliseconds, /stall/N/NAME
    announces the whole file, sends N bytes and then nothing until the server is closed."""

    def __init__(self, root):
        import http.server
        import threading
        import time
        requests = self.requests = []
        sent = self.sent = {}
        closing = self.closing = threading.Event()

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=root, **kwargs)

            def do_GET(self):
                requests.append(self.path)
                parts = self.path.strip("/").split("/")
                if parts[0] == "404":
                    self.send_error(404)
                elif parts[0] in ("cut", "slow", "stall") and len(parts) == 3:
                    with open(os.path.join(root, parts[2]), "rb") as f:
                        body = f.read()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    try:
                        if parts[0] == "cut":
                            self.wfile.write(body[:int(parts[1])])
                        elif parts[0] == "stall":
                            self.wfile.write(body[:int(parts[1])])
                            self.wfile.flush()
                            sent[self.path] = int(parts[1])
                            closing.wait()
                        else:
                            for start in range(0, len(body), 512):
                                self.wfile.write(body[start:start + 512])
                                self.wfile.flush()
                                sent[self.path] = start + len(body[start:start + 512])
                                time.sleep(int(parts[1]) / 1000)
                    except OSError:
                        pass  # the client went away (Abort)
                    self.close_connection = True
                else:
                    super().do_GET()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def close(self):
        self.closing.set()
        self.server.shutdown()
        self.server.server_close()


def build_storage(ctx, path, files):
    """A component storage file at path holding files ({name: text or bytes}), made with
    stgtool."""
    stgtool = os.path.join(os.path.dirname(os.path.abspath(ctx.args.kxpack)), "stgtool")
    check(os.path.exists(stgtool), f"no native stgtool at {stgtool} (build the dev preset first)")
    source = ctx.path("storage-input")
    os.makedirs(source, exist_ok=True)
    names = []
    for name, content in files.items():
        with open(os.path.join(source, name), "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())
        names.append(name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    result = subprocess.run([stgtool, "create", os.path.abspath(path), *names], cwd=source, capture_output=True,
                            text=True)
    check(result.returncode == 0, f"stgtool ended with {result.returncode}: {result.stderr}")


def component_setup(ctx, server_root, address="runtime.stg", content=None):
    """A setup needing the component "<flow> Runtime", whose storage file lies in server_root
    (served as address) and installs <flow>.dll (content, by default a short text) into the
    system folder."""
    dll = f"kx{ctx.flow}.dll"
    system_copy = drive_c("windows", "system32", dll)
    if os.path.exists(system_copy):
        os.remove(system_copy)
    build_storage(ctx, os.path.join(server_root, "runtime.stg"),
                  {dll: "the runtime of " + ctx.flow if content is None else content})
    server = ComponentServer(server_root)
    size = os.path.getsize(os.path.join(server_root, "runtime.stg"))
    name = ctx.flow.replace("_", " ").title() + " Runtime"
    setup = Setup(ctx, license=False, password=None, options="UseDefaultFolder", manifest={
        name: [f"WebAddress={server.url(address)}", f"WebSize={size}",
               f"LocalAddress=C:\\KxNowhere\\runtime.stg", "FileCount=1",
               f"File1=<SystemDir>\\{dll}"]})
    return setup, server, name, system_copy


def run_components_download(ctx):
    """The automatic download: the choice, the list with the component, WinInet fetching the
    storage file from the test server, the component installed, the downloaded file deleted."""
    setup, server, name, system_copy = component_setup(ctx, ctx.path("www"))
    try:
        lines, _ = setup.run(["confirm yes", "progress run", "choice 1", "list download",
                              "message ok"])
    finally:
        server.close()
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("choice", "1"),
                           ("list", "download"), ("message", "ok"), "completed"])
    choice, listing = lines[2], lines[3]
    check(choice["caption"] == "Internet Setup" and choice["text"].startswith(
        "Larkspan Internet Setup detected that in order to use " + setup.product), choice)
    check(choice["buttons"] == ["&Download automatically from the Internet",
                                "Download &manually, show me how...",
                                "&Use local files that I have downloaded", "OK", "Cancel"], choice)
    check(listing["caption"] == "Internet Setup" and
          listing["buttons"] == ["&Download", "&Abort"] and
          listing["text"].startswith("To download required component(s) from the Internet"),
          listing)
    check(server.requests == ["/runtime.stg"], f"requests {server.requests}")
    with open(system_copy) as f:
        check(f.read() == "the runtime of " + ctx.flow, "the component's file differs")
    expect_no_storage_left(name)


def expect_no_storage_left(name):
    """The downloaded storage file (<TempDir>\\NAME.stg, the user's Temp folder in a current
    prefix) is gone."""
    left = glob.glob(drive_c("windows", "temp", name + ".stg")) + \
        glob.glob(drive_c("users", "*", "Temp", name + ".stg"))
    check(not left, f"the downloaded storage file was left: {left}")


def expect_failed_download(setup, system_copy):
    """A download that did not give the whole storage file aborts the setup: the component is
    not installed, the setup does not record itself as installed."""
    check(not os.path.exists(system_copy), "the component was installed")
    check(not reg_key_exists(UNINSTALL_KEY + setup.product), "uninstall entry written")


def run_components_page(ctx):
    """The manual download: No brings the choice back, Yes writes the page on the desktop."""
    setup, server, name, system_copy = component_setup(ctx, ctx.path("www"))
    pages = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*", "Desktop",
                         "Download Components.htm")
    for page in glob.glob(pages):
        os.remove(page)
    try:
        lines, _ = setup.run(["confirm yes", "progress run", "choice 2", "box no", "choice 2",
                              "box yes", "message ok"])
    finally:
        server.close()
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("choice", "2"),
                           ("box", "no"), ("choice", "2"), ("box", "yes"), ("message", "ok"),
                           "aborted"])
    check(server.requests == [], f"requests {server.requests}")
    found = glob.glob(pages)
    check(len(found) == 1, f"download pages {found}")
    with open(found[0]) as f:
        page = f.read()
    check(f"In order to use {setup.product} on your computer" in page, page)
    check(f'<a href="{server.url("runtime.stg")}">' in page and f">{name}</font>" in page, page)
    check(not os.path.exists(system_copy), "the component was installed")


def run_components_folder(ctx):
    """Local files: a folder without the storage file brings the choice back with "Could not
    find file"; the folder holding it installs the component."""
    dist = drive_c("KxDist", ctx.flow)
    shutil.rmtree(dist, ignore_errors=True)
    setup, server, name, system_copy = component_setup(ctx, dist)
    server.close()  # nothing is downloaded here
    empty = "C:\\KxDist\\empty"
    lines, _ = setup.run(["confirm yes", "progress run", "choice 3", "folder " + empty,
                          "box ok", "choice 3", f"folder C:\\KxDist\\{ctx.flow}",
                          "message ok"])
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("choice", "3"),
                           ("folder", empty), ("box", "ok"), ("choice", "3"),
                           ("folder", f"C:\\KxDist\\{ctx.flow}"), ("message", "ok"),
                           "completed"])
    check(lines[4]["text"] == f'Could not find file "{empty}\\runtime.stg"', lines[4])
    with open(system_copy) as f:
        check(f.read() == "the runtime of " + ctx.flow, "the component's file differs")


def run_components_readonly(ctx):
    """A storage file with the read-only attribute (as on a CD) in a folder of local files: it
    is read, not reported as corrupted, and left as it was although it asks its readers to
    compact it (it holds a deleted entry)."""
    dist = drive_c("KxDist", ctx.flow)
    shutil.rmtree(dist, ignore_errors=True)
    setup, server, name, system_copy = component_setup(ctx, dist)
    server.close()  # nothing is downloaded here
    stgtool = os.path.join(os.path.dirname(os.path.abspath(ctx.args.kxpack)), "stgtool")
    storage = os.path.join(dist, "runtime.stg")
    with open(os.path.join(ctx.path("storage-input"), "old.txt"), "w") as f:
        f.write("an entry deleted later\n")
    dll = f"kx{ctx.flow}.dll"
    for command in (["create", storage, "--force", "--auto-compact", dll, "old.txt"],
                    ["delete", storage, "old.txt"]):
        result = subprocess.run([stgtool, *command], cwd=ctx.path("storage-input"),
                                capture_output=True, text=True)
        check(result.returncode == 0, f"stgtool {command[0]}: {result.stderr}")
    with open(storage, "rb") as f:
        before = f.read()
    # The read-only attribute is the file's missing write permission under Wine.
    os.chmod(storage, 0o444)
    folder = f"C:\\KxDist\\{ctx.flow}"
    lines, _ = setup.run(["confirm yes", "progress run", "choice 3", "folder " + folder,
                          "message ok"])
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("choice", "3"),
                           ("folder", folder), ("message", "ok"), "completed"])
    with open(system_copy) as f:
        check(f.read() == "the runtime of " + ctx.flow, "the component's file differs")
    with open(storage, "rb") as f:
        check(f.read() == before, "the read-only storage was changed")
    check(os.stat(storage).st_mode & 0o222 == 0, "the storage lost its read-only attribute")


# Downloads that do not deliver the storage file: the server's address path and the bytes the
# component's file holds (more than the cut leaves).
BROKEN_DOWNLOADS = {
    "components_404": ("404/runtime.stg", None),
    "components_cut": ("cut/3000/runtime.stg", os.urandom(8000)),
}


def run_components_broken(ctx, address, content):
    """The server answers 404 or closes the connection early: the setup ends as aborted after
    the list dialog, with one request made and nothing left in the temporary folder."""
    setup, server, name, system_copy = component_setup(ctx, ctx.path("www"), address, content)
    try:
        lines, _ = setup.run(["confirm yes", "progress run", "choice 1", "list download",
                              "message ok"])
    finally:
        server.close()
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("choice", "1"),
                           ("list", "download"), ("message", "ok"), "aborted"])
    check(server.requests == ["/" + address], f"requests {server.requests}")
    expect_failed_download(setup, system_copy)
    expect_no_storage_left(name)


def run_components_slow_abort(ctx):
    """A slow transfer: Abort answered No lets it go on, Abort answered Yes ends it before its
    end; the setup is aborted and the partial storage file deleted."""
    # Random bytes keep the storage file large (about 60 K, some 12 s at this pace).
    setup, server, name, system_copy = component_setup(ctx, ctx.path("www"),
                                                       "slow/100/runtime.stg", os.urandom(60000))
    size = os.path.getsize(ctx.path("www/runtime.stg"))
    try:
        lines, _ = setup.run(["confirm yes", "progress run", "choice 1",
                              "list download abort 2000", "box no", "list download abort 8000",
                              "box yes", "message ok"])
    finally:
        server.close()
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("choice", "1"),
                           ("box", "no"), ("box", "yes"), ("list", "download abort 8000"),
                           ("message", "ok"), "aborted"])
    for box in lines[3:5]:
        check(box["text"].startswith("This will terminate the setup.") and
              box["text"].endswith("Are you sure you want to exit setup?"), box)
    check(server.requests == ["/slow/100/runtime.stg"], f"requests {server.requests}")
    # The driver answered Yes once 8000 bytes had arrived; the transfer ended before the whole
    # file had been sent.
    sent = server.sent.get("/slow/100/runtime.stg", 0)
    check(8000 <= sent < size, f"{sent} of {size} bytes sent")
    expect_failed_download(setup, system_copy)
    expect_no_storage_left(name)


def run_components_abort_no(ctx):
    """Abort answered No during a slow transfer: the transfer goes on to its end and the
    component is installed."""
    content = os.urandom(30000)
    setup, server, name, system_copy = component_setup(ctx, ctx.path("www"),
                                                       "slow/20/runtime.stg", content)
    try:
        lines, _ = setup.run(["confirm yes", "progress run", "choice 1",
                              "list download abort 2000", "box no", "message ok"])
    finally:
        server.close()
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("choice", "1"),
                           ("box", "no"), ("list", "download"), ("message", "ok"),
                           "completed"])
    with open(system_copy, "rb") as f:
        check(f.read() == content, "the component's file differs")
    expect_no_storage_left(name)


def run_components_stalled_abort(ctx):
    """A server that stalls mid-body until the flow ends: Abort answered Yes ends the setup all
    the same (a run still waiting for the transfer fails the driver's limit of 60 quiet
    seconds), and the partial storage file is deleted."""
    # Two whole reads of 4097 bytes arrive; the third waits on the stalled server.
    address = "stall/9000/runtime.stg"
    setup, server, name, system_copy = component_setup(ctx, ctx.path("www"), address,
                                                       os.urandom(20000))
    try:
        lines, _ = setup.run(["confirm yes", "progress run", "choice 1",
                              "list download abort 8000", "box yes", "message ok"])
    finally:
        server.close()
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("choice", "1"),
                           ("box", "yes"), ("list", "download abort 8000"), ("message", "ok"),
                           "aborted"])
    check(server.requests == ["/" + address], f"requests {server.requests}")
    expect_failed_download(setup, system_copy)
    expect_no_storage_left(name)


def run_components_present(ctx):
    """The component's files are in the system folder already: no Internet dialog, no request,
    the files kept as they were, the setup completed."""
    setup, server, name, system_copy = component_setup(ctx, ctx.path("www"))
    with open(system_copy, "w") as f:
        f.write("the runtime already there")
    try:
        lines, _ = setup.run(["confirm yes", "progress run", "message ok"])
    finally:
        server.close()
    expect_dialogs(lines, [("confirm", "yes"), ("progress", "run"), ("message", "ok"),
                           "completed"])
    check(server.requests == [], f"requests {server.requests}")
    with open(system_copy) as f:
        check(f.read() == "the runtime already there", "the component's file was replaced")
    check(os.path.exists(setup.file("app.txt")), "app.txt was not installed")
    expect_no_storage_left(name)


FLOWS["components_download"] = run_components_download
FLOWS["components_page"] = run_components_page
FLOWS["components_folder"] = run_components_folder
FLOWS["components_readonly"] = run_components_readonly
for _name, (_address, _content) in BROKEN_DOWNLOADS.items():
    FLOWS[_name] = lambda ctx, a=_address, c=_content: run_components_broken(ctx, a, c)
FLOWS["components_slow_abort"] = run_components_slow_abort
FLOWS["components_abort_no"] = run_components_abort_no
FLOWS["components_stalled_abort"] = run_components_stalled_abort
FLOWS["components_present"] = run_components_present

# ---- The example setup of examples/demo, built for Windows ----

DEMO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "demo")
DEMO_FOLDER = "C:\\Program Files\\Demo"
DEMO_RUNTIME = "C:\\Program Files\\Common Files\\Demo Runtime"
DEMO_KEYS = ["HKLM\\Software\\Demo", "HKCU\\Software\\Demo", "HKLM\\Software\\Demo Runtime",
             UNINSTALL_KEY + "Demo"]


def demo_links():
    """The demo's desktop link and its Programs folder's link (host paths, found or not)."""
    users = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*")
    programs = os.path.join(users, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                            "Programs", "Demo")
    return (glob.glob(os.path.join(users, "Desktop", "Demo Read Me.lnk")),
            glob.glob(os.path.join(programs, "Demo Guide.lnk")), glob.glob(programs))


def run_demo_setup(ctx):
    """examples/demo/demo-windows.kxp packed with kxpack and installed through its dialogs: a
    wrong then the right password, the folder browser, the shared component downloaded from a
    test server, the setup INF, the links, the uninstall entry, the batch file run at the end;
    then removed again by the carried uninstaller through its message boxes."""
    if not ctx.args.stub or not os.path.exists(ctx.args.stub):
        raise SkipTest("kxsetup.exe is not built")
    # Whatever an earlier run left in the shared prefix.
    for folder in (DEMO_FOLDER, DEMO_RUNTIME):
        shutil.rmtree(drive_c(folder[3:]), ignore_errors=True)
    for key in DEMO_KEYS:
        wine("reg", "delete", key, "/f", check_status=False)
    for found in demo_links():
        for path in found:
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)

    # The project is packed from a copy whose manifest names the test server's address.
    www = ctx.path("www")
    component = {}
    for name in ("runtime.txt", "runtime.inf"):
        with open(os.path.join(DEMO_DIR, "component", name), "rb") as f:
            component[name] = f.read()
    build_storage(ctx, os.path.join(www, "DemoRuntime.stg"), component)
    server = ComponentServer(www)
    project = ctx.path("project")
    os.makedirs(project)
    shutil.copy(os.path.join(DEMO_DIR, "demo-windows.kxp"), project)
    os.symlink(os.path.join(DEMO_DIR, "files"), os.path.join(project, "files"))
    with open(os.path.join(DEMO_DIR, "components.ini.in")) as f:
        manifest = f.read().replace("@URL@", server.url("DemoRuntime.stg")).replace(
            "@SIZE@", str(os.path.getsize(os.path.join(www, "DemoRuntime.stg"))))
    with open(os.path.join(project, "components.ini"), "w") as f:
        f.write(manifest)
    exe = ctx.path("demo-setup.exe")
    result = subprocess.run([ctx.args.kxpack, os.path.join(project, "demo-windows.kxp"), "-o",
                             exe, "--stub", ctx.args.stub], capture_output=True, text=True)
    print(result.stdout + result.stderr)
    check(result.returncode == 0, f"kxpack ended with {result.returncode}")

    try:
        lines, _ = ctx.drive(["confirm yes", "password guess", "password demo", "license yes",
                              "folder " + DEMO_FOLDER, "progress run", "choice 1",
                              "list download", "message ok"], exe)
    finally:
        server.close()
    expect_dialogs(lines, [("confirm", "yes"), ("password", "ok"), ("license", "yes"),
                           ("folder", DEMO_FOLDER), ("progress", "run"), ("choice", "1"),
                           ("list", "download"), ("message", "ok"), "completed"])
    welcome, password, license = lines[:3]
    check(welcome["caption"] == "Welcome to Demo Setup", welcome)
    check(password["attempts"] == 2, password)
    with open(os.path.join(DEMO_DIR, "files", "license.txt")) as f:
        check(license["text"] == f.read().replace("\n", "\r\n"), license)
    check(server.requests == ["/DemoRuntime.stg"], f"requests {server.requests}")
    # The command: the batch file typed the readme it was given.
    check("--- the setup's command shows \"C:\\Program Files\\Demo\\readme.txt\":" in ctx.stdout
          and "This file was installed by kxsetup" in ctx.stdout,
          "the command's output is missing:\n" + ctx.stdout)

    def installed(*parts):
        return drive_c(DEMO_FOLDER[3:], *parts)
    for name in ("readme.txt", "welcome.cmd", "demo.ico", "Docs\\guide.txt"):
        with open(installed(name), "rb") as got, \
                open(os.path.join(DEMO_DIR, "files", os.path.basename(name.replace("\\", "/"))),
                     "rb") as want:
            check(got.read() == want.read(), f"{name} differs")
    check(os.stat(installed("Docs", "guide.txt")).st_mode & 0o222 == 0, "guide.txt is not read-only")
    for name, content in component.items():
        with open(drive_c(DEMO_RUNTIME[3:], name), "rb") as f:
            check(f.read() == content, f"the component's {name} differs")
    settings = "HKLM\\Software\\Demo\\Settings"
    for key, name, want in ((settings, "InstallFolder", DEMO_FOLDER),
                            (settings, "Version", "0x10000"),
                            (settings, "Signature", "DEADBEEF"),
                            ("HKLM\\Software\\Demo Runtime", "Version", "2.0")):
        check(reg_value(key, name) == want, f"{key} {name} is {reg_value(key, name)!r}")
    last_user = reg_value("HKCU\\Software\\Demo", "LastUser")
    check((last_user or "").endswith("\\Temp\\"), f"LastUser is {last_user!r}")
    desktop, guide, _ = demo_links()
    check(len(desktop) == 1 and len(guide) == 1, f"links {desktop} {guide}")
    info = subprocess.run(["lnkinfo", desktop[0]], capture_output=True, text=True).stdout
    check(f"Local path\t\t\t: {DEMO_FOLDER}\\readme.txt" in info and
          f"Icon location\t\t\t: {DEMO_FOLDER}\\demo.ico" in info, "desktop link:\n" + info)
    info = subprocess.run(["lnkinfo", guide[0]], capture_output=True, text=True).stdout
    check(f"Local path\t\t\t: {DEMO_FOLDER}\\Docs\\guide.txt" in info and
          "Command line arguments\t\t: --read-only" in info, "guide link:\n" + info)
    with open(installed("Demo.del")) as f:
        record = f.read()
    for needed in (f"{DEMO_FOLDER}\\readme.txt", f"{DEMO_FOLDER}\\Docs\\guide.txt",
                   f"{DEMO_FOLDER}\\Docs\n", "Demo Read Me.lnk", "ProgramName=Demo",
                   "HKEY_LOCAL_MACHINE\\Software\\Demo\\Settings=*",
                   "HKEY_CURRENT_USER\\Software\\Demo=*",
                   f"HKEY_LOCAL_MACHINE\\{UNINSTALL_KEY[5:]}Demo=*"):
        check(needed in record, f"the uninstall data lacks {needed!r}:\n{record}")
    check(reg_value(ICONS_KEY, "Demo") is not None, "no Uninstall Icons value")
    temp = glob.glob(drive_c("users", "*", "Temp", "setup.inf"))
    check(not temp, f"the setup INF was left: {temp}")
    expect_no_storage_left("Demo Runtime")

    # The uninstall command the setup registered: the carried riVadivu.exe.
    command = reg_value(UNINSTALL_KEY + "Demo", "UninstallString")
    check(command is not None and command.startswith(f'"{COMMON_FILES}\\riVadivu.exe"'),
          f"UninstallString is {command!r}")
    lines, _ = ctx.drive(["box yes", "box ok"], "--command-line", command)
    expect_dialogs(lines, [("box", "yes"), ("box", "ok"), "completed"], by_exit_code=True)
    check(lines[0]["text"] == "Do you want to remove Demo from your system?", lines[0])
    check(lines[1]["text"] == "Demo was removed from your system.", lines[1])
    # The folder chosen in the browser existed before the setup (the driver makes it, as a user
    # would in the browser): it stays, empty.
    check(os.listdir(installed()) == [], f"left in the folder: {os.listdir(installed())}")
    check(demo_links() == ([], [], []), f"links left: {demo_links()}")
    for key in DEMO_KEYS[:2] + [UNINSTALL_KEY + "Demo"]:
        check(not reg_key_exists(key), f"{key} is left")
    check(reg_value(ICONS_KEY, "Demo") is None, "the Uninstall Icons value is left")
    # Shared: the component (its own INF's value included) and the uninstaller stay.
    check(os.path.isfile(drive_c(DEMO_RUNTIME[3:], "runtime.txt")), "the component was removed")
    check(reg_value("HKLM\\Software\\Demo Runtime", "Version") == "2.0", "the component's key")
    check(os.path.isfile(drive_c(COMMON_FILES[3:], "riVadivu.exe")), "the uninstaller was removed")


FLOWS["demo_setup"] = run_demo_setup




def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the flows, one a line")
    parser.add_argument("--serve", metavar="DIR",
                        help="only serve DIR as the flows' HTTP server does (its /stall/N/ and "
                        "other paths), printing \"port N\", until ended by a signal")
    parser.add_argument("--driver")
    parser.add_argument("--demo")
    parser.add_argument("--stub", help="kxsetup.exe; without it the setup flows are skipped")
    parser.add_argument("--kxpack")
    parser.add_argument("--work")
    parser.add_argument("flow", nargs="?")
    args = parser.parse_args()
    if args.list:
        print("\n".join(FLOWS))
        return 0
    if args.serve:
        import threading
        print(f"port {ComponentServer(args.serve).port}", flush=True)
        threading.Event().wait()
    if args.flow not in FLOWS:
        parser.error(f"unknown flow {args.flow!r}")
    ctx = Context(args, args.flow)
    try:
        FLOWS[args.flow](ctx)
    except Failure as e:
        print(f"FAILED {args.flow}: {e}")
        return 1
    except SkipTest as e:
        print(f"SKIPPED {args.flow}: {e}")
        return SKIP
    print(f"passed {args.flow}")
    return 0


class SkipTest(Exception):
    pass


if __name__ == "__main__":
    sys.exit(main())
