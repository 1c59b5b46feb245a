#!/usr/bin/env python3
"""Routes a routing problem written by the test kit
(suite/testkit/routing_problem.h) with nextpnr-generic's router2, to tell a
fabric without room from a router that needs many iterations.

    bench/compare_router.py <problem.txt> [--keep DIR] [--window MARGIN]

The routing graph becomes nextpnr-generic's architecture (one wire per node,
one pip per fan-out edge, every pip the same delay, so that every node costs
the same), a bel per net source node (output O) and per target node (input
I); the netlist has one cell per such bel, locked to it, and one net per
problem net. router2 runs with one thread. Prints one line per problem:
"<problem>: nextpnr-generic router2 <routed|failed> in <s> s[, <n> iterations]".
Without nextpnr-generic on the path it prints a line saying it skipped.
With --window, only the nodes inside the box of the nets' pins grown by
MARGIN tiles are kept (a design in one corner of a large part then loads in
seconds; a net that needs more room fails).
Write a placed design's problem with the stand-in router's setting, for
example:

    korvane_fit --ini suite_route_problem_file=/tmp/gen3k.txt <project>
Write problems with the fitx flow test, for example:

    KORVANE_ROUTING_PROBLEM_DIR=/tmp/problems build/bin/test_fitx \\
        --gtest_filter='Epfl*/FitxFlowTest.*'
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ARCH_SCRIPT = r'''
import json
with open(PROBLEM_JSON) as f:
    problem = json.load(f)
delay = ctx.getDelayFromNS(0.1)
for node, (kind, x, y) in enumerate(problem["nodes"]):
    ctx.addWire(name="n%d" % node, type=kind, x=x, y=y)
for node, fanout in enumerate(problem["fanout"]):
    x, y = problem["nodes"][node][1], problem["nodes"][node][2]
    for target in fanout:
        ctx.addPip(name="p%d_%d" % (node, target), type="PIP", srcWire="n%d" % node,
                   dstWire="n%d" % target, delay=delay, loc=Loc(x, y, 0))
# Bel z: its position among all bels, so that no two bels share a location.
for z, node in enumerate(problem["sources"]):
    x, y = problem["nodes"][node][1], problem["nodes"][node][2]
    ctx.addBel(name="SRC_%d" % node, type="SRC", loc=Loc(x, y, 1 + z), gb=False, hidden=False)
    ctx.addBelOutput(bel="SRC_%d" % node, name="O", wire="n%d" % node)
for z, node in enumerate(problem["targets"]):
    x, y = problem["nodes"][node][1], problem["nodes"][node][2]
    ctx.addBel(name="SNK_%d" % node, type="SNK", loc=Loc(x, y, 1 + len(problem["sources"]) + z), gb=False,
               hidden=False)
    ctx.addBelInput(bel="SNK_%d" % node, name="I", wire="n%d" % node)
'''


def read_problem(path):
    with open(path) as f:
        lines = f.read().split("\n")
    if not lines or lines[0] != "korvane-routing-problem 1":
        raise ValueError("%s: not a korvane routing problem" % path)
    count = int(lines[2].split()[1])
    nodes, fanout = [], []
    for line in lines[3:3 + count]:
        fields = line.split()
        nodes.append((fields[1], int(fields[2]), int(fields[3]), int(fields[4])))
        fanout.append([int(v) for v in fields[5:]])
    net_count = int(lines[3 + count].split()[1])
    nets = [[int(v) for v in line.split()] for line in lines[4 + count:4 + count + net_count]]
    return nodes, fanout, nets


def horizontal(kind):
    return kind.startswith("H")


def vertical(kind):
    return kind.startswith("V")


def crop(nodes, fanout, nets, margin):
    """The nodes inside the pins' box grown by margin, renumbered."""
    pins = [p for net in nets for p in net]
    x1 = min(nodes[p][1] for p in pins) - margin
    x2 = max(nodes[p][1] for p in pins) + margin
    y1 = min(nodes[p][2] for p in pins) - margin
    y2 = max(nodes[p][2] for p in pins) + margin
    new_id = {}
    for node, (kind, x, y, length) in enumerate(nodes):
        xe = x + (length if horizontal(kind) else 0)
        ye = y + (length if vertical(kind) else 0)
        if x1 <= x and xe <= x2 and y1 <= y and ye <= y2:
            new_id[node] = len(new_id)
    kept = [None] * len(new_id)
    kept_fanout = [None] * len(new_id)
    for node, n in new_id.items():
        kept[n] = nodes[node]
        kept_fanout[n] = [new_id[t] for t in fanout[node] if t in new_id]
    kept_nets = [[new_id[p] for p in net] for net in nets]
    return kept, kept_fanout, kept_nets


def netlist(nets):
    cells, ports = {}, {}
    bit = 2
    for net in nets:
        source, targets = net[0], net[1:]
        cells["src_%d" % source] = {"type": "SRC", "attributes": {"BEL": "SRC_%d" % source},
                                    "port_directions": {"O": "output"}, "connections": {"O": [bit]}}
        for target in targets:
            cells["snk_%d" % target] = {"type": "SNK", "attributes": {"BEL": "SNK_%d" % target},
                                        "port_directions": {"I": "input"}, "connections": {"I": [bit]}}
        bit += 1
    return {"modules": {"top": {"attributes": {"top": "1"}, "ports": ports, "cells": cells, "netnames": {}}}}


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().split("\n\n")[1])
        return 2
    path = sys.argv[1]
    keep = sys.argv[sys.argv.index("--keep") + 1] if "--keep" in sys.argv else None
    tool = shutil.which("nextpnr-generic")
    if tool is None:
        print("compare_router: nextpnr-generic is not installed; skipped %s" % path)
        return 0
    nodes, fanout, nets = read_problem(path)
    if "--window" in sys.argv:
        nodes, fanout, nets = crop(nodes, fanout, nets, int(sys.argv[sys.argv.index("--window") + 1]))
    work = keep or tempfile.mkdtemp(prefix="korvane_compare_router_")
    os.makedirs(work, exist_ok=True)
    problem_json = os.path.join(work, "problem.json")
    with open(problem_json, "w") as f:
        json.dump({"nodes": [n[:3] for n in nodes], "fanout": fanout,
                   "sources": sorted({n[0] for n in nets}),
                   "targets": sorted({t for n in nets for t in n[1:]})}, f)
    arch = os.path.join(work, "arch.py")
    with open(arch, "w") as f:
        f.write("PROBLEM_JSON = %r\n" % problem_json + ARCH_SCRIPT)
    design = os.path.join(work, "netlist.json")
    with open(design, "w") as f:
        json.dump(netlist(nets), f)
    start = time.time()
    run = subprocess.run([tool, "--pre-pack", arch, "--json", design, "--router", "router2", "--threads", "1"],
                         capture_output=True, text=True)
    seconds = time.time() - start
    log = run.stdout + run.stderr
    with open(os.path.join(work, "nextpnr.log"), "w") as f:
        f.write(log)
    iterations = re.findall(r"iter=(\d+)", log)
    status = "routed" if run.returncode == 0 else "failed"
    line = "%s: nextpnr-generic router2 %s in %.1f s" % (path, status, seconds)
    if iterations:
        line += ", %s iterations" % iterations[-1]
    print(line)
    if keep is None:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if run.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
