#!/usr/bin/env python3
"""What a running process's resident memory is made of, from /proc/PID/smaps.

    rss_breakdown.py PID [--top N]

Groups the mappings into the main heap, the malloc arenas of other threads, thread stacks
(read-write mappings above a guard page), other anonymous memory, the graphics driver (Mesa, LLVM, GL), the
executable itself, shared memory (X shared-memory images) and the other shared libraries, and
prints each group's resident and private figures in MB, then the N largest mappings.
"""
import argparse
import collections
import os
import re
import sys

DRIVER = re.compile(r"(libLLVM|/dri/|libGL|libgallium|libglapi|libEGL|libdrm|libvulkan|mesa)", re.I)
HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$")


def mappings(pid):
    cur = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                if cur:
                    yield cur
                start, end = int(m.group(1), 16), int(m.group(2), 16)
                cur = {"size": end - start, "perms": m.group(3), "path": m.group(4).strip(), "Rss": 0,
                       "Private_Clean": 0, "Private_Dirty": 0}
            elif cur is not None:
                key, _, rest = line.partition(":")
                if key in cur and key not in ("size", "perms", "path"):
                    cur[key] = int(rest.split()[0]) * 1024
    if cur:
        yield cur


def group_of(m, exe, prev, nxt):
    path = m["path"]
    if path == "[heap]":
        return "heap"
    if path.startswith("[stack"):
        return "main thread stack"
    if path.startswith("/SYSV") or path.startswith("/dev/shm") or "(deleted)" in path and "shm" in path:
        return "shared memory (X images)"
    if not path or path.startswith("[anon"):
        guard = lambda x: x is not None and x["perms"].startswith("---p") and not x["path"]
        # A thread's stack: a read-write mapping right above a guard of a page or a few.
        if "rw" in m["perms"] and guard(prev) and prev["size"] <= 64 << 10 and m["size"] <= 16 << 20:
            return "thread stacks"
        # A malloc arena of a thread: read-write, then the rest of its 64 MB reserved.
        if "rw" in m["perms"] and guard(nxt) and (m["size"] + nxt["size"]) % (64 << 20) == 0:
            return "malloc arenas of threads"
        return "other anonymous (mmap)"
    if path.startswith("["):
        return "kernel (" + path + ")"
    if os.path.realpath(path) == exe:
        return "executable"
    if DRIVER.search(path):
        return "graphics driver (Mesa/LLVM/GL)"
    return "other files and libraries"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("pid", type=int)
    ap.add_argument("--top", type=int, default=12)
    a = ap.parse_args()
    try:
        exe = os.path.realpath(f"/proc/{a.pid}/exe")
        maps = list(mappings(a.pid))
    except OSError as e:
        sys.exit(f"rss_breakdown: {e}")
    groups = collections.defaultdict(lambda: [0, 0])
    for i, m in enumerate(maps):
        g = group_of(m, exe, maps[i - 1] if i else None, maps[i + 1] if i + 1 < len(maps) else None)
        groups[g][0] += m["Rss"]
        groups[g][1] += m["Private_Clean"] + m["Private_Dirty"]
    total = sum(v[0] for v in groups.values())
    print(f"{'group':40} {'rss MB':>8} {'private MB':>11}")
    for g, (rss, priv) in sorted(groups.items(), key=lambda kv: -kv[1][0]):
        print(f"{g:40} {rss / 2**20:8.1f} {priv / 2**20:11.1f}")
    print(f"{'total':40} {total / 2**20:8.1f}")
    print(f"\nlargest mappings:")
    for m in sorted(maps, key=lambda m: -m["Rss"])[:a.top]:
        print(f"{m['Rss'] / 2**20:8.1f} MB  {m['perms']}  {m['path'] or '[anon]'}")


if __name__ == "__main__":
    main()
