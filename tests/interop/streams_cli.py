#!/usr/bin/env python3
"""registers-cli reading from pipes and writing to paths that are not plain files.

A 2 000-line tab-separated file reaches `import` through a shell pipe (`/dev/stdin`) and
through process substitution (`<(...)`), both behind a slow writer, and a register reaches
`info /dev/stdin` the same way; every card arrives. `export ... -` writes to standard output.
Outputs that are read-only files, FIFOs, folders or devices are refused with exit 1 and one
line, and are left as they were; a chain of links is saved through to the file at its end.
A FIFO without a writer is waited on until Ctrl+C ends the wait.

    streams_cli.py --cli PATH/registers-cli --examples DIR
"""
import argparse
import json
import os
import shlex
import signal
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


WORK = None  # every command runs in the test's folder, so that a stray output lands there


def run(*args, timeout=60):
    return subprocess.run(list(args), capture_output=True, timeout=timeout, cwd=WORK)


def shell(script):
    # The sleep makes the reader open the stream before any data is in it.
    return subprocess.run(["bash", "-c", script], capture_output=True, timeout=60, cwd=WORK)


def cards(cli, register):
    result = run(cli, "info", str(register))
    if result.returncode != 0:
        return f"info failed: {result.stderr.decode(errors='replace')}"
    return json.loads(result.stdout)["cards"]


def refused(result, words, what):
    lines = result.stderr.decode(errors="replace").splitlines()
    check(result.returncode == 1, f"{what}: exit {result.returncode} instead of 1")
    check(len(lines) == 1 and words in lines[0], f"{what}: error output {lines!r} does not say {words!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--examples", required=True)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    q = shlex.quote
    example = Path(args.examples).resolve() / "contacts.register"

    global WORK
    with tempfile.TemporaryDirectory() as work:
        work = WORK = Path(work)
        tsv = work / "cards.tsv"
        tsv.write_text("Name\tNumber\tNote\n" + "".join(f"Card {i}\t{i * 7}\tline {i}\n" for i in range(2000)),
                       encoding="utf-8")

        # Pipes of every kind a shell makes.
        piped = work / "piped.register"
        result = shell(f"(sleep 0.3; cat {q(str(tsv))}) | {q(cli)} import /dev/stdin {q(str(piped))}")
        check(result.returncode == 0, f"import /dev/stdin: {result.stderr.decode(errors='replace')}")
        check(cards(cli, piped) == 2000, f"import /dev/stdin made {cards(cli, piped)} cards, not 2000")

        substituted = work / "substituted.register"
        result = shell(f"{q(cli)} import <(sleep 0.3; cat {q(str(tsv))}) {q(str(substituted))}")
        check(result.returncode == 0, f"import <(...): {result.stderr.decode(errors='replace')}")
        check(cards(cli, substituted) == 2000, f"import <(...) made {cards(cli, substituted)} cards, not 2000")

        result = shell(f"(sleep 0.3; cat {q(str(piped))}) | {q(cli)} info /dev/stdin")
        info = json.loads(result.stdout) if result.returncode == 0 else {}
        check(info.get("cards") == 2000, f"info /dev/stdin: {info.get('cards')} cards, {result.stderr!r}")

        # Export to standard output: the same bytes as the export to a file.
        for form in ("text", "html"):
            to_file = work / f"export.{form}"
            run(cli, "export", str(example), str(to_file), "--format", form)
            result = run(cli, "export", str(example), "-", "--format", form)
            check(result.returncode == 0 and result.stdout == to_file.read_bytes() and result.stdout,
                  f"export {form} to -: exit {result.returncode}, {len(result.stdout)} bytes")
        check(not (work / "-").exists(), "export to - made a file named -")

        # Outputs that must not be replaced.
        read_only = work / "read-only.register"
        read_only.write_bytes(example.read_bytes())
        read_only.chmod(0o444)
        for command in (["convert", str(example), str(read_only), "--storage", "compressed"],
                        ["import", str(tsv), str(read_only)],
                        ["export", str(example), str(read_only), "--format", "text"]):
            refused(run(cli, *command), "read-only", f"{command[0]} over a file of mode 0444")
            check(read_only.read_bytes() == example.read_bytes(), f"{command[0]} changed the read-only file")
            check(stat.S_IMODE(read_only.stat().st_mode) == 0o444, f"{command[0]} changed the read-only mode")

        fifo = work / "fifo"
        os.mkfifo(fifo)
        folder = work / "folder"
        folder.mkdir()
        targets = [(fifo, "a FIFO", stat.S_ISFIFO), (folder, "a folder", stat.S_ISDIR)]
        # A device node of this test's own, behind a link: the system's devices are never a target.
        device, device_link = work / "device", work / "device-link"
        try:
            os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            device_link.symlink_to("device")
            targets.append((device_link, "a character device", stat.S_ISCHR))
        except OSError:
            print("no device node could be made here; devices are not checked")
        for target, kind, is_kind in targets:
            for command in (["convert", str(example), str(target), "--storage", "plain"],
                            ["export", str(example), str(target), "--format", "html"]):
                try:
                    result = run(cli, *command, timeout=20)
                except subprocess.TimeoutExpired:
                    failures.append(f"{command[0]} to {kind} hangs")
                    continue
                refused(result, "not a regular file", f"{command[0]} to {kind}")
                check(is_kind(target.stat().st_mode), f"{command[0]} replaced {kind}")
        check(not list(folder.iterdir()), "a save into the folder's place left files in it")

        # A chain of links: the file at its end is replaced, the links stay links.
        real = work / "real.register"
        real.write_bytes(b"old")
        (work / "link1").symlink_to("real.register")
        (work / "link2").symlink_to("link1")
        result = run(cli, "convert", str(example), str(work / "link2"), "--storage", "compressed")
        check(result.returncode == 0, f"convert through two links: {result.stderr.decode(errors='replace')}")
        check((work / "link1").is_symlink() and (work / "link2").is_symlink(), "a link in the chain was replaced")
        check(cards(cli, real) == cards(cli, example), "the file at the end of the chain was not saved")

        leftovers = sorted(p.name for p in work.iterdir() if p.name.startswith("."))
        check(not leftovers, f"temporary files left: {leftovers}")

        # A FIFO nobody writes to: the tool waits, as cat does, and Ctrl+C ends the wait.
        waiting = subprocess.Popen([cli, "info", str(fifo)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work)
        time.sleep(0.5)
        check(waiting.poll() is None, f"info on a FIFO without writer ended by itself ({waiting.returncode})")
        waiting.send_signal(signal.SIGINT)
        try:
            waiting.wait(timeout=10)
            check(waiting.returncode == -signal.SIGINT, f"info after Ctrl+C: exit {waiting.returncode}")
        except subprocess.TimeoutExpired:
            waiting.kill()
            waiting.wait()
            failures.append("Ctrl+C does not end the wait for a FIFO's writer")

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
