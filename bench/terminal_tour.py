#!/usr/bin/env python3
"""The demo tour on the terminal host, measured: the bytes each kind of
terminal receives.

Runs the desk with --display terminal in a pseudo-terminal of this script's
own, of the given size in cells and pixels, and plays a terminal of the
given kind on its other side: it answers the opening queries as that
terminal does (the version, the device attributes, the kitty query, the
sixel limit) and the status query that ends each frame, at once (a fast
link), and plays demo/tour.keys in real time (each wait: as a pause). It
counts every byte the desk writes until it ends.
"""
import argparse, fcntl, os, pty, re, select, signal, struct, sys, termios, time, tempfile, shutil

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from telnet_tour import play  # noqa: E402  (the same keys, played the same way)

# What each kind says: its version, its device attributes, whether it takes
# kitty graphics, its sixel limit (or none), and the --graphics asked.
KINDS = {
    "xterm-sixel": (b"XTerm(379)", b"?63;1;2;4;6;9;15;16;22;28c", False, (1000, 1000), "sixel"),
    "konsole-kitty": (b"Konsole 22.12.3", b"?62;22c", True, None, "auto"),
    "konsole-sixel": (b"Konsole 22.12.3", b"?62;4;22c", True, None, "sixel"),
    "kitty": (b"kitty(0.26.5)", b"?62;c", True, None, "auto"),
    "halfblocks": (b"XTerm(379)", b"?63;1;2;6;9;15;16;22;28c", False, None, "halfblocks"),
}


class Terminal:
    class Writer:
        def __init__(self, fd):
            self.fd = fd

        def sendall(self, data):
            os.write(self.fd, data)

    def __init__(self, fd, kind):
        self.fd, self.kind = fd, KINDS[kind]
        self.sock = Terminal.Writer(fd)  # what play() types into
        self.total, self.tail = 0, b""
        self.per_second, self.start = {}, time.monotonic()

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return True
            r, _, _ = select.select([self.fd], [], [], left)
            if not r:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return False
            if not data:
                return False
            self.total += len(data)
            second = int(time.monotonic() - self.start)
            self.per_second[second] = self.per_second.get(second, 0) + len(data)
            self.answer(data)

    def answer(self, data):
        version, attributes, kitty, sixel, _ = self.kind
        text = self.tail + data
        self.tail = text[-32:]
        reply = b""
        # The queries never straddle the kept tail twice: look only at what
        # starts in the new bytes.
        offset = len(text) - len(data)
        for m in re.finditer(rb"\x1b\[5n|\x1b\[c|\x1b\[>0q|\x1b_Gi=31,|\x1b\[\?2;1S|\x1b\[\?2026\$p", text):
            if m.end() <= offset:
                continue
            q = m.group(0)
            if q == b"\x1b[5n":
                reply += b"\x1b[0n"
            elif q == b"\x1b[c":
                reply += b"\x1b[" + attributes
            elif q == b"\x1b[>0q":
                reply += b"\x1bP>|" + version + b"\x1b\\"
            elif q == b"\x1b_Gi=31," and kitty:
                reply += b"\x1b_Gi=31;OK\x1b\\"
            elif q == b"\x1b[?2;1S" and sixel:
                reply += b"\x1b[?2;0;%d;%dS" % sixel
            elif q == b"\x1b[?2026$p":
                reply += b"\x1b[?2026;2$y"
        if reply:
            os.write(self.fd, reply)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korvel", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--keys", required=True)
    ap.add_argument("--kind", required=True, choices=sorted(KINDS))
    ap.add_argument("--cells", default="100x32", help="columns x rows")
    ap.add_argument("--cell-pixels", default="10x20", help="a cell's width x height in pixels")
    args = ap.parse_args()
    columns, rows = (int(v) for v in args.cells.split("x"))
    cw, ch = (int(v) for v in args.cell_pixels.split("x"))
    spool = tempfile.mkdtemp(prefix="korvel-tour-")
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(TERM="xterm-256color", COLORTERM="truecolor")
        os.execv(args.korvel, [args.korvel, "--display", "terminal", "-C", args.demo, "--forms-spool", spool,
                               "--graphics", KINDS[args.kind][4]])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, columns * cw, rows * ch))
    term = Terminal(fd, args.kind)
    start = time.monotonic()
    play(args.keys, term)
    while term.pump(1.0) and time.monotonic() - start < 120:
        pass
    _, status = os.waitpid(pid, 0)
    shutil.rmtree(spool, ignore_errors=True)
    if os.environ.get("KORVEL_BENCH_SECONDS"):
        print(" ".join(f"{k}s:{v}" for k, v in sorted(term.per_second.items())))
    print(f"terminal tour, {args.kind} at {columns}x{rows} cells of {cw}x{ch}: {term.total} bytes "
          f"({term.total / 1e6:.2f} MB), {time.monotonic() - start:.1f} s, exit {os.waitstatus_to_exitcode(status)}")


if __name__ == "__main__":
    main()
