#!/usr/bin/env python3
"""Runs a recompiled guest program under the harness runner and the same C built for the host,
and compares their console lines. With --expect-fatal the recompiled run must stop with a non-zero
status and that text in its crash report (or on standard error), after printing the host build's lines.
With --exact-runner the same program recompiled in the exact cycle form runs too: its console
lines, exit status and final guest cycle count must equal those of the fast form. The runner also
runs with chaining off (PSX_CHAIN=0, every transfer through the dispatcher): lines, status and guest
cycles must not change; --expect-chained requires that the first run chained some transfers."""
import argparse
import os
import re
import subprocess
import sys


def run(cmd, cwd, env=None):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                       env=dict(os.environ, **(env or {})))
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--host", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--expect-fatal")
    ap.add_argument("--exact-runner")
    ap.add_argument("--expect-chained", action="store_true")
    args = ap.parse_args()

    crash = os.path.join(args.workdir, "psx_crash.txt")
    if os.path.exists(crash):
        os.remove(crash)
    g_rc, g_out, g_err = run([args.runner, args.exe], args.workdir)
    crash_text = open(crash, encoding="utf-8", errors="replace").read() if os.path.exists(crash) else ""
    h_rc, h_out, h_err = run([args.host], args.workdir)
    guest = [l[len("tty: "):] for l in g_err.splitlines() if l.startswith("tty: ")]
    host = h_out.splitlines()
    problems = []
    if h_rc != 0:
        problems.append(f"host build exited {h_rc}: {h_err}")
    if args.expect_fatal:
        if g_rc == 0:
            problems.append("recompiled run exited 0, expected a fatal stop")
        if args.expect_fatal not in g_err + crash_text:
            problems.append(f"recompiled run's crash report lacks '{args.expect_fatal}'")
    elif g_rc != 0:
        problems.append(f"recompiled run exited {g_rc}")
    if not host:
        problems.append("host build printed nothing")
    if guest != host:
        problems.append("console lines differ:\n  recompiled: " + repr(guest) + "\n  host:       " + repr(host))
    if args.exact_runner:
        x_rc, _, x_err = run([args.exact_runner, args.exe], args.workdir)
        exact = [l[len("tty: "):] for l in x_err.splitlines() if l.startswith("tty: ")]
        if x_rc != g_rc:
            problems.append(f"exact cycle form exited {x_rc}, fast form {g_rc}")
        if exact != guest:
            problems.append("console lines differ between the cycle forms:\n  fast:  " + repr(guest) +
                            "\n  exact: " + repr(exact))
        cycles = [re.findall(r"^harness: (\d+) dispatches, (\d+) guest cycles$", e, re.M) for e in (g_err, x_err)]
        if not args.expect_fatal and not cycles[0]:
            problems.append("the fast form printed no guest cycle count")
        if cycles[0] != cycles[1]:
            problems.append(f"dispatches and guest cycles differ between the cycle forms: fast {cycles[0]}, "
                            f"exact {cycles[1]}")
    u_rc, _, u_err = run([args.runner, args.exe], args.workdir, {"PSX_CHAIN": "0"})
    unchained = [l[len("tty: "):] for l in u_err.splitlines() if l.startswith("tty: ")]
    if u_rc != g_rc or unchained != guest:
        problems.append(f"chaining off: exit {u_rc} and lines {unchained!r}, chaining on: exit {g_rc} and lines {guest!r}")
    spent = [re.findall(r"^harness: \d+ dispatches, (\d+) guest cycles$", e, re.M) for e in (g_err, u_err)]
    if spent[0] != spent[1]:
        problems.append(f"guest cycles differ with chaining off: on {spent[0]}, off {spent[1]}")
    chained = re.findall(r"^harness: (\d+) chained transfers$", g_err, re.M)
    if args.expect_chained and not (chained and int(chained[0]) > 0):
        problems.append(f"no transfer was chained ({chained})")
    fails = [l for l in guest if l.startswith("FAIL")]
    if fails:
        problems.append("FAIL lines: " + repr(fails))
    if problems:
        print("\n".join(problems))
        print("--- recompiled stderr ---\n" + g_err[-4000:])
        return 1
    print("\n".join(guest))
    return 0


if __name__ == "__main__":
    sys.exit(main())
