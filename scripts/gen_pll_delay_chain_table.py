#!/usr/bin/env python3
"""Writes fitter/fdrgn/fdrgn_pll_delay_chain_table_auto.cpp: the constant rows
of the PLL delay-chain model table.

The values are synthetic stand-in data, not characterisation data. The
layout is fixed: a first section of 42 blocks of 24 rows (one device, the
fast and one speed grade's slow 900 mV corners at two temperatures, the
six chains), in which a device's blocks share corners so that 234 triples
repeat (25 of them with values 1 ps apart; the reader keeps the last), then
eight devices of 198 rows (33 corners, six chains each), in which the
eleventh corner's "m_coarse" row is named "MIN_fast_900mv_100c-40c". The
generator is deterministic: run it from the repository root to regenerate.
"""
import hashlib
import random
import sys

PARAMS = ["n_buf", "n_coarse", "n_fine", "m_buf", "m_coarse", "m_fine"]
ORDER_A = ["m_coarse", "n_buf", "m_fine", "n_coarse", "n_fine", "m_buf"]
ORDER_B = ["n_buf", "m_coarse", "m_fine", "n_coarse", "n_fine", "m_buf"]
SECTION2_PARAMS = ["n_buf", "n_coarse", "n_fine", "m_coarse", "m_fine", "m_buf"]
RANGES = {  # fast, slow
    "n_buf": ((506, 848), (973, 1515)),
    "n_coarse": ((140, 156), (205, 368)),
    "n_fine": ((34, 39), (51, 91)),
    "m_buf": ((474, 849), (1001, 1537)),
    "m_coarse": ((136, 157), (173, 397)),
    "m_fine": ((34, 40), (43, 100)),
}
SECTION1_BLOCKS = {643: 6, 647: 1, 654: 2, 657: 6, 666: 2, 669: 3, 670: 2, 672: 7, 675: 6, 684: 6, 686: 1}
SECTION2_DEVICES = [562, 598, 506, 502, 603, 507, 508, 556]
SECTION2_CORNERS = [
    "3_slow_900mv_100c", "1_slow_900mv_0c", "1_slow_900mv_-40c", "1_slow_900mv_100c", "2_slow_850mv_100c",
    "3_slow_800mv_100c", "2_slow_850mv_0c", "2_slow_850mv_-40c", "3_slow_800mv_0c", "3_slow_800mv_-40c",
    "MIN_fast_900mv_100c", "MIN_fast_850mv_100c", "MIN_fast_800mv_100c", "MIN_fast_800mv_0c", "MIN_fast_800mv_-40c",
    "MIN_fast_850mv_0c", "MIN_fast_850mv_-40c", "MIN_fast_900mv_0c", "MIN_fast_900mv_-40c", "1_slow_vid1_0c",
    "1_slow_vid1_-40c", "2_slow_vid2_0c", "2_slow_vid2_-40c", "3_slow_vid3a_0c", "3_slow_vid3a_-40c",
    "1_slow_vid1_100c", "2_slow_vid2_100c", "3_slow_vid3a_100c", "2_slow_900mv_0c", "2_slow_900mv_-40c",
    "3_slow_900mv_-40c", "3_slow_900mv_0c", "2_slow_900mv_100c",
]
CORNER_ORDERS = {"F": (0, 1, 2, 3), "S": (1, 3, 0, 2), "L": (2, 3, 0, 1)}  # positions of fT1 fT2 sT1 sT2


def fast(t):
    return "MIN_fast_900mv_" + t


def slow(g, t):
    return "%d_slow_900mv_%s" % (g, t)


def block_corners(b):
    g, t1, t2, order = b["grade"], b["t1"], b["t2"], CORNER_ORDERS[b["corners"]]
    named = [fast(t1), fast(t2), slow(g, t1), slow(g, t2)]
    out = [None] * 4
    for name, pos in zip(named, order):
        out[pos] = name
    return out


# The first blocks introduce the corner names in their order of first use.
FIXED = [
    dict(device=643, grade=3, t1="100c", t2="-40c", corners="F", params="A"),
    dict(device=657, grade=1, t1="0c", t2="100c", corners="S", params="B"),
    dict(device=672, grade=1, t1="-40c", t2="0c", corners="S", params="A"),
    dict(device=675, grade=2, t1="100c", t2="-40c", corners="F", params="B"),
    dict(device=666, grade=3, t1="100c", t2="0c", corners="F", params="A"),
    dict(device=684, grade=2, t1="0c", t2="100c", corners="F", params="B"),
    dict(device=669, grade=3, t1="125c", t2="100c", corners="F", params="A"),
]
TEMPS = ["-40c", "0c", "100c"]


def search():
    rng = random.Random(20260421)
    for _ in range(200000):
        left = dict(SECTION1_BLOCKS)
        for b in FIXED:
            left[b["device"]] -= 1
        left[643] -= 2  # blocks 21 and 34
        pool = [d for d, n in left.items() for _ in range(n)]
        rng.shuffle(pool)
        blocks = [dict(b) for b in FIXED]
        for i in range(7, 42):
            if i == 21:
                blocks.append(dict(device=643, grade=rng.choice([1, 2]), t1="-40c", t2=rng.choice(["0c", "100c"]),
                                   corners="L", params=None))
                continue
            if i == 34:
                blocks.append(dict(device=643, grade=rng.choice([1, 2]), t1=rng.choice(["0c", "100c"]), t2="-40c",
                                   corners="F", params=None))
                continue
            d = pool.pop()
            g = rng.choice([1, 2, 3])
            temps = TEMPS + (["125c"] if g == 3 else [])
            t1, t2 = rng.sample(temps, 2)
            blocks.append(dict(device=d, grade=g, t1=t1, t2=t2, corners=rng.choice("FSL"), params=None))
        a_left = 21 - sum(1 for b in blocks if b["params"] == "A")
        free = [b for b in blocks if b["params"] is None]
        rng.shuffle(free)
        for k, b in enumerate(free):
            b["params"] = "A" if k < a_left else "B"
        # fast -40c on device 643 only in blocks 0, 21 and 34.
        if sum(1 for b in blocks if b["device"] == 643 and "MIN_fast_900mv_-40c" in block_corners(b)) != 3:
            continue
        mult = {}
        for b in blocks:
            for c in block_corners(b):
                mult[(b["device"], c)] = mult.get((b["device"], c), 0) + 1
        repeated = [k for k, n in mult.items() if n >= 2]
        if len(repeated) == 39 and max(mult.values()) == 6:
            return blocks
    sys.exit("no arrangement found")


def value(device, param, corner):
    lo, hi = RANGES[param][0 if corner.startswith("MIN") else 1]
    h = int(hashlib.sha256(("%d/%s/%s" % (device, param, corner)).encode()).hexdigest(), 16)
    return lo + h % (hi - lo + 1)


def main():
    blocks = search()
    rows = []
    for b in blocks:
        for p in (ORDER_A if b["params"] == "A" else ORDER_B):
            for c in block_corners(b):
                rows.append([b["device"], p, c, value(b["device"], p, c)])
    # The telling rows of the first section.
    fixed = {(643, "m_coarse", "MIN_fast_900mv_100c"): 155, (643, "n_coarse", "MIN_fast_900mv_-40c"): 141,
             (666, "n_fine", "MIN_fast_900mv_0c"): 34}
    for r in rows:
        if tuple(r[:3]) in fixed:
            r[3] = fixed[tuple(r[:3])]
    # 25 repeated triples end on a value 1 ps apart; (643, n_coarse, fast
    # -40c) is one of them.
    seen = {}
    for i, r in enumerate(rows):
        seen.setdefault(tuple(r[:3]), []).append(i)
    repeated = sorted(k for k, v in seen.items() if len(v) >= 2)
    assert len(repeated) == 234, len(repeated)
    first = (643, "n_coarse", "MIN_fast_900mv_-40c")
    rng = random.Random(7)
    chosen = [first] + rng.sample([k for k in repeated if k != first and k not in fixed], 24)
    for k in chosen:
        last = seen[k][-1]
        lo, hi = RANGES[k[1]][0 if k[2].startswith("MIN") else 1]
        v = rows[last][3]
        rows[last][3] = v - 1 if v - 1 >= lo else v + 1
    # Second section.
    for d in SECTION2_DEVICES:
        for ci, c in enumerate(SECTION2_CORNERS):
            for p in SECTION2_PARAMS:
                name = "MIN_fast_900mv_100c-40c" if ci == 10 and p == "m_coarse" else c
                rows.append([d, p, name, value(d, p, c)])
    tell = {1008: 1443, 1043: 1537, 1071: 136, 1072: 34, 2591: 1211}
    for i, v in tell.items():
        rows[i][3] = v
    # Each chain's range ends appear (rows of the second section).
    used = set(tell)
    for p in PARAMS:
        for fi, kind in ((0, "MIN"), (1, "slow")):
            for end in RANGES[p][fi]:
                if any(r[1] == p and (r[2].startswith("MIN") == (fi == 0)) and r[3] == end for r in rows):
                    continue
                for i in range(1008, 2592):
                    if i not in used and rows[i][1] == p and rows[i][2].startswith("MIN") == (fi == 0):
                        rows[i][3] = end
                        used.add(i)
                        break
    assert len(rows) == 2592
    out = ["// Generated by scripts/gen_pll_delay_chain_table.py; do not edit. Regenerate with",
           "//   python3 scripts/gen_pll_delay_chain_table.py > fitter/fdrgn/fdrgn_pll_delay_chain_table_auto.cpp",
           "// from the repository root. Synthetic stand-in data, not characterisation data.",
           '#include "fitter/fdrgn/fdrgn_pll_delay_chain_table.h"',
           "",
           "const PLL_DELAY_CHAIN_MODEL_ROW_DATA fdrgn_pll_delay_chain_rows[FDRGN_PLL_DELAY_CHAIN_ROW_COUNT] = {"]
    for r in rows:
        out.append('    {%d, "%s", "%s", %d},' % tuple(r))
    out.append("};")
    print("\n".join(out))


main()
