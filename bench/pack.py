#!/usr/bin/env python3
"""Packing benchmark: kxpack against tar czf on the corpus of the extraction benchmark, in one run.

Copies the corpus of bench/extract.py (/usr/share/doc and /usr/lib, KX_BENCH_EXTRACT_MB
megabytes) into a tree, writes a project of a few lines that takes it with `**`, then times, in
interleaved rounds, `kxpack` (every core), `kxpack -j 1` and `tar czf` of the same tree. Prints
each round, the median time of each, kxpack's time as a ratio to tar's of the same round (median
counts), the output sizes and kxpack's peak memory against the setup's size plus 64 MB. Figures
are read by people; nothing here is a test.

Environment: KX_BENCH_BIN (programs, default build/bin), KX_BENCH_DIR (work folder, default the
system's temporary folder), KX_BENCH_EXTRACT_MB (default 215), KX_BENCH_ROUNDS (default 5).
"""

import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from extract import MB, Run, choose_corpus  # noqa: E402

PROJECT = """[Setup]
Options = UseDefaultFolder, NoFinalMessage
DefaultFolder = C:\\Bench

[Messages]
SetupName = Bench
ProductName = Bench
WelcomeText =

[Folders]
doc = C:\\Bench\\doc
lib = C:\\Bench\\lib

[Files]
corpus/usr/share/doc/** = doc
corpus/usr/lib/** = lib
"""


def main():
    kxpack = os.path.abspath(os.path.join(os.environ.get("KX_BENCH_BIN", "build/bin"), "kxpack"))
    if not os.access(kxpack, os.X_OK):
        sys.exit("pack.py: %s missing (./kx build)" % kxpack)
    limit = int(os.environ.get("KX_BENCH_EXTRACT_MB", "215")) * MB
    rounds = int(os.environ.get("KX_BENCH_ROUNDS", "5"))
    files, total = choose_corpus(limit)
    work = tempfile.mkdtemp(prefix="kxbench-pack-", dir=os.environ.get("KX_BENCH_DIR"))
    try:
        # A setup installs on a file system that ignores case: of names that differ only in case
        # (index.html and Index.html in one folder) the first is taken.
        taken, kept = set(), []
        for path in files:
            if path.lower() not in taken:
                taken.add(path.lower())
                kept.append(path)
        files, total = kept, sum(os.path.getsize(f) for f in kept)
        for path in files:
            target = os.path.join(work, "corpus") + path
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(path, target)
        with open(os.path.join(work, "bench.kxp"), "w") as out:
            out.write(PROJECT)
        os.sync()
        print("corpus: %d files, %.1f MB (largest %.1f MB); project of %d lines; %d cores" %
              (len(files), total / MB, max(os.path.getsize(f) for f in files) / MB,
               PROJECT.count("\n"), os.cpu_count()))

        commands = {
            "kxpack": [kxpack, "bench.kxp", "-o", "setup.dll", "-q"],
            "kxpack -j 1": [kxpack, "bench.kxp", "-o", "setup1.dll", "-q", "-j", "1"],
            "tar czf": ["tar", "czf", "corpus.tar.gz", "corpus"],
        }
        for argv in commands.values():  # warms the page cache for every contender alike
            Run(argv, cwd=work)
        results = {name: [] for name in commands}
        order = list(commands)
        for r in range(rounds):
            for name in (order if r % 2 == 0 else order[::-1]):
                results[name].append(Run(commands[name], cwd=work))
            print("  round %d: %s" % (r + 1, "  ".join(
                "%s %.2fs" % (n, results[n][-1].seconds) for n in order)))

        setup = os.path.getsize(os.path.join(work, "setup.dll"))
        tgz = os.path.getsize(os.path.join(work, "corpus.tar.gz"))
        print("\n%-12s %9s %16s %12s" % ("", "median s", "ratio to tar", "peak memory"))
        for name in order:
            ratios = [a.seconds / b.seconds for a, b in zip(results[name], results["tar czf"])]
            print("%-12s %9.2f %7.2f (%.2f-%.2f) %9.1f MB" % (
                name, statistics.median(run.seconds for run in results[name]),
                statistics.median(ratios), min(ratios), max(ratios),
                max(run.peak_kb for run in results[name]) / 1024))
        print("\nsizes: setup %.1f MB, .tar.gz %.1f MB: setup/tar.gz %.3f (goal <= 1.03)" %
              (setup / MB, tgz / MB, setup / tgz))
        peak = max(run.peak_kb for run in results["kxpack"]) * 1024
        print("kxpack peak %.1f MB; setup + 64 MB = %.1f MB (goal: peak below it)" %
              (peak / MB, (setup + 64 * 2**20) / MB))
        print("time: kxpack / tar czf median %.2f (goal <= 0.5)" % statistics.median(
            a.seconds / b.seconds for a, b in zip(results["kxpack"], results["tar czf"])))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
