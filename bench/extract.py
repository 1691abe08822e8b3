#!/usr/bin/env python3
"""Extraction benchmark: kxsetup and kxtool against tar on the same files, in one run.

Builds a corpus of real files of this machine (/usr/share/doc and /usr/lib in equal parts, each
in sorted order, until KX_BENCH_EXTRACT_MB megabytes), packs it with kxpack (plain and with a
password) and with `tar czf`, then times, in interleaved rounds, `tar xzf`, `kxtool extract`,
`kxsetup` with scripted answers into a fresh prefix, and `kxsetup` with a password. Prints each
as a ratio to `tar xzf` of the same round (the median over the rounds counts) and its peak
memory. Figures are read by people; nothing here is a test.

Environment: KX_BENCH_BIN (programs, default build/bin), KX_BENCH_DIR (work folder, default the
system's temporary folder), KX_BENCH_EXTRACT_MB (default 215), KX_BENCH_ROUNDS (default 5).
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SOURCES = ["/usr/share/doc", "/usr/lib"]
PASSWORD = "bench-password"
MB = 1000 * 1000


def files_of(root):
    """Regular readable files under root, sorted by path, whose names a setup can carry."""
    found = []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for name in names:
            path = os.path.join(folder, name)
            if any(c in name for c in ':\\*?"<>|') or len(path) > 180:
                continue
            try:
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                size = os.path.getsize(path)
                if size == 0 or not os.access(path, os.R_OK):
                    continue
            except OSError:
                continue
            found.append((path, size))
    found.sort()
    return found


def choose_corpus(limit):
    """Files of each source in sorted order, always from the one that gave the fewest bytes;
    a path that differs from a chosen one only in case is left out."""
    lists = [files_of(root) for root in SOURCES]
    chosen, total = [], 0
    positions = [0] * len(lists)
    given = [0] * len(lists)
    names = set()  # a setup's paths ignore case: of Index.html and index.html only the first
    while total < limit:
        open_lists = [k for k in range(len(lists)) if positions[k] < len(lists[k])]
        if not open_lists:
            break
        k = min(open_lists, key=lambda i: given[i])
        path, size = lists[k][positions[k]]
        positions[k] += 1
        if path.lower() in names:
            continue
        names.add(path.lower())
        given[k] += size
        chosen.append(path)
        total += size
    return chosen, total


def write_project(path, files, password):
    folders = {}
    lines = ["[Setup]", "Options = UseDefaultFolder, NoFinalMessage", "DefaultFolder = C:\\Bench"]
    if password:
        lines.append("Password = " + password)
    lines += ["", "[Messages]", "SetupName = Bench", "ProductName = Bench", "WelcomeText =", "",
              "[Folders]"]
    for f in files:
        folder = os.path.dirname(f)
        if folder not in folders:
            folders[folder] = "f%d" % len(folders)
            lines.append("%s = C:\\Bench%s" % (folders[folder], folder.replace("/", "\\")))
    lines += ["", "[Files]"]
    lines += ["%s = %s" % (f, folders[os.path.dirname(f)]) for f in files]
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


class Run:
    """One process, timed, with its peak resident size and its sampled peak private memory."""

    def __init__(self, argv, env=None, cwd=None):
        start = time.perf_counter()
        child = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
        self.private_kb = 0
        stop = threading.Event()
        sampler = threading.Thread(target=self._sample, args=(child.pid, stop))
        sampler.start()
        _, status, usage = os.wait4(child.pid, 0)
        self.seconds = time.perf_counter() - start
        stop.set()
        sampler.join()
        child.returncode = os.waitstatus_to_exitcode(status)
        err = child.stderr.read().decode(errors="replace")
        child.stderr.close()
        if child.returncode != 0 or err.strip():
            sys.exit("extract.py: %s failed (%d): %s" % (argv[0], child.returncode, err))
        self.peak_kb = usage.ru_maxrss

    def _sample(self, pid, stop):
        # RssAnon is the process's private memory; the mapped setup module is file memory.
        while not stop.is_set():
            try:
                with open("/proc/%d/status" % pid) as status:
                    for line in status:
                        if line.startswith("RssAnon:"):
                            self.private_kb = max(self.private_kb, int(line.split()[1]))
            except (OSError, ValueError):
                pass
            stop.wait(0.002)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    bin_dir = os.path.abspath(os.environ.get("KX_BENCH_BIN", os.path.join(here, "..", "build",
                                                                          "bin")))
    for program in ("kxpack", "kxtool", "kxsetup"):
        if not os.access(os.path.join(bin_dir, program), os.X_OK):
            sys.exit("extract.py: %s/%s missing (./kx build)" % (bin_dir, program))
    limit = int(os.environ.get("KX_BENCH_EXTRACT_MB", "215")) * MB
    rounds = int(os.environ.get("KX_BENCH_ROUNDS", "5"))
    work = tempfile.mkdtemp(prefix="kx-extract-bench-", dir=os.environ.get("KX_BENCH_DIR"))
    try:
        files, total = choose_corpus(limit)
        largest = max(os.path.getsize(f) for f in files)
        print("corpus: %d files, %.1f MB (largest %.1f MB) from %s" %
              (len(files), total / MB, largest / MB, " and ".join(SOURCES)))
        kxpack = os.path.join(bin_dir, "kxpack")
        for name, password in (("plain", ""), ("password", PASSWORD)):
            write_project(os.path.join(work, name + ".kxp"), files, password)
            subprocess.run([kxpack, os.path.join(work, name + ".kxp"), "-o",
                            os.path.join(work, name + ".exe"), "-q"], check=True)
        with open(os.path.join(work, "list"), "w") as out:
            out.write("\n".join(f.lstrip("/") for f in files) + "\n")
        subprocess.run(["tar", "czf", os.path.join(work, "corpus.tgz"), "-C", "/", "-T",
                        os.path.join(work, "list")], check=True)
        for name in ("plain.exe", "password.exe", "corpus.tgz"):
            print("  %-13s %8.1f MB" % (name, os.path.getsize(os.path.join(work, name)) / MB))
        with open(os.path.join(work, "answers"), "w") as out:
            out.write("progress run\n")
        with open(os.path.join(work, "answers-password"), "w") as out:
            out.write("password %s\nprogress run\n" % PASSWORD)

        def fresh(name):
            path = os.path.join(work, name)
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
            return path

        def setup_env(answers):
            env = dict(os.environ, KX_PREFIX=fresh("prefix"), KX_UI="script",
                       KX_ANSWERS=os.path.join(work, answers))
            env.pop("KX_TRANSCRIPT", None)
            return env

        cases = [
            ("tar xzf", lambda: Run(["tar", "xzf", os.path.join(work, "corpus.tgz"), "-C",
                                     fresh("out")])),
            ("kxtool extract", lambda: Run([os.path.join(bin_dir, "kxtool"), "extract",
                                            os.path.join(work, "plain.exe"), "-d",
                                            fresh("out")])),
            ("kxsetup", lambda: Run([os.path.join(bin_dir, "kxsetup"),
                                     os.path.join(work, "plain.exe")], env=setup_env("answers"))),
            ("kxsetup password", lambda: Run([os.path.join(bin_dir, "kxsetup"),
                                              os.path.join(work, "password.exe")],
                                             env=setup_env("answers-password"))),
        ]
        results = {name: [] for name, _ in cases}
        for r in range(rounds):
            # Each round in another order, so that no case always follows the same one.
            order = cases[r % len(cases):] + cases[:r % len(cases)]
            for name, run in order:
                subprocess.run(["sync"])
                results[name].append(run())
            shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)
            shutil.rmtree(os.path.join(work, "prefix"), ignore_errors=True)
            print("  round %d: %s" % (r + 1, "  ".join("%s %.2fs" % (n, results[n][-1].seconds)
                                                       for n, _ in cases)))
        goals = {"kxtool extract": 0.33, "kxsetup": 0.33, "kxsetup password": 0.5}
        print("\n%-18s %9s %7s %13s %10s %13s %6s" % ("", "median s", "ratio", "ratio range",
                                                      "peak RSS", "peak private", "goal"))
        for name, _ in cases:
            runs = results[name]
            ratios = [a.seconds / b.seconds for a, b in zip(runs, results["tar xzf"])]
            print("%-18s %9.2f %7.2f %6.2f-%-6.2f %7.1f MB %10.1f MB %6s" % (
                name, statistics.median(a.seconds for a in runs), statistics.median(ratios),
                min(ratios), max(ratios), max(a.peak_kb for a in runs) / 1024,
                max(a.private_kb for a in runs) / 1024,
                ("<= %.2f" % goals[name]) if name in goals else ""))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
