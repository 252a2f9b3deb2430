#!/usr/bin/env python3
"""The demo tour over telnet at 80 x 25, measured: the bytes a BBS caller
receives.

Starts the desk with --telnet on one end of a socket pair and plays a BBS
terminal on the other: it agrees to the desk's options, gives 80 x 25 and
the type "ansi", answers the device attributes (no sixel) and the status
query that ends each frame, and plays demo/tour.keys in real time (each
wait: as a pause). It counts every byte the desk sends until the desk ends.
"""
import argparse, os, re, select, shlex, socket, subprocess, sys, tempfile, time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
NAWS, TTYPE = 31, 24
KEYS = {"Enter": b"\r", "Esc": b"\x1b", "Up": b"\x1b[A", "Down": b"\x1b[B", "Right": b"\x1b[C",
        "Left": b"\x1b[D", "PgUp": b"\x1b[5~", "PgDn": b"\x1b[6~", "Home": b"\x1b[H", "End": b"\x1b[F",
        "Space": b" ", "Backspace": b"\x7f", "Tab": b"\t"}


class Caller:
    def __init__(self, sock):
        self.sock, self.total, self.data, self.state = sock, 0, bytearray(), 0
        self.pending = bytearray()
        self.log = []

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return True
            r, _, _ = select.select([self.sock], [], [], left)
            if not r:
                continue
            chunk = self.sock.recv(65536)
            if not chunk:
                return False
            self.total += len(chunk)
            self.log.append((time.monotonic(), len(chunk)))
            self.take(chunk)

    def take(self, chunk):
        buf = self.pending + chunk
        self.pending = bytearray()
        i, out, reply = 0, bytearray(), bytearray()
        while i < len(buf):
            b = buf[i]
            if b != IAC:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(buf):
                self.pending = buf[i:]
                break
            cmd = buf[i + 1]
            if cmd == IAC:
                out.append(IAC)
                i += 2
            elif cmd in (DO, DONT, WILL, WONT):
                if i + 2 >= len(buf):
                    self.pending = buf[i:]
                    break
                opt = buf[i + 2]
                if cmd == DO and opt == NAWS:
                    reply += bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE])
                elif cmd == DO and opt == TTYPE:
                    reply += bytes([IAC, WILL, TTYPE])
                elif cmd == DO:
                    reply += bytes([IAC, WILL, opt])
                elif cmd == WILL:
                    reply += bytes([IAC, DO, opt])
                i += 3
            elif cmd == SB:
                end = buf.find(bytes([IAC, SE]), i)
                if end < 0:
                    self.pending = buf[i:]
                    break
                if buf[i + 2] == TTYPE:
                    reply += bytes([IAC, SB, TTYPE, 0]) + b"ANSI" + bytes([IAC, SE])
                i = end + 2
            else:
                i += 2
        self.data += out
        # A BBS terminal's answers: device attributes without sixel, and
        # "ready" to the status query after each frame.
        text = bytes(out)
        reply += b"\x1b[?1;2c" * text.count(b"\x1b[c") + b"\x1b[0n" * text.count(b"\x1b[5n")
        if reply:
            self.sock.sendall(reply)


def play(keys_file, caller):
    text = open(keys_file).read()
    tokens = []
    for line in text.splitlines():
        line = line.split("#", 1)[0]
        tokens += re.findall(r'"[^"]*"|\S+', line)
    for t in tokens:
        if t.startswith("wait:"):
            if not caller.pump(int(t[5:]) / 1000.0):
                return
        elif t.startswith("snap:"):
            continue
        elif t.startswith('"'):
            caller.sock.sendall(t[1:-1].encode("cp437"))
        else:
            caller.sock.sendall(KEYS[t])
            if t == "Esc":  # alone: the next key a while after it
                caller.pump(0.1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korvel", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--keys", required=True)
    args = ap.parse_args()
    spool = tempfile.mkdtemp()
    desk_end, caller_end = socket.socketpair()
    proc = subprocess.Popen([args.korvel, "--telnet", "-C", args.demo, "--forms-spool", spool],
                            stdin=desk_end, stdout=desk_end, stderr=subprocess.PIPE)
    desk_end.close()
    caller = Caller(caller_end)
    start = time.monotonic()
    play(args.keys, caller)
    while caller.pump(1.0) and proc.poll() is None and time.monotonic() - start < 120:
        pass
    proc.wait(timeout=30)
    if os.environ.get("KORVEL_BENCH_SECONDS"):
        per = {}
        for t, n in caller.log:
            per[int(t - start)] = per.get(int(t - start), 0) + n
        print(" ".join(f"{k}s:{v}" for k, v in sorted(per.items())))
    if os.environ.get("KORVEL_BENCH_DUMP"):
        open(os.environ["KORVEL_BENCH_DUMP"], "wb").write(bytes(caller.data))
    utf8 = len(re.findall(rb"[\xe0-\xef][\x80-\xbf][\x80-\xbf]", bytes(caller.data)))
    print(f"telnet tour at 80x25: {caller.total} bytes on the wire ({caller.total / 1000:.1f} kB), "
          f"{time.monotonic() - start:.1f} s, exit {proc.returncode}, UTF-8 sequences {utf8}")


if __name__ == "__main__":
    main()
