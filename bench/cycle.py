#!/usr/bin/env python3
"""A production cycle at line timing against its floor.

Runs `vantorelle-cli -d AT89C2051 -e -l 2 program fw.hex` (signature check, erase, program,
verify, lock) against emulated boards at --line-timing: alone, with --serial and --log, and on
four boards at once. For each it prints the wall time, the floor and their ratio, and where the
difference goes. The floor comes from the run's own wire trace (--trace): every byte on the
line in both directions at 56,700 baud (10 bits, 176.4 us), every pause the protocol prescribes
(the trace notes each one as it starts), and the emulator's erase time for each erase. The
bare reference client's read against its own floor shows what the pseudo-terminal costs per
exchange, which no program on this line can avoid.

usage: bench/cycle.py CLI SIMULATOR REFERENCE_CLIENT
"""
import os
import re
import subprocess
import sys
import tempfile
import time

BYTE_S = 10 / 56700  # one byte on the line
ERASE_S = 0.020  # the emulator's erase, from the erase command's end to its verdict
ROUNDS = 3


def start_sims(sim, count, work, extra=()):
    procs, ptys = [], []
    for i in range(count):
        out = open(os.path.join(work, f"sim{i}.out"), "w+")
        p = subprocess.Popen([sim, "--line-timing", *extra], stdout=out, stderr=subprocess.DEVNULL)
        procs.append((p, out))
    for p, out in procs:
        while True:
            out.seek(0)
            line = out.readline().strip()
            if line:
                ptys.append(line)
                break
            time.sleep(0.02)
    return procs, ptys


def parse_trace(path):
    """Events per port: (seconds, kind, value): kind '>' '<' 'pause' 'open' 'close'."""
    events = {}
    for line in open(path, encoding="utf-8", errors="replace"):
        if line.startswith("#"):
            continue
        parts = line.split()
        t, port, what = float(parts[0]), parts[1], parts[2]
        ev = events.setdefault(port, [])
        if what in (">", "<"):
            ev.append((t, what, int(parts[3], 16)))
        elif what == "pause":
            ev.append((t, "pause", float(parts[3]) / 1000))
        elif what == "opened":
            ev.append((t, "open", 0))
        elif what == "closed":
            ev.append((t, "close", 0))
    return events


def floor_of(events):
    """Floor seconds of a list of events: bytes on the line, prescribed pauses, erases."""
    nbytes = sum(1 for e in events if e[1] in "<>")
    # A pause shorter than a byte's time (the pacing of command texts) runs while that byte is
    # still on the line: the line, not the pause, decides.
    pauses = sum(e[2] for e in events if e[1] == "pause" and e[2] > BYTE_S)
    sent = bytes(e[2] for e in events if e[1] == ">")
    erases = len(re.findall(rb"Erase\n", sent))
    return nbytes * BYTE_S + pauses + erases * ERASE_S


def connections(events):
    """Splits a port's events at each release pause (the 250 ms pause that ends a connection)."""
    out, cur = [], []
    for e in events:
        cur.append(e)
        if e[1] == "pause" and e[2] >= 0.2:
            out.append(cur)
            cur = []
    if any(e[1] in "<>" for e in cur):
        out.append(cur)
    return out


def end_of(events):
    last = events[-1]
    return last[0] + (last[2] if last[1] == "pause" else 0)


def split_connection(conn):
    """The connection's handshake, operation and closing sequence, as event lists."""
    # The handshake ends with the answer to the line feed after the chip setup's size command;
    # the closing sequence is the run of line feeds (and their answers) before the release pause.
    text, starts, line_start = b"", [], None
    for i, e in enumerate(conn):
        if e[1] == ">":
            if line_start is None:
                line_start = i
            text += bytes([e[2]])
            if e[2] == 0x0A:
                starts.append((line_start, text))
                text, line_start = b"", None
    op_start = None
    seen_size = False
    for index, line in starts:
        if line.startswith(b"SIZE"):
            seen_size = True
        elif seen_size and line != b"\n":
            op_start = index
            break
    close_start = len(conn) - 1
    while close_start > 0 and (conn[close_start - 1][1] == "<" or
                               (conn[close_start - 1][1] == ">" and conn[close_start - 1][2] == 0x0A)):
        close_start -= 1
    if op_start is None or op_start > close_start:
        return conn[:close_start], [], conn[close_start:]
    return conn[:op_start], conn[op_start:close_start], conn[close_start:]


def command_of(part):
    sent = bytes(e[2] for e in part if e[1] == ">")
    first = sent.split(b"\n")[0]
    return first[:8].decode("ascii", "replace") or "?"


def measure(cli, args, ptys, work):
    """Best wall time of ROUNDS runs, and the trace of that run."""
    best = None
    for r in range(ROUNDS):
        trace = os.path.join(work, f"trace{r}.txt")
        port_args = [a for p in ptys for a in ("-p", p)]
        t0 = time.monotonic()
        done = subprocess.run([cli, "-q", *port_args, "--trace", trace, *args],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              stdin=subprocess.DEVNULL)
        wall = time.monotonic() - t0
        if done.returncode != 0:
            sys.exit(f"cycle.py: {' '.join(args)} failed: {done.stderr.strip()}")
        if best is None or wall < best[0]:
            best = (wall, trace)
    return best


def report(title, wall, trace, detail):
    events = parse_trace(trace)
    floors = {port: floor_of(ev) for port, ev in events.items()}
    floor = max(floors.values())
    print(f"-- {title}: wall {wall:.3f} s  floor {floor:.3f} s  ratio {wall / floor:.3f}")
    if not detail:
        slowest = max(events, key=lambda p: end_of(events[p]))
        last = end_of(events[slowest])
        print(f"   boards' floors {' '.join(f'{f:.3f}' for f in floors.values())} s; "
              f"the last board ends at {last:.3f} s; after it {wall - last:.3f} s")
        return wall / floor
    ev = next(iter(events.values()))
    first = ev[0][0]
    rows = [("start-up (to the port's opening)", first, 0.0)]
    conns = connections(ev)
    prev_end = None
    for conn in conns:
        hs, op, close = split_connection(conn)
        if prev_end is not None:
            rows.append(("  gap before the next connection", conn[0][0] - prev_end, 0.0))
        name = command_of(op) if op else "(none)"
        for label, part, nxt in (("handshake", hs, op[0][0] if op else (close[0][0] if close else end_of(conn))),
                                 (f"{name} stream", op, close[0][0] if close else end_of(conn)),
                                 ("closing", close, end_of(conn))):
            if not part:
                continue
            rows.append((f"  {label}", nxt - part[0][0], floor_of(part)))
        prev_end = end_of(conn)
    rows.append(("exit (after the last pause), and the process start before the trace's zero",
                 wall - end_of(ev), 0.0))
    print(f"   {'part':60s} {'time':>8s} {'floor':>8s} {'over':>8s}")
    for label, t, f in rows:
        print(f"   {label:60s} {t:8.3f} {f:8.3f} {t - f:8.3f}")
    return wall / floor


def reference(ref, sim, work, boards=1):
    """Best wall time of the bare client's read, on `boards` boards at once."""
    procs, ptys = start_sims(sim, boards, work)
    try:
        best = None
        for _ in range(ROUNDS):
            t0 = time.monotonic()
            clients = [subprocess.Popen([ref, pty, "D1051", "SIZE07FF", "2048"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                       for pty in ptys]
            if any(c.wait() != 0 for c in clients):
                sys.exit("cycle.py: the reference client failed")
            wall = time.monotonic() - t0
            best = wall if best is None else min(best, wall)
    finally:
        for p, out in procs:
            p.kill()
            p.wait()
            out.close()
    return best


def main():
    cli, sim, ref = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        os.environ["XDG_RUNTIME_DIR"] = os.path.join(work, "runtime")
        os.makedirs(os.environ["XDG_RUNTIME_DIR"], mode=0o700)
        image = os.path.join(work, "fw.bin")
        with open(image, "wb") as f:
            f.write(os.urandom(2048))
        hexfile = os.path.join(work, "fw.hex")
        subprocess.run([cli, "convert", image, hexfile], check=True, stderr=subprocess.DEVNULL)
        cycle = ["-d", "AT89C2051", "-e", "-l", "2", "program", hexfile]
        runs = [
            ("the cycle: -e -l 2 program, one board", 1, cycle, True),
            ("the cycle with --serial and --log", 1,
             ["--serial", "0x7F0,4", "--serial-file", os.path.join(work, "serial.txt"),
              "--log", os.path.join(work, "log.csv"), *cycle], True),
            ("the cycle on four boards at once", 4, cycle, False),
        ]
        results = []
        for title, boards, args, detail in runs:
            procs, ptys = start_sims(sim, boards, work)
            try:
                wall, trace = measure(cli, args, ptys, work)
                results.append((title, report(title, wall, trace, detail)))
            finally:
                for p, out in procs:
                    p.kill()
                    p.wait()
                    out.close()
        # The bare client does a read's exchange and nothing else; its floor is that of the same
        # read by the command line, taken from the command line's trace.
        procs, ptys = start_sims(sim, 1, work)
        try:
            read_wall, read_trace = measure(cli, ["-d", "AT89C2051", "read",
                                                  os.path.join(work, "read.bin")], ptys, work)
        finally:
            for p, out in procs:
                p.kill()
                p.wait()
                out.close()
        read_floor = max(floor_of(ev) for ev in parse_trace(read_trace).values())
        ref_wall = reference(ref, sim, work)
        ref_ratio = ref_wall / read_floor
        ref4_ratio = reference(ref, sim, work, 4) / read_floor
        print(f"-- a 2048-byte read: floor {read_floor:.3f} s; the bare reference client "
              f"{ref_wall:.3f} s (ratio {ref_ratio:.3f}: the pseudo-terminal's own cost; "
              f"{ref4_ratio:.3f} with four clients on four boards at once); the command line "
              f"{read_wall:.3f} s (ratio {read_wall / read_floor:.3f})")
        for (title, ratio), boards in zip(results, (1, 1, 4)):
            bare = ref_ratio if boards == 1 else ref4_ratio
            print(f"   {title}: ratio {ratio:.3f} to the floor, {ratio / bare:.3f} to what "
                  f"the bare client achieves on this line")


if __name__ == "__main__":
    main()
