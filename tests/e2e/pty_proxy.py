#!/usr/bin/env python3
"""A pseudo-terminal between vantorelle-cli and the board emulator that breaks the line at a
chosen moment, as a pulled USB adapter or a board that stops answering would.

usage: pty_proxy.py BOARD_PTY MODE TRIGGER [DIR [COUNT]]

Prints the path of the terminal the program is to open, then forwards bytes both ways until
the program has sent TRIGGER (backslash escapes allowed, e.g. 'Erase\\n') for the COUNT-th time
(the first by default). Then, by MODE:
  hangup  closes the line: the program's terminal reports a hang-up, the board gets nothing more
  silent  the board's answers are dropped; what the program sends still reaches the board
  hold    the board's answers wait until the file DIR/release exists; DIR/held marks the moment
Everything the program sent after TRIGGER goes to DIR/after (silent mode), for the test to
check that nothing that writes a chip followed.
"""
import os
import select
import sys
import termios
import tty


def raw(fd):
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def main():
    board_path, mode, trigger = sys.argv[1], sys.argv[2], sys.argv[3]
    folder = sys.argv[4] if len(sys.argv) > 4 else "."
    count = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    trigger = trigger.encode().decode("unicode_escape").encode("latin-1")
    master, slave = os.openpty()
    raw(slave)
    board = os.open(board_path, os.O_RDWR | os.O_NOCTTY)
    raw(board)
    print(os.ttyname(slave), flush=True)
    sent = b""
    broken = False
    held = []
    after = open(os.path.join(folder, "after"), "wb") if mode == "silent" else None
    while True:
        if mode == "hold" and broken and held and os.path.exists(os.path.join(folder, "release")):
            os.write(master, b"".join(held))
            held = []
        readable, _, _ = select.select([master, board], [], [], 0.01)
        if master in readable:
            try:
                data = os.read(master, 4096)
            except OSError:
                data = b""  # no program on the line at the moment
            if data:
                if broken:
                    if after is not None:
                        after.write(data)
                        after.flush()
                    os.write(board, data)
                else:
                    # Byte by byte up to the COUNT-th trigger, which still goes to the board.
                    cut = len(data)
                    for i in range(len(data)):
                        sent = (sent + data[i:i + 1])[-len(trigger):]
                        if sent == trigger:
                            count -= 1
                            if count == 0:
                                cut = i + 1
                                break
                    os.write(board, data[:cut])
                    if count == 0:
                        broken = True
                        if mode == "hangup":
                            os.close(master)
                            os.close(slave)
                            os.close(board)
                            return
                        if mode == "hold":
                            open(os.path.join(folder, "held"), "w").close()
                        rest = data[cut:]
                        if rest:
                            if after is not None:
                                after.write(rest)
                            os.write(board, rest)
        if board in readable:
            data = os.read(board, 4096)
            if not broken:
                os.write(master, data)
            elif mode == "hold":
                held.append(data)


if __name__ == "__main__":
    main()
