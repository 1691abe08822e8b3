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
import json
import os
import shutil
import subprocess
import sys

SKIP = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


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
        result = subprocess.run(command, capture_output=True, text=True, timeout=limit * 4 + 60)
        stderr = "\n".join(line for line in result.stderr.splitlines()
                           if "FS volume label" not in line)
        print("$ " + " ".join(command))
        print(result.stdout + stderr)
        check(result.returncode == expect_driver,
              f"kxdriver ended with {result.returncode}, expected {expect_driver}")
        lines = []
        if os.path.exists(transcript):
            with open(transcript) as f:
                lines = [json.loads(line) for line in f if line.strip()]
        print("transcript:\n" + "\n".join(json.dumps(line) for line in lines))
        return lines, stderr


def expect_dialogs(lines, expected):
    """expected: (kind, answer) per dialog line, then the outcome name."""
    got = [(line.get("kind"), line.get("answer")) for line in lines if "kind" in line]
    check(got == expected[:-1], f"dialogs {got}, expected {expected[:-1]}")
    outcome = lines[-1] if lines else {}
    check(outcome.get("outcome") == expected[-1],
          f"outcome {outcome}, expected {expected[-1]}")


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


def run_demo_flow(ctx, spec):
    results = ctx.path("results.txt")
    lines, stderr = ctx.drive(spec["answers"], ctx.args.demo, winpath(results),
                              expect_driver=spec.get("driver", 0))
    expect_dialogs(lines, spec["dialogs"])
    with open(results) as f:
        got = f.read().splitlines()
    check(len(got) == len(spec["results"]), f"results {got}")
    for line, want in zip(got, spec["results"]):
        # The progress dialog's file count after Cancel depends on when the click arrives.
        check(want is None or line == want, f"demo result {line!r}, expected {want!r}")
    for error in spec.get("errors", []):
        check(error in stderr, f"missing error {error!r}")
    first = lines[0]
    check(first["caption"] == "Confirm" and first["text"] == "Do you wish to continue?" and
          first["buttons"] == ["Yes", "No"], f"confirm read as {first}")
    box = next(line for line in lines if line.get("kind") == "box")
    check(box["text"] == "Cannot write to file" and len(box["buttons"]) == 3, f"box read as {box}")
    if spec["dialogs"][4][1].startswith("C:"):
        check(os.path.isdir(drive_c("Apps", "Driver Demo")), "the chosen folder was not made")


def run_driver_limit(ctx):
    """A program that never shows the dialog the answers expect: the driver names it."""
    _, stderr = ctx.drive(["confirm yes"], ctx.args.demo, "--idle", limit=3, expect_driver=3)
    check('the confirmation never came (for ' in stderr and '"confirm yes"' in stderr, stderr)


FLOWS = {name: (lambda ctx, spec=spec: run_demo_flow(ctx, spec)) for name, spec in DEMO_FLOWS.items()}
FLOWS["driver_limit"] = run_driver_limit


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the flows, one a line")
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
