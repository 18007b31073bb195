"""A page with a 60 fps CSS animation, rendered off screen against the normal window.

    PLEXARO_HOST=build/release/PlexaroDesktop PLEXARO_BUILD_DIR=build/release \\
        python3 bench/offscreen_frames.py

Prints, for each mode: the page's frame rate (animation frames per second), the CPU time the host
and its web processes spent per second of animation, and, off screen, the frames the host drew and
the bytes it uploaded per frame against a whole view. The two modes run in turns,
OFFSCREEN_BENCH_ROUNDS times each (5 unless set), and the medians are compared, so that load on a
shared machine falls on both alike.
"""

import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import hostlib  # noqa: E402

ROUNDS = int(os.environ.get("OFFSCREEN_BENCH_ROUNDS", "5"))
WIDTH, HEIGHT = 640, 480
SECONDS = 5

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="bench.offscreen" version="1.0.0">
    <name>Offscreen Bench</name>
    <content src="index.html"/>
    <preference name="windowWidth" value="%d"/>
    <preference name="windowHeight" value="%d"/>
    %%s
</widget>
""" % (WIDTH, HEIGHT)

# A box sliding across the page: each frame changes a band of the view, not all of it.
INDEX = """<!DOCTYPE html><html><head><script src="report.js"></script>
<style>
body { margin: 0; background: #fff; }
#box { position: absolute; top: 100px; left: 0; width: 80px; height: 80px; background: #c00;
       animation: slide 2s linear infinite alternate; }
@keyframes slide { from { left: 0; } to { left: 540px; } }
</style></head><body><div id="box"></div><script>
var frames = 0, start = 0;
function count(now) {
  if (start && now - start >= %d) {
    report('done', frames / ((now - start) / 1000));
    return;
  }
  if (!start && now > 1000) { start = now; report('start', true); }
  if (start) ++frames;
  requestAnimationFrame(count);
}
requestAnimationFrame(count);
</script></body></html>
""" % (SECONDS * 1000)


def cpu_seconds(root):
    """User and system time of `root` and every process below it."""
    ticks = os.sysconf("SC_CLK_TCK")
    parents, times = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(entry)] = int(fields[1])
        times[int(entry)] = (int(fields[11]) + int(fields[12])) / ticks
    total, pending = 0.0, [root]
    while pending:
        pid = pending.pop()
        total += times.get(pid, 0.0)
        pending.extend(child for child, parent in parents.items() if parent == pid)
    return total


def measure(offscreen):
    preference = '<preference name="OffScreenRendering" value="true"/>' if offscreen else ""
    with hostlib.Session(screen="1024x768x24") as session:
        app = session.install(CONFIG % preference, {"index.html": INDEX})
        host = session.start(app)
        session.result("start", timeout=60)
        before = cpu_seconds(host.process.pid)
        fps = session.result("done", timeout=60)
        cpu = (cpu_seconds(host.process.pid) - before) / SECONDS
        session.close_window(app.name)
        host.wait()
        figures = {"fps": fps, "cpu": cpu}
        if offscreen:
            figures.update(drawn_and_uploaded(session.data_dir))
        return figures


def drawn_and_uploaded(data_dir):
    """The host's own count, from its diagnostic log (moved to logs/ when the host ends)."""
    found = []
    for folder in (data_dir, os.path.join(data_dir, "logs")):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("cordova_cef"):
                with open(os.path.join(folder, name), errors="replace") as log:
                    found += re.findall(r"Off-screen view drawn (\d+) times, (\d+) bytes uploaded",
                                        log.read())
    frames, uploaded = map(int, found[-1])
    return {"drawn": frames, "bytes_per_frame": uploaded / frames if frames else 0}


def main():
    rounds = {"normal": [], "offscreen": []}
    for _ in range(ROUNDS):
        for name in rounds:
            rounds[name].append(measure(name == "offscreen"))
            time.sleep(0.5)
    normal, offscreen = ({key: statistics.median(run[key] for run in runs) for key in runs[0]}
                         for runs in (rounds["normal"], rounds["offscreen"]))
    print("medians of %d rounds, %d s of animation each, view %dx%d"
          % (ROUNDS, SECONDS, WIDTH, HEIGHT))
    print("page frames/s      normal %7.1f  off screen %7.1f  off/normal %.2f"
          % (normal["fps"], offscreen["fps"], offscreen["fps"] / normal["fps"]))
    print("CPU s per second   normal %7.2f  off screen %7.2f  off/normal %.2f"
          % (normal["cpu"], offscreen["cpu"], offscreen["cpu"] / normal["cpu"]))
    full = WIDTH * HEIGHT * 4
    print("off screen: %d frames drawn in the run, %.0f bytes uploaded per frame (%.1f%% of a "
          "whole view of %d bytes)" % (offscreen["drawn"], offscreen["bytes_per_frame"],
                                       100.0 * offscreen["bytes_per_frame"] / full, full))


if __name__ == "__main__":
    main()
