#!/usr/bin/env python3
"""Times whole processes, each started afresh, in interleaved rounds: round 1 runs every
command once in the given order, round 2 again, and so on, so that both sides of a ratio
meet the same machine. One untimed run of each comes first (files in the page cache, as for
any program run twice). Writes the runs as Google Benchmark JSON, one entry per run, so that
table.py takes the median of each name and its spread.

Usage: processes.py OUT.json ROUNDS NAME -- COMMAND... [NAME -- COMMAND...]...
  (each command ends at the next "NAME --" pair or at the end)"""
import json
import os
import sys
import time


def parse(args):
    commands, i = [], 0
    while i < len(args):
        if i + 1 >= len(args) or args[i + 1] != "--":
            sys.exit(f"processes.py: expected NAME -- COMMAND at {args[i]!r}")
        name, i, command = args[i], i + 2, []
        while i < len(args) and not (i + 1 < len(args) and args[i + 1] == "--"):
            command.append(args[i])
            i += 1
        commands.append((name, command))
    return commands


def run(command):
    """Wall and CPU (user + system) milliseconds of one process; exits on a failure."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        pid = os.posix_spawnp(command[0], command, os.environ,
                              file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1)])
        _, status, usage = os.wait4(pid, 0)
        wall = (time.perf_counter() - start) * 1000
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"processes.py: failed ({os.waitstatus_to_exitcode(status)}): {' '.join(command)}")
    return wall, (usage.ru_utime + usage.ru_stime) * 1000, usage.ru_maxrss


def main():
    out, rounds, commands = sys.argv[1], int(sys.argv[2]), parse(sys.argv[3:])
    for _, command in commands:
        run(command)
    runs = []
    for _ in range(rounds):
        for name, command in commands:
            wall, cpu, peak = run(command)
            runs.append({"name": name, "run_type": "iteration", "iterations": 1,
                         "real_time": wall, "cpu_time": cpu, "time_unit": "ms",
                         "peak_MB": peak / 1024})
    with open(out, "w") as f:
        json.dump({"context": {"cores": os.cpu_count(), "affinity": len(os.sched_getaffinity(0))},
                   "benchmarks": runs}, f, indent=1)


if __name__ == "__main__":
    main()
