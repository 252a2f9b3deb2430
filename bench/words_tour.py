#!/usr/bin/env python3
"""The desk in words, measured: the demo tour played on a pseudo-terminal
of this script's own (80 x 24 unless told), which answers like a terminal
without graphics. Prints, as JSON, the bytes the whole tour sent, the bytes
of each screen, and the bytes a second while the map's markers pulse.
"""
import argparse, fcntl, json, os, pty, struct, sys, termios, time


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_link import Terminal  # records the output, answers the queries


def until(t, needle, seconds=30):
    """Pumps until `needle` comes in what arrives from now on."""
    start = max(0, len(t.buf) - 200)
    end = time.monotonic() + seconds
    while needle not in t.buf[start:]:
        if time.monotonic() > end:
            raise SystemExit(f"words_tour: no {needle!r} within {seconds} s")
        t.pump(0.05)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korvel", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--columns", type=int, default=80)
    ap.add_argument("--rows", type=int, default=24)
    ap.add_argument("--charset", default="utf-8")
    args = ap.parse_args()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(args.demo)
        env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "STY", "COLORTERM", "NO_COLOR")}
        env["TERM"] = "xterm-256color"
        os.execve(args.korvel, [args.korvel, "--display", "terminal", "--charset", args.charset], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", args.rows, args.columns, 0, 0))
    t = Terminal(fd, "words")
    down, enter, esc = b"\x1b[B", b"\r", b"\x1b"
    screens = {}
    mark = 0

    def screen(name):
        nonlocal mark
        t.pump(0.8)  # the screen stands still
        screens[name] = len(t.buf) - mark
        mark = len(t.buf)

    until(t, b"Main menu")
    screen("menu")
    os.write(fd, enter); until(t, b"About Korvel Net"); screen("about")
    os.write(fd, esc); until(t, b"Main menu"); screen("menu again")
    os.write(fd, down + enter); until(t, b"Joining"); screen("how to join")
    os.write(fd, b"\x1b[6~"); t.pump(0.5); screen("how to join, scrolled")
    os.write(fd, esc); until(t, b"Main menu"); screen("menu again")
    os.write(fd, down * 5 + enter); until(t, b"Boards Linked"); screen("board list")
    os.write(fd, esc); until(t, b"Main menu"); screen("menu again")
    os.write(fd, down + enter); until(t, b"North America"); t.pump(2.0); screen("node map")
    # The markers pulse: bytes a second over five seconds.
    before = len(t.buf)
    t0 = time.monotonic()
    t.pump(5.0)
    pulse = (len(t.buf) - before) / (time.monotonic() - t0)
    mark = len(t.buf)
    for key in [b"x", b"\x1b[C", b"\x1b[C", b"\x1b[C", b"\x1b[B", b"\x1b[B"]:
        os.write(fd, key)
        t.pump(0.15)
    screen("map cursor")
    os.write(fd, esc); until(t, b"Main menu"); screen("menu again")
    os.write(fd, b"3"); screen("scheme 3")
    os.write(fd, esc)
    while os.waitpid(pid, os.WNOHANG) == (0, 0):
        t.pump(0.2)
    t.pump(0.2)
    screen("exit")
    print(json.dumps({"columns": args.columns, "rows": args.rows, "charset": args.charset,
                      "tour_bytes": len(t.buf), "map_pulse_bytes_per_s": round(pulse),
                      "screens": screens}))


if __name__ == "__main__":
    main()
