#!/usr/bin/env python3
"""Chip operations disturbed at a random moment, then checked: no false success, no board left
unrecovered, no byte in the flash that the user did not ask for.

usage: disturbances.py CLI SIM [CASES] [SEED] [FIRMWARE] [BOARDS]
(FIRMWARE: default or strict; BOARDS: how many boards at once, 2 unless given)

Several board emulators at the line's own timing, each on its own line, are soaked at once and
independently, as a PC with several boards runs them; the CASES are shared out among them.
The programs share one runtime folder, so that what one leaves for a board (a note of a stream
left open) meets the others' connections. Each case runs one operation
(program with erase, read, verify, erase, blank, id, lock) and disturbs it once, at a random
moment: a signal of any kind (INT, TERM, HUP, KILL) to the program, or a proxy between the
program and the board that hangs up, mutes or holds the board's answers after a random command
text, or a board of its own that falls silent after a command or inside a stream, or answers
garbage. Then
`id` and `read` on the board's own line: the board must answer, and the flash must hold what
the operations asked for and nothing else.
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROXY = os.path.join(HERE, "..", "e2e", "pty_proxy.py")
CHIP, SIZE = "AT89C2051", 2048
TEXTS = {  # the protocol's texts each operation sends, in the order of the wire
    "program": ["Vers\\n", "SIZE07FF\\n", "Rsig\\n", "Erase\\n", "Prog0000\\n", "Read0000\\n"],
    "read": ["Vers\\n", "SIZE07FF\\n", "Read0000\\n"],
    "verify": ["Vers\\n", "SIZE07FF\\n", "Read0000\\n"],
    "erase": ["Vers\\n", "SIZE07FF\\n", "Rsig\\n", "Erase\\n"],
    "blank": ["Vers\\n", "SIZE07FF\\n", "Read0000\\n"],
    "id": ["Vers\\n", "SIZE07FF\\n", "Rsig\\n"],
    "lock": ["Vers\\n", "SIZE07FF\\n", "Lock1\\n"],
}


def start(args, **kw):
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw)


def first_line(proc):
    return proc.stdout.readline().decode().strip()


def run_cli(cli, port, *args, timeout=120, env=None):
    r = subprocess.run([cli, "-q", "-p", port, "-d", CHIP, *args], capture_output=True,
                       timeout=timeout, env=env)
    return r.returncode, r.stderr.decode(errors="replace")


def soak_board(index, cases, cli, sim, firmware, rng, work, env, counts, problems, lock):
    """One board's cases, one after the other, beside the other boards'."""
    work = os.path.join(work, "board%d" % index)
    os.mkdir(work)

    def note(text):
        with lock:
            problems.append("board %d, %s" % (index, text))

    def count(key):
        with lock:
            counts[key] += 1

    board = start([sim, "--line-timing", *firmware])
    line = first_line(board)

    def read_flash():
        path = os.path.join(work, "check.bin")
        rc, err = run_cli(cli, line, "read", path, env=env)
        return open(path, "rb").read() if rc == 0 else None

    flash = read_flash()
    try:
        for n in range(cases):
            op = rng.choice(list(TEXTS))
            image = bytes(rng.getrandbits(8) for _ in range(SIZE))
            image_path = os.path.join(work, "image.bin")
            open(image_path, "wb").write(image)
            out_path = os.path.join(work, "out.bin")
            if os.path.exists(out_path):
                os.remove(out_path)
            args = {"program": ["-e", "program", image_path], "read": ["read", out_path],
                    "verify": ["verify", image_path], "lock": ["-l", "1", "lock"]}.get(op, [op])
            kind = rng.choice(["signal", "hangup", "silent", "hold", "board"])
            port, helpers = line, []
            if kind in ("hangup", "silent", "hold"):
                folder = os.path.join(work, "proxy%d" % n)
                os.mkdir(folder)
                trigger = rng.choice(TEXTS[op])
                proxy = start([sys.executable, PROXY, line, kind, trigger, folder])
                port = first_line(proxy)
                helpers.append(proxy)
                if kind == "hold":  # the answers come back after a random wait, or never
                    def release(folder=folder, wait=rng.uniform(0, 2.5)):
                        time.sleep(wait)
                        open(os.path.join(folder, "release"), "w").close()
                    threading.Thread(target=release, daemon=True).start()
            elif kind == "board":
                fault = rng.choice(["stop-after=%d" % rng.randint(1, SIZE), "garbage",
                                    "silent-after=" + rng.choice(TEXTS[op])[:-2]])
                other = start([sim, "--line-timing", *firmware, "--fault", fault])
                port = first_line(other)
                helpers.append(other)
            proc = subprocess.Popen([cli, "-q", "-p", port, "-d", CHIP, *args],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
            if kind == "signal":
                time.sleep(rng.uniform(0, 3.0))
                proc.send_signal(rng.choice([signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                                             signal.SIGKILL]))
            try:
                _, err = proc.communicate(timeout=120)
            except subprocess.TimeoutExpired:
                proc.kill()
                _, err = proc.communicate()
                note("case %d (%s, %s): did not end" % (n, op, kind))
            rc = proc.returncode
            for h in helpers:
                h.kill()
                h.wait()
            count("cases")
            count("succeeded" if rc == 0 else "failed")
            on_own_board = kind != "board"
            # The board answers again, and the flash holds what was asked for.
            rc_id, err_id = run_cli(cli, line, "id", env=env)
            after = read_flash()
            if rc_id != 0 or after is None:
                count("unrecovered")
                note("case %d (%s, %s): board not recovered: %s" % (n, op, kind, err_id))
                break
            if rc == 0 and on_own_board:
                wrong = None
                if op == "program" and after != image:
                    wrong = "program said OK, flash differs"
                if op == "read" and open(out_path, "rb").read()[:SIZE] != flash:
                    wrong = "read said OK, file differs from the chip"
                if op == "verify" and flash != image:
                    wrong = "verify said OK for another image"
                if op == "blank" and flash != b"\xff" * SIZE:
                    wrong = "blank said OK for a written chip"
                if wrong:
                    count("false success")
                    note("case %d: %s" % (n, wrong))
            if on_own_board:
                allowed = [flash]
                if op in ("program", "erase"):
                    erased = b"\xff" * SIZE
                    allowed.append(erased)
                if op == "program":
                    k = 0
                    while k < SIZE and after[k] == image[k]:
                        k += 1
                    allowed.append(image[:k] + b"\xff" * (SIZE - k))
                if op == "lock":
                    allowed.append(after)  # lock mode 2 or more would hide the flash; 1 does not
                if after not in allowed:
                    count("stray bytes")
                    first = next(i for i in range(SIZE) if after[i] not in
                                 [a[i] for a in allowed])
                    note("case %d (%s, %s): a byte nobody asked for: 0x%02X at 0x%04X"
                         % (n, op, kind, after[first], first))
            flash = after
            # A locked chip refuses programming: erase it for the next case.
            if op == "lock":
                run_cli(cli, line, "erase", env=env)
                flash = read_flash()
    finally:
        board.kill()
        board.wait()


def main():
    cli, sim = sys.argv[1], sys.argv[2]
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    seed = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4] else int(time.time())
    # The board's firmware choices: the emulator's own, or "strict" (no answer to an unknown
    # command, verdicts alone or after a reply, an escape that never lapses, every byte at rest
    # collected into a command).
    firmware = ["--firmware", sys.argv[5]] if len(sys.argv) > 5 and sys.argv[5] != "default" else []
    boards = int(sys.argv[6]) if len(sys.argv) > 6 else 2
    work = tempfile.mkdtemp()
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_RUNTIME_DIR=runtime)
    counts = {"cases": 0, "false success": 0, "unrecovered": 0, "stray bytes": 0,
              "succeeded": 0, "failed": 0}
    problems = []
    lock = threading.Lock()
    workers = []
    for i in range(boards):
        share = cases // boards + (1 if i < cases % boards else 0)
        rng = random.Random("%d/%d" % (seed, i))
        workers.append(threading.Thread(target=soak_board, args=(
            i + 1, share, cli, sim, firmware, rng, work, env, counts, problems, lock)))
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    print("seed %d, firmware %s, %d boards at once: %s" % (
        seed, " ".join(firmware[1:]) or "default", boards,
        ", ".join("%s %d" % kv for kv in counts.items())))
    for p in problems:
        print("FAIL:", p)
    return 1 if problems or counts["cases"] < cases else 0


if __name__ == "__main__":
    sys.exit(main())
