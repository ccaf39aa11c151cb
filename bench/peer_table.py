#!/usr/bin/env python3
"""Our kernels beside the peer's dither jobs, from Google Benchmark's JSON.

    bench/peer_table.py RESULTS.json

Pairs each BM_Kernel/<kernel>/<content> with the nearest BM_Peer job on the
same content (same inks, same bits a pixel, diffusion with the peer's
diffusions, ordered with its ordered dither) and prints a Markdown table:
kernel, content, ours Mpx/s, peer job, peer Mpx/s and ours over peer. Where
the run has repetitions, the medians are compared; otherwise the single run.
Prints nothing when the results hold no pair.
"""
import json
import sys

CONTENTS = ("mixed", "gradient", "flat", "noise", "photo")
DIFFUSION = ("Floyd", "EvenTone")
ORDERED = ("Ordered",)

# Our kernel (the part of its name before the content) -> (peer algorithms,
# inks, bits a pixel).
PAIRS = {
    "HalftoneBinary": (DIFFUSION, 1, 1),
    "HalftoneBinary1440": (DIFFUSION, 1, 1),
    "HalftoneMulti": (DIFFUSION, 1, 2),
    "HalftoneMulti1440": (DIFFUSION, 1, 2),
    "HalftoneMulti2880": (DIFFUSION, 1, 2),
    "HalftoneMultiMode/mode6": (DIFFUSION, 1, 2),
    "HalftoneMultiMode/mode3": (DIFFUSION, 1, 2),
    "HalftoneBinarySep": (DIFFUSION, 6, 1),
    "HalftoneBinarySep360": (DIFFUSION, 6, 1),
    "HalftoneBinarySep1440": (DIFFUSION, 6, 1),
    "HalftoneMultiSep": (DIFFUSION, 6, 2),
    "HalftoneMultiSep1440": (DIFFUSION, 6, 2),
    "HalftoneMultiSep2880": (DIFFUSION, 6, 2),
    "HalftoneMultiSepMode/mode4": (DIFFUSION, 6, 2),
    "HalftoneMultiSepMode/mode1": (DIFFUSION, 6, 2),
    "HalftoneDither": (ORDERED, 1, 1),
    "HalftoneDither/smaller": (ORDERED, 1, 1),
    "HalftoneDitherSep": (ORDERED, 6, 1),
    "HalftoneDitherSepAvx2": (ORDERED, 6, 1),
    "HalftoneDitherMultiSep": (ORDERED, 6, 2),
    "Mode7/oneBit": (ORDERED, 6, 1),
    "Mode7/oneBitAvx2": (ORDERED, 6, 1),
}


def rates(results):
    """run name -> Mpx/s: the median where there are repetitions."""
    single, median = {}, {}
    for b in results["benchmarks"]:
        if "mpx_per_s" not in b or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                median[name] = b["mpx_per_s"]
        else:
            single.setdefault(name, b["mpx_per_s"])
    return {**single, **median}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: bench/peer_table.py RESULTS.json")
    with open(sys.argv[1]) as f:
        mpx = rates(json.load(f))
    rows = []
    for name, ours in mpx.items():
        if not name.startswith("BM_Kernel/"):
            continue
        kernel, _, content = name[len("BM_Kernel/"):].rpartition("/")
        if kernel not in PAIRS:
            continue
        algorithms, inks, bits = PAIRS[kernel]
        for algorithm in algorithms:
            job = f"{algorithm}/{inks}ink/{bits}bit"
            peer = mpx.get(f"BM_Peer/{job}/{content}")
            if peer:
                rows.append((kernel, content, ours, job, peer, ours / peer))
    if not rows:
        return
    # In the order of PAIRS and of the contents, whatever order the run took.
    kernels = list(PAIRS)
    rows.sort(key=lambda row: (kernels.index(row[0]), CONTENTS.index(row[1])))
    print("| kernel | content | ours Mpx/s | peer job | peer Mpx/s | ours / peer |")
    print("|---|---|---:|---|---:|---:|")
    for kernel, content, ours, job, peer, ratio in rows:
        print(f"| {kernel} | {content} | {ours:.1f} | {job} | {peer:.1f} | {ratio:.1f}× |")


if __name__ == "__main__":
    main()
