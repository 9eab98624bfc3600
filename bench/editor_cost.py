#!/usr/bin/env python3
"""What the editor costs while it shows a view: the standalone under Xvfb with a fresh home
folder, one start per view, the CPU share of every process of the editor (the program, the web
view's helper, WebKit's processes) over a measuring window and their memory at its end.

Each start gets a home folder of its own holding the standalone's settings file, so the view,
the selected stage and the chain come from a saved state and no synthetic press is needed; the
view is still checked on the screen before measuring (a start whose view is not the one asked
for is reported and left out). With --audio a dummy JACK server runs with a sine client, whose
outputs feed the standalone's inputs, so the meters and the display move.

CPU shares come from the processes' own CPU time (utime + stime in /proc/<pid>/stat) over the
window, which a loaded machine changes far less than wall-clock figures; the load average is
printed beside them. Memory is the resident size (VmRSS) and the proportional share (Pss).
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

# One stage of every kind, so each kind's display can be selected; stage ids as the program's.
CHAIN = "0,1,5,20,22,24,26,28"
VIEWS = {
    "simplified": (True, 0),
    "eq": (False, 0),
    "dist": (False, 1),
    "shaper": (False, 5),
    "reverb": (False, 20),
    "phaser": (False, 22),
    "flanger": (False, 24),
    "filter": (False, 26),
    "clip": (False, 28),
}


def juce_base64(data):
    """The framework's MemoryBlock::toBase64Encoding: the size, a dot, then 6 bits a character
    read from the lowest bit up."""
    bits = int.from_bytes(data, "little")
    chars = ((len(data) * 8) + 5) // 6
    return str(len(data)) + "." + "".join(BASE64[(bits >> (6 * i)) & 63] for i in range(chars))


def state_block(easy, stage):
    xml = ('<?xml version="1.0" encoding="UTF-8"?>\n<TARNVOLT uiMode="%s" uiScale="100" updateCheck="0" '
           'presetName="Init" stage="%d" chain="%s"/>' % ("easy" if easy else "advanced", stage, CHAIN))
    text = xml.encode() + b"\0"
    return struct.pack("<II", 0x21324356, len(text) - 1) + text


def write_settings(home, easy, stage, audio):
    config = os.path.join(home, ".config")
    os.makedirs(config, exist_ok=True)
    values = ['<VALUE name="filterState" val="%s"/>' % juce_base64(state_block(easy, stage))]
    if audio:
        values.append('<VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" '
                      'audioInputDeviceName="jack_simple_client" audioDeviceRate="48000.0" audioDeviceBufferSize="512"/></VALUE>')
        values.append('<VALUE name="shouldMuteInput" val="0"/>')
    with open(os.path.join(config, "Tarnvolt.settings"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  %s\n</PROPERTIES>\n' % "\n  ".join(values))


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return None


def memory_kb(pid):
    rss = pss = 0
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def role(pid, program):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        return "gone"
    name = os.path.basename(args[0].decode(errors="replace"))
    if pid == program:
        return "program"
    if b"--juce-gtkwebkitfork-child" in args:
        return "helper"
    if name.startswith("WebKitWebProcess"):
        return "webkit-web"
    if name.startswith("WebKitNetworkProcess"):
        return "webkit-net"
    return name


def editor_area(env):
    """Screen rectangle of the page's embedded window once it is inside the screen."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    for m in re.finditer(r"\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)", tree):
        w, h, x, y = (int(v) for v in m.groups())
        if w >= 600 and h >= 400 and x >= 0 and y >= 0 and (w, h) != (1240 + 8, 900 + 64):
            if abs(w / h - 1240 / 900) < 0.01:
                return x, y, w, h
    return None


def grab(env, area, path):
    x, y, w, h = area
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path],
                   env=env, check=True, capture_output=True)


def orange_share(path, area):
    """Share of the page's middle (where the simplified view's wordmark glows) in its orange."""
    _, _, w, h = area
    crop = "%dx%d+%d+%d" % (w // 2, int(h * 0.35), w // 4, int(h * 0.2))
    out = subprocess.run(["convert", path, "-crop", crop, "+repage", "-depth", "8", "txt:-"],
                         capture_output=True, text=True).stdout
    total = hits = 0
    for m in re.finditer(r"\((\d+),(\d+),(\d+)", out):
        r, g, b = (int(v) for v in m.groups())
        total += 1
        hits += r > 150 and 60 < g < 190 and b < 80
    return hits / max(1, total)


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def connect_sine(env):
    """The framework connects the inputs it was set up with; makes sure of it, and that they
    carry the sine."""
    deadline = time.time() + 15
    while time.time() < deadline:
        for channel in (1, 2):
            subprocess.run(["jack_connect", "jack_simple_client:output%d" % channel, "Tarnvolt:in_%d" % channel],
                           env=env, capture_output=True)
        links = subprocess.run(["jack_lsp", "-c", "Tarnvolt:in_1"], env=env, capture_output=True, text=True).stdout
        if "jack_simple_client:output1" in links:
            return True
        time.sleep(0.5)
    return False


def measure_start(args, program, view, scratch, env_base):
    easy, stage = VIEWS[view]
    home = tempfile.mkdtemp(prefix="home-", dir=scratch)
    write_settings(home, easy, stage, args.audio)
    env = dict(env_base, HOME=home)
    log = open(os.path.join(home, "program.log"), "w")
    proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        area = None
        deadline = time.time() + 30
        while area is None and time.time() < deadline and proc.poll() is None:
            time.sleep(0.25)
            area = editor_area(env)
        if area is None:
            return None, "no editor on screen"
        if args.audio and not connect_sine(env):
            return None, "the program's JACK inputs never carried the sine"
        time.sleep(args.settle)
        area = editor_area(env) or area  # the window may have moved its content meanwhile
        label = "-%d" % args.program.index(program) if len(args.program) > 1 else ""
        shot = os.path.join(args.shots or home, "%s%s%s.png" % (view, "-audio" if args.audio else "", label))
        os.makedirs(os.path.dirname(shot), exist_ok=True)
        grab(env, area, shot)
        share = orange_share(shot, area)
        if easy != (share > 0.1):
            return None, "the view on screen is not %s (wordmark share %.2f, %s)" % (view, share, shot)

        pids = descendants(proc.pid)
        before = {pid: cpu_ticks(pid) for pid in pids}
        load = os.getloadavg()[0]
        time.sleep(args.seconds)
        rows = {}
        for pid in descendants(proc.pid):
            now = cpu_ticks(pid)
            if now is None:
                continue
            r = role(pid, proc.pid)
            rss, pss = memory_kb(pid)
            cpu = (now - (before.get(pid) or 0)) / CLOCK_TICKS / args.seconds * 100
            old = rows.get(r, (0.0, 0, 0))
            rows[r] = (old[0] + cpu, old[1] + rss, old[2] + pss)
        return {"rows": rows, "load": load}, None
    finally:
        stop(proc)
        log.close()
        if not args.keep:
            shutil.rmtree(home, ignore_errors=True)


def start_jack(env, scratch):
    server = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512"], env=env,
                              stdout=open(os.path.join(scratch, "jackd.log"), "w"), stderr=subprocess.STDOUT,
                              start_new_session=True)
    time.sleep(1.5)
    sine = subprocess.Popen(["jack_simple_client"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    time.sleep(0.5)
    if server.poll() is not None or sine.poll() is not None:
        sys.exit("editor-cost: the dummy JACK server or its sine client did not start (see %s)" % scratch)
    return [sine, server]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, action="append",
                        help="the standalone program; given twice or more, the programs are measured in alternation")
    parser.add_argument("--display", required=True, help="the X display it runs on (an Xvfb)")
    parser.add_argument("--views", default=",".join(VIEWS), help="comma-separated, from: " + ", ".join(VIEWS))
    parser.add_argument("--starts", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=4.0, help="seconds between the page appearing and measuring")
    parser.add_argument("--audio", action="store_true", help="against a dummy JACK server with a sine playing")
    parser.add_argument("--shots", help="folder for a screenshot of each view")
    parser.add_argument("--keep", action="store_true", help="keep each start's home folder")
    args = parser.parse_args()

    views = [v for v in args.views.split(",") if v]
    unknown = [v for v in views if v not in VIEWS]
    if unknown:
        sys.exit("editor-cost: unknown views " + ", ".join(unknown))

    scratch = tempfile.mkdtemp(prefix="tarnvolt-editor-cost-")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("JACK_", "XDG_"))}
    env["DISPLAY"] = args.display
    env["JACK_DEFAULT_SERVER"] = "tarnvolt-cost-%d" % os.getpid()
    jack = start_jack(env, scratch) if args.audio else []

    results = {(p, v): [] for p in args.program for v in views}
    try:
        # Round-robin over the views and programs, so a change in the machine's load spreads
        # over all of them.
        for n in range(args.starts):
            for view in views:
                for i, program in enumerate(args.program):
                    result, error = measure_start(args, program, view, scratch, env)
                    name = "%s [%d]" % (view, i) if len(args.program) > 1 else view
                    if error:
                        print("%-14s start %d left out: %s" % (name, n + 1, error), flush=True)
                    else:
                        results[(program, view)].append(result)
                        total = sum(r[0] for r in result["rows"].values())
                        print("%-14s start %d: %5.1f %% of one core (load %.1f)" % (name, n + 1, total, result["load"]), flush=True)
    finally:
        for p in jack:
            stop(p)
        shutil.rmtree(scratch, ignore_errors=True)

    for i, program in enumerate(args.program):
        print()
        print("[%d] %s" % (i, program))
        report(args, views, {v: results[(program, v)] for v in views})


def report(args, views, results):
    roles = ["program", "helper", "webkit-web", "webkit-net"]
    print("%s, median of the starts: CPU %% of one core over %g s; memory MB at the end" %
          ("with audio through a dummy JACK server" if args.audio else "at rest", args.seconds))
    print("%-10s %8s %8s %10s %10s %7s %9s %9s  %s" % ("view", *roles, "total", "RSS MB", "PSS MB", "starts (total %), load"))
    for view in views:
        runs = results[view]
        if not runs:
            print("%-10s no start measured" % view)
            continue
        med = lambda f: statistics.median(f(r) for r in runs)
        cells = [med(lambda r, k=k: r["rows"].get(k, (0, 0, 0))[0]) for k in roles]
        totals = [sum(x[0] for x in r["rows"].values()) for r in runs]
        rss = med(lambda r: sum(x[1] for x in r["rows"].values())) / 1024
        pss = med(lambda r: sum(x[2] for x in r["rows"].values())) / 1024
        detail = " ".join("%.1f" % t for t in totals) + ", load " + " ".join("%.0f" % r["load"] for r in runs)
        print("%-10s %8.1f %8.1f %10.1f %10.1f %7.1f %9.0f %9.0f  %s" %
              (view, *cells, statistics.median(totals), rss, pss, detail))


if __name__ == "__main__":
    main()
