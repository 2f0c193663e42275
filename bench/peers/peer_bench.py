#!/usr/bin/env python3
"""The player's cost of playing, side by side with MPD.

Each file of the table is played in real time by the real program (under a virtual display,
driven by xdotool clicks, to a declared file-writing driver paced as a converter would) and by
MPD (the user's own process, a config in a temporary folder, a fifo output read to /dev/null,
its control socket a unix socket in that folder). Both play the same file at the same time, in
processes of their own, and the order they start in alternates from round to round.

Per program and file, over the rounds (median):
- CPU per played second: user + system time of the whole process over a window of steady
  playback that starts once the start-up burst is over, in % of one core;
- wake-ups per second: context switches of all its threads over that window;
- start latency: Play to the first samples at the output (ours: from the mouse button's release
  on Play to the first record file holding data; MPD: the first bytes in the fifo); seek latency: the seek to the first samples at the
  new place (ours: the new record file holds data; MPD: the seek command's reply);
- peak RSS (VmHWM);
- the paused and stopped cost: CPU and wake-ups per second while paused, then stopped.

Run through bench/peers/run.sh, which installs what is missing and builds the Release tree.
Durations come from the environment: PEER_ROUNDS (3), PEER_WARMUP (4 s), PEER_WINDOW (15 s),
PEER_IDLE (3 s, paused and again stopped); PEER_FILES picks rows by name parts (comma-separated);
PEER_VERBOSE=1 names the threads that woke in each phase, with their wake-ups and CPU. PEER_BEFORE=<build folder> plays a
second build of the player beside the others (labelled "before"), to compare a change.
"""

import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("PEER_BUILD", os.path.join(ROOT, "build-bench"))
PLAYER = os.path.join(BUILD, "bin", "VelmoraAudioPlayer")
DSD_TOOL = os.path.join(BUILD, "bin", "dsd_fixture_tool")

ROUNDS = int(os.environ.get("PEER_ROUNDS", "3"))
WARMUP = float(os.environ.get("PEER_WARMUP", "4"))
WINDOW = float(os.environ.get("PEER_WINDOW", "15"))
IDLE = float(os.environ.get("PEER_IDLE", "3"))
ONLY = [s for s in os.environ.get("PEER_FILES", "").split(",") if s]
BEFORE = os.environ.get("PEER_BEFORE", "")

VERBOSE = os.environ.get("PEER_VERBOSE") == "1"

# Where the window's controls are (window coordinates: the menu bar, then the view).
PLAY_PAUSE = (401, 77)
STOP = (323, 76)
SEEK_MIDDLE = (652, 132)


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- process figures


def threads(pid):
    """Per thread: name, CPU seconds (scheduler run time, finer than clock ticks), switches."""
    out = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return out
    for t in tasks:
        try:
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                run_ns = int(f.read().split()[0])
            sw = 0
            with open(f"/proc/{pid}/task/{t}/status") as f:
                for line in f:
                    if line.startswith("Name:"):
                        name = line.split(None, 1)[1].strip()
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        sw += int(line.split()[1])
            out[t] = (name, run_ns / 1e9, sw)
        except (FileNotFoundError, ProcessLookupError, ValueError):
            pass
    return out


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM"):
                return int(line.split()[1]) / 1024
    return 0.0


class Sample:
    """CPU and switches of the threads alive at both samples (the steady ones)."""

    def __init__(self, pid):
        self.pid = pid
        self.t = time.monotonic()
        self.threads = threads(pid)

    def rates(self, later, what=""):
        dt = later.t - self.t
        cpu = sw = 0.0
        busy = []
        for tid, (name, c1, s1) in later.threads.items():
            c0, s0 = self.threads.get(tid, (name, 0.0, 0))[1:]
            cpu += c1 - c0
            sw += s1 - s0
            if s1 != s0:
                busy.append(f"{name}({tid}) {(s1 - s0) / dt:.1f}/s {100 * (c1 - c0) / dt:.3f}%")
        if VERBOSE and what:
            log(f"  {what}: " + ", ".join(busy))
        return 100.0 * cpu / dt, sw / dt


# ---------------------------------------------------------------- fixtures


def make_files(folder):
    """The table's files: pink noise with a tone, three minutes (or long enough for the warm-up,
    the window and a seek to the middle), so that the stores are full while it pauses, as with
    real tracks."""
    seconds = int(max(180, 2 * (WARMUP + WINDOW + 10)))
    files = []

    def sox(out, rate, bits, extra=()):
        subprocess.run(["sox", "-q", "-n", "-r", str(rate), "-b", str(bits), "-c", "2", *extra,
                        out, "synth", str(seconds), "pinknoise", "sine", "440",
                        "gain", "-14"], check=True)

    def want(name):
        return not ONLY or any(o.lower() in name.lower() for o in ONLY)

    rows = [
        ("FLAC 24/192", "f24.flac", lambda p: sox(p, 192000, 24), 0, True),
        ("FLAC 16/44.1", "f16.flac", lambda p: sox(p, 44100, 16), 0, True),
        ("WAV 24/96", "w24.wav", lambda p: sox(p, 96000, 24), 0, True),
        ("MP3 320k", "m.mp3", None, 0, True),
        ("DSF DSD128, native", "d128.dsf", None, 1, True),
        # MPD plays the file once, in the row above; this row is compared with that
        ("DSF DSD128, DoP", "d128.dsf", None, 0, False),
    ]
    for name, file, make, mode, with_mpd in rows:
        if not want(name):
            continue
        path = os.path.join(folder, file)
        if not os.path.exists(path):
            log(f"making {file} ({seconds} s)")
            if file.endswith(".mp3"):
                wav = os.path.join(folder, "m.wav")
                sox(wav, 44100, 16)
                subprocess.run(["lame", "--quiet", "-b", "320", "--cbr", wav, path], check=True)
                os.unlink(wav)
            elif file.endswith(".dsf"):
                subprocess.run([DSD_TOOL, path, "5644800", str(seconds)], check=True)
            else:
                make(path)
        files.append((name, path, mode, with_mpd))
    return files, seconds


# ---------------------------------------------------------------- our player


class Ours:
    def __init__(self, tmp, mode, label="ours", build=BUILD, place=0):
        self.label = label
        self.player = os.path.join(build, "bin", "VelmoraAudioPlayer")
        self.place = place  # where its window goes, so that two players' windows never overlap
        self.home = os.path.join(tmp, label)
        shutil.rmtree(self.home, ignore_errors=True)
        self.cfg = os.path.join(self.home, "config")
        self.out = os.path.join(self.home, "out")
        settings = os.path.join(self.cfg, "Ostrand Corporation", "Velmora Audio Player")
        os.makedirs(os.path.join(settings, "asio-drivers.d"))
        os.makedirs(self.out)
        run = os.path.join(self.home, "run")
        os.makedirs(run, mode=0o700)
        with open(os.path.join(settings, "asio-drivers.d", "bench.conf"), "w") as f:
            f.write(f"name = Bench output\ntype = file\nfolder = {self.out}\n"
                    "dsd = yes\npace = realtime\n")
        with open(os.path.join(settings, "config.ini"), "w") as f:
            f.write(f"[Config]\nDevice=Bench output\nDecodeMode={mode}\n")
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.cfg,
                        XDG_RUNTIME_DIR=run)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.proc = None
        self.window = None

    @staticmethod
    def windows():
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Velmora"],
                           capture_output=True, text=True)
        return r.stdout.split()

    def start(self, path):
        # the window that was not there before is this player's (another may be up already)
        known = set(self.windows())
        self.proc = subprocess.Popen([self.player, path], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            ids = [w for w in self.windows() if w not in known]
            if ids:
                self.window = ids[-1]
                subprocess.run(["xdotool", "windowmove", self.window, str(self.place), "0"],
                               check=True)
                break
            time.sleep(0.1)
        if not self.window:
            raise RuntimeError("the player's window did not show")
        time.sleep(1.5)  # the playlist entry is analysed

    def click(self, at):
        # The pointer leaves at once: left on a button, it would bring up a tooltip, whose
        # timers wake the window's thread in the paused and stopped phases.
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(at[0]), str(at[1]),
                        "click", "1", "mousemove", "--screen", "0", "1690", "1290"], check=True)

    def records(self):
        return sorted(f for f in os.listdir(self.out) if f.endswith(".raw"))

    def wait_new_record(self, before, t0, limit=15):
        while time.monotonic() - t0 < limit:
            recs = self.records()
            if len(recs) > before and os.path.getsize(os.path.join(self.out, recs[-1])) > 0:
                return time.monotonic() - t0
            time.sleep(0.002)
        return float("nan")

    def timed_click(self, at):
        # Play and the seek bar act on the release. The clock starts just before it is sent:
        # `xdotool click` sleeps about 100 ms after it, which would be counted as the player's.
        n = len(self.records())
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(at[0]), str(at[1]),
                        "mousedown", "1"], check=True)
        t0 = time.monotonic()
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        took = self.wait_new_record(n, t0)
        subprocess.run(["xdotool", "mousemove", "--screen", "0", "1690", "1290"], check=True)
        return took

    def play(self):
        return self.timed_click(PLAY_PAUSE)

    def seek_middle(self):
        return self.timed_click(SEEK_MIDDLE)

    def pause(self):
        self.click(PLAY_PAUSE)

    def stop(self):
        self.click(STOP)

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        # the records are only for checking that it plays
        shutil.rmtree(self.out, ignore_errors=True)


# ---------------------------------------------------------------- MPD


class Mpd:
    label = "MPD"

    def __init__(self, tmp):
        self.home = os.path.join(tmp, "mpd")
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(os.path.join(self.home, "music"))
        self.sock = os.path.join(self.home, "socket")
        self.fifo = os.path.join(self.home, "fifo")
        self.conf = os.path.join(self.home, "mpd.conf")
        with open(self.conf, "w") as f:
            f.write(f'music_directory "{self.home}/music"\n'
                    f'db_file "{self.home}/db"\n'
                    f'log_file "{self.home}/log"\n'
                    f'pid_file "{self.home}/pid"\n'
                    f'bind_to_address "{self.sock}"\n'
                    'log_level "verbose"\n'
                    'auto_update "no"\n'
                    'zeroconf_enabled "no"\n'
                    'audio_output {\n  type "fifo"\n  name "bench"\n'
                    f'  path "{self.fifo}"\n}}\n')
        self.proc = None
        self.first_byte = None
        self.reader = None

    def start(self, path):
        self.proc = subprocess.Popen(["mpd", "--no-daemon", self.conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        deadline = time.monotonic() + 20
        self.conn = None
        while time.monotonic() < deadline and self.conn is None:
            try:
                s = socket.socket(socket.AF_UNIX)
                s.settimeout(10)
                s.connect(self.sock)
                self.conn = s
                self.rfile = s.makefile("r")
                self.rfile.readline()  # OK MPD x.y.z
            except OSError:
                time.sleep(0.05)
        if self.conn is None:
            raise RuntimeError("MPD did not start")
        self.cmd("clear")
        self.cmd(f'add "file://{path}"')

    def cmd(self, line):
        self.conn.sendall((line + "\n").encode())
        out = {}
        while True:
            r = self.rfile.readline()
            if not r:
                raise RuntimeError("MPD closed the connection")
            r = r.rstrip("\n")
            if r == "OK":
                return out
            if r.startswith("ACK"):
                raise RuntimeError(f"MPD: {line}: {r}")
            k, _, v = r.partition(": ")
            out[k] = v

    def _read(self):
        fd = os.open(self.fifo, os.O_RDONLY)
        try:
            while True:
                b = os.read(fd, 1 << 16)
                if not b:
                    break
                if self.first_byte is None:
                    self.first_byte = time.monotonic()
        finally:
            os.close(fd)

    def play(self):
        self.first_byte = None
        t0 = time.monotonic()
        self.cmd("play 0")
        if self.reader is None:
            # MPD makes the fifo when it opens the output
            while not os.path.exists(self.fifo) and time.monotonic() - t0 < 10:
                time.sleep(0.001)
            self.reader = threading.Thread(target=self._read, daemon=True)
            self.reader.start()
        while self.first_byte is None and time.monotonic() - t0 < 15:
            time.sleep(0.001)
        return (self.first_byte or float("nan")) - t0

    def seek_middle(self):
        total = float(self.cmd("status").get("duration", "0"))
        t0 = time.monotonic()
        self.cmd(f"seekcur {total / 2:.3f}")
        return time.monotonic() - t0

    def pause(self):
        self.cmd("pause 1")

    def stop(self):
        self.cmd("stop")

    def output_format(self):
        try:
            with open(os.path.join(self.home, "log")) as f:
                lines = [ln for ln in f if "opened" in ln and "audio_format" in ln]
            return lines[-1].split("audio_format=")[-1].split()[0].strip(")") if lines else "?"
        except OSError:
            return "?"

    def close(self):
        try:
            self.cmd("stop")
            self.cmd("kill")
        except (OSError, RuntimeError):
            pass
        if self.proc and self.proc.poll() is None:
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.reader = None


# ---------------------------------------------------------------- one run


def run_pair(players, path):
    """Both players play path at once; figures per player."""
    res = {p.label: {} for p in players}
    for p in players:
        p.start(path)
    for p in players:
        res[p.label]["start"] = p.play()
    time.sleep(WARMUP)
    s0 = [Sample(p.pid) for p in players]
    time.sleep(WINDOW)
    s1 = [Sample(p.pid) for p in players]
    for p, a, b in zip(players, s0, s1):
        res[p.label]["cpu"], res[p.label]["wake"] = a.rates(b, p.label + " playing")
    for p in players:
        res[p.label]["seek"] = p.seek_middle()
    time.sleep(2)
    for p in players:
        p.pause()
    time.sleep(1.5)
    s0 = [Sample(p.pid) for p in players]
    time.sleep(IDLE)
    s1 = [Sample(p.pid) for p in players]
    for p, a, b in zip(players, s0, s1):
        res[p.label]["pcpu"], res[p.label]["pwake"] = a.rates(b, p.label + " paused")
    for p in players:
        p.stop()
    time.sleep(1.5)
    s0 = [Sample(p.pid) for p in players]
    time.sleep(IDLE)
    s1 = [Sample(p.pid) for p in players]
    for p, a, b in zip(players, s0, s1):
        res[p.label]["scpu"], res[p.label]["swake"] = a.rates(b, p.label + " stopped")
        res[p.label]["rss"] = peak_rss_mb(p.pid)
    for p in players:
        if isinstance(p, Ours) and not p.records():
            log(f"  {p.label}: no output was recorded")
    for p in players:
        if isinstance(p, Mpd):
            res[p.label]["format"] = p.output_format()
    return res


def med(values):
    values = [v for v in values if v == v]
    return statistics.median(values) if values else float("nan")


def main():
    for tool in (PLAYER, DSD_TOOL):
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} is missing: build the Release tree first (bench/peers/run.sh)")
    tmp = tempfile.mkdtemp(prefix="velmora-peers-")
    try:
        files, seconds = make_files(tmp)
        results = {name: [] for name, *_ in files}
        for rnd in range(ROUNDS):
            for name, path, mode, with_mpd in files:
                players = [Ours(tmp, mode)] + ([Mpd(tmp)] if with_mpd else [])
                if BEFORE:
                    players.insert(1, Ours(tmp, mode, "before", BEFORE, 850))
                if rnd % 2 == 1:
                    players.reverse()  # A B, then B A
                log(f"round {rnd + 1}/{ROUNDS}: {name}")
                try:
                    results[name].append(run_pair(players, path))
                finally:
                    for p in players:
                        p.close()
        print_table(files, results)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def print_table(files, results):
    def fig(name, who, key):
        return med([r[who][key] for r in results.get(name, []) if who in r])

    def ratio(a, b):
        return f"{a / b:.2f}" if b and b == b and a == a else ""

    def f2(v, fmt="{:.2f}"):
        return fmt.format(v) if v == v else ""

    print(f"\n{ROUNDS} rounds, {WINDOW:g} s of steady playback after {WARMUP:g} s, "
          f"{IDLE:g} s paused and stopped; medians\n")
    rows = [
        ("CPU per played second, % of one core", "cpu", "{:.2f}"),
        ("wake-ups per second", "wake", "{:.0f}"),
        ("start latency, ms", "start", "ms"),
        ("seek latency, ms", "seek", "ms"),
        ("peak RSS, MB", "rss", "{:.0f}"),
        ("paused: CPU %", "pcpu", "{:.3f}"),
        ("paused: wake-ups/s", "pwake", "{:.1f}"),
        ("stopped: CPU %", "scpu", "{:.3f}"),
        ("stopped: wake-ups/s", "swake", "{:.1f}"),
    ]
    for title, key, fmt in rows:
        head = " before |" if BEFORE else ""
        print(f"| {title} |{head} ours | MPD | ours / MPD |")
        print("|---|---|---|---|" + ("---|" if BEFORE else ""))
        for name, path, mode, with_mpd in files:
            a = fig(name, "ours", key)
            b = fig(name if with_mpd else "DSF DSD128, native", "MPD", key)
            z = fig(name, "before", key)
            scale = 1000 if fmt == "ms" else 1
            fmt_ = "{:.0f}" if fmt == "ms" else fmt
            a, b, z = a * scale, b * scale, z * scale
            was = f" {f2(z, fmt_)} |" if BEFORE else ""
            print(f"| {name} |{was} {f2(a, fmt_)} | {f2(b, fmt_)} | {ratio(a, b)} |")
        print()
    formats = {r["MPD"].get("format") for n in results for r in results[n] if "MPD" in r}
    print("MPD's output formats:", ", ".join(sorted(f for f in formats if f)))


if __name__ == "__main__":
    main()
