#!/usr/bin/env python3
"""Prices the agent-run child against its goal round by round: at most 1.5 times the same
request played in process plus one process start. Each round runs the four benchmarks of
bench/cmd_agentrun.cpp as separate processes pinned to one core, in an order that rotates
and alternates between rounds, and keeps each round's ratios; prints every round and the
median and range of each figure, with the load before and after.
  scripts/bench-agentrun-budget.py [-n ROUNDS] [-c CORE] [BINARY]
Figures: budget = child / (1.5 * in process + the bare executable's start ("version"));
budget1 = the same with the one-frame child as the start (an upper bound of it);
plain = child / in process; frames = (child - one-frame child) / in process."""
import argparse, json, os, statistics, subprocess

ap = argparse.ArgumentParser()
ap.add_argument("-n", type=int, default=7)
ap.add_argument("-c", type=int, default=3)
ap.add_argument("binary", nargs="?", default="build/default/bench/vorn_cmd_bench")
a = ap.parse_args()
if a.n < 5:
    ap.error("at least 5 rounds")
names = ["BM_AgentRunChild", "BM_AgentRunInProcess", "BM_AgentRunChildStart", "BM_AgentRunProcessStart"]
suffix = "/iterations:5/manual_time"
load = lambda: " ".join(open("/proc/loadavg").read().split()[:3])
before, rows = load(), []
for r in range(a.n):
    order = names[r % 4:] + names[: r % 4]
    if r % 2:
        order.reverse()
    t = {}
    for n in order:
        out = subprocess.run(["taskset", "-c", str(a.c), a.binary, f"--benchmark_filter=^{n}{suffix}$",
                              "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
        b = json.loads(out)["benchmarks"][0]
        if b.get("error_occurred"):
            raise SystemExit(f"{n}: {b.get('error_message')}")
        t[n] = b["real_time"]
    child, inproc, one, start = (t[n] for n in names)
    row = {"child": child, "inproc": inproc, "oneFrameChild": one, "version": start,
           "budget": child / (1.5 * inproc + start), "budget1": child / (1.5 * inproc + one),
           "plain": child / inproc, "frames": (child - one) / inproc}
    rows.append(row)
    print(f"round {r + 1}: " + " ".join(f"{k} {v:.3f}" for k, v in row.items()), flush=True)
for k in rows[0]:
    v = [x[k] for x in rows]
    print(f"{k}: median {statistics.median(v):.3f} (range {min(v):.3f}-{max(v):.3f})")
print(f"{a.n} rounds, core {a.c}, times in ms; load {before} -> {load()} ({os.cpu_count()} cores)")
