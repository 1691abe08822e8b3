#!/usr/bin/env bash
# Runs the stream benchmarks and the peak-memory probe of a release build with KX_BENCH=ON and
# prints the ratios that bench/README.md reports. ./kx bench builds build/release first.
# KX_BENCH_BIN: folder of bench_streams and bench_memory (default build/bin);
# KX_BENCH_CORPUS_MB: corpus size in MiB (default 100). Then the extraction benchmark
# (bench/extract.py: kxsetup and kxtool against tar; KX_BENCH_EXTRACT_MB, KX_BENCH_ROUNDS) and
# the packing benchmark on the same corpus (bench/pack.py: kxpack against tar czf).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${KX_BENCH_BIN:-build/bin}
for program in bench_streams bench_memory bench_hostile; do
  [ -x "$bin/$program" ] || { echo "run.sh: $bin/$program missing (build with KX_BENCH=ON)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== throughput (same corpus, one run, repetitions interleaved at random, median of 3)"
"$bin/bench_streams" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_out="$work/streams.json" --benchmark_out_format=json >/dev/null
python3 - "$work/streams.json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        runs[b["run_name"].split("/")[0]] = b
def line(name):
    b = runs[name]
    print(f"  {name:34s} {b['real_time']:8.0f} ms wall {b['cpu_time']:8.0f} ms cpu "
          f"{b['bytes_per_second'] / 2**20:8.1f} MiB/s")
def ratio(what, ours, theirs, goal):
    w = runs[theirs]["real_time"] / runs[ours]["real_time"]
    c = runs[theirs]["cpu_time"] / runs[ours]["cpu_time"]
    print(f"  {what:44s} {w:5.2f} x wall {c:5.2f} x cpu (goal {goal})")
for n in ["BM_BlowfishCbcDecrypt_Kx", "BM_BlowfishCbcDecrypt_OpenSSL", "BM_Unpack_Kx",
          "BM_Unpack_ZlibLoop", "BM_Unpack_ZlibLoopPlatformFiles", "BM_UnpackEncrypted_Kx",
          "BM_UnpackEncrypted_OpenSSLZlib"]:
    line(n)
print("ratios (higher is better for us):")
ratio("Blowfish CBC decrypt vs OpenSSL", "BM_BlowfishCbcDecrypt_Kx", "BM_BlowfishCbcDecrypt_OpenSSL", ">= 0.8")
ratio("UnpackStream vs zlib inflate loop", "BM_Unpack_Kx", "BM_Unpack_ZlibLoop", ">= 0.9")
ratio("UnpackStream + password vs OpenSSL + zlib", "BM_UnpackEncrypted_Kx", "BM_UnpackEncrypted_OpenSSLZlib", ">= 0.8")
PY

echo "== peak memory of extraction"
"$bin/bench_memory" prepare "$work/data"
"$bin/bench_memory" idle
"$bin/bench_memory" storage "$work/data" "$work/out-storage"
rm -rf "$work/out-storage"
"$bin/bench_memory" archive "$work/data" "$work/out-archive"

echo "== extraction against tar (bench/extract.py)"
KX_BENCH_BIN="$bin" python3 bench/extract.py

echo "== packing against tar czf (bench/pack.py)"
KX_BENCH_BIN="$bin" python3 bench/pack.py

echo "== hostile inputs: setup INF, manifest (time and peak memory of each, in a process of its own)"
"$bin/bench_hostile"
