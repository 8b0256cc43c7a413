#!/usr/bin/env python3
"""Measures what a user meets at 100 000 and 1 000 000 cards, each beside a peer doing the same
work, in one run: whole processes, project and peer alternating round by round, medians and
ratios, peak resident memory of every process (from wait4).

Rows (project | peer):
  open in the window, until the table is painted | a bare one-thread pugixml parse of the file
  peak memory while opening; steady after        | (the file's size)
  first keystroke in the search field            | grep -ci of the text
  later keystrokes                               | (30 ms)
  header click sorting a text column             | (0.3 s)
  registers-cli export --sort "Last name"        | GNU sort -f -t<TAB> -k2,2 of the text
  registers-cli export --filter smith            | grep -i of the text
  registers-cli import of the text               | sqlite3 .import into a file database

Every peer's output is checked: the pugixml parse counts the cards, sort and sqlite3 must keep
every line, grep's count is printed beside the export's.

Started by bench/run_scale_bench.sh, which builds the programs and generates the data.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv, cpus=None, stdin_path=None, stdout_path=None, env=None):
    """Runs one process; answers (seconds, peak resident MiB, exit status, stdout text)."""
    if cpus:
        argv = ["taskset", "-c", cpus] + argv
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    out = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdin=stdin, stdout=out, stderr=subprocess.PIPE, env=env)
    captured = b""
    if out is subprocess.PIPE:
        # Read through a pipe: grep stops at the first match when its output is /dev/null.
        captured = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if stdin_path:
        stdin.close()
    if stdout_path:
        out.close()
    if proc.returncode != 0:
        sys.stderr.write("%s failed (%d): %s\n" % (" ".join(argv), proc.returncode, err.decode(errors="replace")))
    return seconds, usage.ru_maxrss / 1024.0, proc.returncode, captured.decode(errors="replace")


def count_lines(path):
    with open(path, "rb") as f:
        return sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))


def measure(size, register, tsv, bin_dir, rounds, cpus, work):
    cli = os.path.join(bin_dir, "registers-cli")
    app = os.path.join(bin_dir, "app_scale_bench")
    peer_parse = os.path.join(bin_dir, "pugixml_peer_bench")
    env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    rows = {}
    checks = {}

    def note(row, side, value):
        rows.setdefault(row, {}).setdefault(side, []).append(value)

    # Warm the page cache once, so that no first round reads from disk.
    for path in (register, tsv):
        with open(path, "rb") as f:
            while f.read(1 << 24):
                pass

    stripped = os.path.join(work, "stripped.tsv")
    with open(tsv, "rb") as src, open(stripped, "wb") as dst:
        # sqlite3's .mode tabs honours double quotes and merges rows: strip them first.
        for chunk in iter(lambda: src.read(1 << 22), b""):
            dst.write(chunk.replace(b'"', b""))
    tsv_lines = count_lines(tsv)

    for r in range(rounds):
        # Alternate which side goes first, so that a drift of the machine hits both.
        order = [0, 1] if r % 2 == 0 else [1, 0]
        for first in order:
            if first == 0:
                s, mib, rc, out = run([app, register], cpus, env=env)
                if rc == 0:
                    w = json.loads(out.strip().splitlines()[-1])
                    note("open", "project", w["open_ms"] / 1000.0)
                    note("peak open", "project", w["peak_open_mib"])
                    note("steady", "project", w["steady_mib"])
                    note("first key", "project", w["first_key_ms"] / 1000.0)
                    note("later keys", "project", max(w["later_keys_ms"]) / 1000.0)
                    note("sort click", "project", max(w["sort_ascending_ms"], w["sort_descending_ms"]) / 1000.0)
                    checks["window rows"] = w["rows"]
                    checks["window rows per key"] = w["rows_per_key"]
            else:
                s, mib, rc, out = run([peer_parse, register], cpus)
                if rc == 0:
                    p = json.loads(out)
                    note("open", "peer", p["ms"] / 1000.0)
                    checks["pugixml cards"] = p["cards"]
                s, mib, rc, out = run(["grep", "-ci", "smith", tsv], cpus)
                note("first key", "peer", s)
                checks["grep -ci smith"] = out.strip()

        out_sort = os.path.join(work, "sorted.txt")
        for first in order:
            if first == 0:
                s, mib, rc, _ = run([cli, "export", register, out_sort, "--format", "text", "--sort", "Last name"], cpus)
                note("export --sort", "project", s)
                note("export --sort memory", "project", mib)
                checks["export --sort lines"] = count_lines(out_sort)
            else:
                s, mib, rc, _ = run(["sort", "-f", "-t", "\t", "-k2,2", tsv], cpus, stdout_path=out_sort + ".peer")
                note("export --sort", "peer", s)
                checks["sort lines"] = count_lines(out_sort + ".peer")

        out_filter = os.path.join(work, "filtered.txt")
        for first in order:
            if first == 0:
                s, mib, rc, _ = run([cli, "export", register, out_filter, "--format", "text", "--filter", "smith"], cpus)
                note("export --filter", "project", s)
                checks["export --filter lines (with header)"] = count_lines(out_filter)
            else:
                s, mib, rc, out = run(["grep", "-i", "smith", tsv], cpus)
                note("export --filter", "peer", s)
                checks["grep -i smith lines"] = out.count("\n")

        out_import = os.path.join(work, "imported.register")
        db = os.path.join(work, "peer.sqlite")
        for first in order:
            if first == 0:
                s, mib, rc, _ = run([cli, "import", tsv, out_import], cpus)
                note("import", "project", s)
                note("import memory", "project", mib)
                if rc == 0:
                    _, _, _, info = run([cli, "info", out_import])
                    checks["imported cards"] = json.loads(info).get("cards")
            else:
                if os.path.exists(db):
                    os.remove(db)
                script = os.path.join(work, "import.sql")
                with open(script, "w") as f:
                    f.write(".mode tabs\n.import %s cards\nselect count(*) from cards;\n" % stripped)
                s, mib, rc, out = run(["sqlite3", db], cpus, stdin_path=script)
                note("import", "peer", s)
                checks["sqlite3 rows (header line is the table's columns)"] = out.strip()

    return rows, checks, tsv_lines


GOALS = {
    "open": "<= pugixml parse",
    "peak open": "<= 1.5 x file",
    "steady": "<= file",
    "first key": "< grep -ci",
    "later keys": "< 30 ms",
    "sort click": "<= 0.3 s",
    "export --sort": "<= 1.5 x sort -f",
    "export --filter": "<= 10 x grep -i",
    "import": "<= sqlite3 .import",
    "import memory": "<= 4 x text",
}


def report(size, rows, checks, register, tsv, tsv_lines):
    file_mib = os.path.getsize(register) / 1048576.0
    tsv_mib = os.path.getsize(tsv) / 1048576.0
    print("\n== %d cards: register %.0f MiB, text %.0f MiB (%d lines)" % (size, file_mib, tsv_mib, tsv_lines))
    print("%-22s %12s %12s %8s   %s" % ("measure", "project", "peer", "ratio", "goal"))
    for name in ["open", "peak open", "steady", "first key", "later keys", "sort click", "export --sort",
                 "export --sort memory", "export --filter", "import", "import memory"]:
        sides = rows.get(name, {})
        proj = statistics.median(sides["project"]) if sides.get("project") else None
        peer = statistics.median(sides["peer"]) if sides.get("peer") else None
        memory = "memory" in name or name in ("peak open", "steady")
        if memory:
            base = tsv_mib if name == "import memory" else file_mib
            peer_text, ratio = ("%.0f MiB" % base), (proj / base if proj is not None else None)
            proj_text = "%.0f MiB" % proj if proj is not None else "-"
        else:
            proj_text = "%.3f s" % proj if proj is not None else "-"
            peer_text = "%.3f s" % peer if peer is not None else "-"
            ratio = proj / peer if proj is not None and peer else None
        print("%-22s %12s %12s %8s   %s" % (name, proj_text, peer_text, "%.2f" % ratio if ratio else "-",
                                            GOALS.get(name, "")))
    print("checks:", json.dumps(checks, ensure_ascii=False))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="folder of registers-cli, app_scale_bench, pugixml_peer_bench")
    parser.add_argument("--data", required=True, help="folder with reg-N.register and cards-N.tsv")
    parser.add_argument("--sizes", default="100000,1000000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpus", help="run every process with taskset -c CPUS (for example 0,1)")
    args = parser.parse_args(argv)
    print("scale benchmark: %d rounds, alternating project and peer%s" %
          (args.rounds, ", on CPUs " + args.cpus if args.cpus else ""))
    for size in [int(s) for s in args.sizes.split(",")]:
        register = os.path.join(args.data, "reg-%d.register" % size)
        tsv = os.path.join(args.data, "cards-%d.tsv" % size)
        with tempfile.TemporaryDirectory(dir=args.data) as work:
            rows, checks, tsv_lines = measure(size, register, tsv, args.bin, args.rounds, args.cpus, work)
        report(size, rows, checks, register, tsv, tsv_lines)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
