#!/usr/bin/env python3
"""The terminal host over SSH through a slow link, measured.

Starts a private sshd on loopback, a relay in front of it that carries
RATE bytes a second each way with DELAY ms of latency, and an ssh client in
a pseudo-terminal of this script's own, which plays a terminal of the given
kind: it answers the device attributes (sixel), the kitty query and version
(kitty), and the status query that ends each frame. Then it plays the demo:
the intro, the menu (waiting), a key in the menu, the node map (pulsing),
and measures bytes a second, the key's first and last bytes, the program's
CPU, the time from the alternate screen to the menu standing still, and
from ssh's start to the last byte before the menu's wait (none when bytes
still came while it waited).
"""
import argparse, asyncio, os, pty, select, signal, struct, subprocess, sys, tempfile, termios, fcntl, time, threading, json, shutil

def relay_main(listen_port, target_port, rate, delay, ready):
    async def pipe(reader, writer):
        # Each byte leaves DELAY after it arrived, and no faster than RATE;
        # what the link holds is bounded (its bandwidth times its delay and
        # a little), so the sender feels the link as TCP would.
        queue = asyncio.Queue(maxsize=max(4, int(rate * delay / 4096) + 4))

        async def take():
            try:
                while True:
                    data = await reader.read(4096)
                    await queue.put((time.monotonic(), data))
                    if not data:
                        return
            except (ConnectionError, asyncio.CancelledError):
                await queue.put((time.monotonic(), b""))

        taker = asyncio.ensure_future(take())
        free_at = time.monotonic()
        try:
            while True:
                arrived, data = await queue.get()
                if not data:
                    break
                free_at = max(free_at, arrived + delay) + len(data) / rate
                wait = free_at - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(data)
                await writer.drain()
        except (ConnectionError, asyncio.CancelledError):
            pass
        finally:
            taker.cancel()
            writer.close()

    async def handle(r1, w1):
        r2, w2 = await asyncio.open_connection("127.0.0.1", target_port)
        await asyncio.gather(pipe(r1, w2), pipe(r2, w1))

    async def serve():
        server = await asyncio.start_server(handle, "127.0.0.1", listen_port)
        ready.set()
        async with server:
            await server.serve_forever()

    asyncio.run(serve())

def free_port():
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p

class Terminal:
    """The pty side: records output with times, answers queries."""
    def __init__(self, fd, kind):
        self.fd, self.kind = fd, kind
        self.log = []  # (time, bytes)
        self.buf = b""
        self.scan = 0
    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            r, _, _ = select.select([self.fd], [], [], left)
            if not r:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            self.log.append((time.monotonic(), data))
            self.buf += data
            self.answer()
    def answer(self):
        b = self.buf
        i = self.scan
        while True:
            j = b.find(b"\x1b", i)
            if j < 0 or j + 1 >= len(b):
                break
            rest = b[j:j + 64]
            if rest.startswith(b"\x1b[5n"):
                self.send(b"\x1b[0n")
            elif rest.startswith(b"\x1b[c"):
                self.send(b"\x1b[?62;4;22c" if self.kind == "sixel" else b"\x1b[?62;22c")
            elif rest.startswith(b"\x1b[>0q") and self.kind == "kitty":
                self.send(b"\x1bP>|kitty(0.31.0)\x1b\\")
            elif rest.startswith(b"\x1b_Gi=31,") and self.kind == "kitty":
                self.send(b"\x1b_Gi=31;OK\x1b\\")
            i = j + 1
        self.scan = max(self.scan, len(b) - 64)
    def send(self, data):
        os.write(self.fd, data)
    def bytes_between(self, t0, t1):
        return sum(len(d) for t, d in self.log if t0 <= t < t1)
    def first_after(self, t0):
        for t, d in self.log:
            if t >= t0:
                return t
        return None
    def last_before_quiet(self, t0, quiet):
        last = None
        for t, d in self.log:
            if t < t0:
                continue
            if last is not None and t - last > quiet:
                break
            last = t
        return last
    def time_of(self, needle):
        seen = b""
        for t, d in self.log:
            seen += d
            if needle in seen:
                return t
        return None

class DataFileWatch:
    """When the program first opens its data file (inotify), on CLOCK_BOOTTIME."""
    def __init__(self, folder, name):
        import ctypes
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        self.libc.inotify_add_watch(self.fd, folder.encode(), 0x20)  # IN_OPEN
        self.name = name.encode()
        self.opened = None
    def poll(self):
        while self.opened is None:
            try:
                data = os.read(self.fd, 4096)
            except BlockingIOError:
                return
            at = time.clock_gettime(time.CLOCK_BOOTTIME)
            i = 0
            while i + 16 <= len(data):
                length = struct.unpack_from("iIII", data, i)[3]
                name = data[i + 16:i + 16 + length].rstrip(b"\0")
                if name == self.name and self.opened is None:
                    self.opened = at
                i += 16 + length

def start_time(pid):
    with open(f"/proc/{pid}/stat") as f:
        parts = f.read().rsplit(")", 1)[1].split()
    return int(parts[19]) / os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        parts = f.read().rsplit(")", 1)[1].split()
    return (int(parts[11]) + int(parts[12])) / os.sysconf("SC_CLK_TCK")

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--korvel", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--mode", required=True, choices=["sixel", "kitty", "halfblocks", "symbols", "words"])
    ap.add_argument("--rate", type=float, default=250000)
    ap.add_argument("--delay", type=float, default=0.040)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="korvel-sshbench-")
    procs = []
    try:
        key = os.path.join(work, "id")
        hostkey = os.path.join(work, "host")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", hostkey], check=True)
        shutil.copy(key + ".pub", os.path.join(work, "authorized_keys"))
        os.chmod(work, 0o700)
        sshd_port, relay_port = free_port(), free_port()
        cfg = os.path.join(work, "sshd_config")
        with open(cfg, "w") as f:
            f.write(f"Port {sshd_port}\nListenAddress 127.0.0.1\nHostKey {hostkey}\n"
                    f"AuthorizedKeysFile {work}/authorized_keys\nPasswordAuthentication no\n"
                    "PermitRootLogin yes\nUsePAM no\nStrictModes no\nPidFile none\n"
                    "AcceptEnv COLORTERM\nCompression no\n")
        os.makedirs("/run/sshd", exist_ok=True)
        sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", cfg], stderr=open(os.path.join(work, "sshd.log"), "w"))
        procs.append(sshd)
        ready = threading.Event()
        threading.Thread(target=relay_main, args=(relay_port, sshd_port, args.rate, args.delay, ready), daemon=True).start()
        ready.wait(5)
        time.sleep(0.5)
        size = {"sixel": (45, 120, 1200, 900), "kitty": (45, 120, 1200, 900),
                "halfblocks": (110, 330, 0, 0), "symbols": (24, 80, 0, 0), "words": (24, 80, 0, 0)}[args.mode]
        pidfile = os.path.join(work, "pid")
        remote = (f"cd {args.demo} && echo $$ > {pidfile} && TERM=xterm-256color COLORTERM=truecolor "
                  f"exec {args.korvel} --display terminal --graphics {args.mode}")
        pid, fd = pty.fork()
        if pid == 0:
            os.execvp("ssh", ["ssh", "-tt", "-p", str(relay_port), "-i", key, "-o", "StrictHostKeyChecking=no",
                              "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                              "root@127.0.0.1", remote])
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", *size))
        term = Terminal(fd, args.mode)
        watch = DataFileWatch(args.demo, "KORVEL.DAT")
        start = time.monotonic()
        for _ in range(120):  # the intro and the menu's opening
            term.pump(0.1)
            watch.poll()
        kpid = int(open(pidfile).read())
        intro = watch.opened - start_time(kpid) if watch.opened else None
        alt = term.time_of(b"\x1b[?1049h")
        settled = term.last_before_quiet(alt, 1.0) if alt else None
        # The menu waits: nothing should go out.
        t0 = time.monotonic()
        c0 = cpu_seconds(kpid)
        term.pump(3)
        idle_bytes = term.bytes_between(t0, time.monotonic())
        idle_cpu = (cpu_seconds(kpid) - c0) / (time.monotonic() - t0)
        # A key in the menu.
        down = b"\x1b[B"
        tk = time.monotonic()
        # The menu stands still from the last byte before the key (when
        # nothing came while it waited).
        still = max((t for t, d in term.log if t < tk), default=None)
        term.send(down)
        term.pump(2)
        first = term.first_after(tk)
        whole = term.last_before_quiet(tk, 0.3)
        # To the node map: up again, then Down to its item (the eighth) and Enter.
        term.send(b"\x1b[A")
        term.pump(1)
        for _ in range(7):
            term.send(down)
            term.pump(0.3)
        term.send(b"\r")
        term.pump(4)
        t1 = time.monotonic()
        c1 = cpu_seconds(kpid)
        term.pump(6)
        t2 = time.monotonic()
        map_rate = term.bytes_between(t1, t2) / (t2 - t1)
        map_cpu = (cpu_seconds(kpid) - c1) / (t2 - t1)
        # Out: Esc leaves the map, Esc the menu.
        term.send(b"\x1b")
        term.pump(2)
        term.send(b"\x1b")
        term.pump(5)
        result = {
            "mode": args.mode,
            "start_to_data_file_s": round(intro, 3) if intro else None,
            "ssh_to_menu_still_s": round(still - start, 3) if still and idle_bytes == 0 else None,
            "alternate_to_still_s": round(settled - alt, 3) if settled and alt else None,
            "menu_waits_bytes": idle_bytes,
            "menu_waits_cpu_pct": round(100 * idle_cpu, 2),
            "key_first_ms": round(1000 * (first - tk), 1) if first else None,
            "key_whole_ms": round(1000 * (whole - tk), 1) if whole else None,
            "map_bytes_per_s": round(map_rate),
            "map_cpu_pct": round(100 * map_cpu, 2),
            "session_bytes": len(term.buf),
        }
        print(json.dumps(result))
        if os.environ.get("KORVEL_BENCH_DUMP"):
            open(os.environ["KORVEL_BENCH_DUMP"], "wb").write(term.buf)
        if os.environ.get("KORVEL_BENCH_TIMELINE"):
            with open(os.environ["KORVEL_BENCH_TIMELINE"], "w") as f:
                for t, d in term.log:
                    f.write(f"{t - start:.3f} {len(d)} {d.count(b'[5n')}\n")
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
    finally:
        for p in procs:
            p.terminate()
            p.wait()
        shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
