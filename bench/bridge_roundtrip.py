"""Bridge round trips from the page: the host against a bare WebKitGTK echo of the same page.

    PLEXARO_HOST=build/release/PlexaroDesktop PLEXARO_BUILD_DIR=build/release \\
        python3 bench/bridge_roundtrip.py

Prints, for each program: no-op calls answered one after the other and fired without waiting
(calls per second), the time from process start to the first answered call, and the peak
resident memory of the program and of its web process. Both programs load the same page with the
same engine settings and `_cordovaNative` binding; they run in turns, BRIDGE_BENCH_ROUNDS times
each (5 unless set), and the medians are compared, so that load on a shared machine falls on
both alike.

BRIDGE_BENCH_OTHER names a folder with another build's PlexaroDesktop and webextensions (a copy
kept from before a change, say), run as a third program in the same turns.
"""

import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import hostlib  # noqa: E402

CALLS = 3000
ROUNDS = int(os.environ.get("BRIDGE_BENCH_ROUNDS", "5"))
OTHER = os.environ.get("BRIDGE_BENCH_OTHER")

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="bench.bridge" version="1.0.0">
    <name>Bridge Bench</name>
    <content src="index.html"/>
    <feature name="SplashScreen"><param name="cef-package" value="SplashScreen"/></feature>
</widget>
"""

INDEX = """<!DOCTYPE html><html><head><script src="report.js"></script>
<script src="cordova.js"></script><script>
var CALLS = %d;
function call(done) { cordova.exec(done, done, 'SplashScreen', 'show', []); }
function sequential(left, done) { if (!left) return done(); call(function () { sequential(left - 1, done); }); }
function fired(done) {
  var answered = 0;
  for (var i = 0; i < CALLS; ++i) call(function () { if (++answered === CALLS) done(); });
}
document.addEventListener('deviceready', function () {
  call(function () {
    report('first', Date.now());
    var start = performance.now();
    sequential(CALLS, function () {
      var middle = performance.now();
      fired(function () {
        report('done', { sequential: CALLS / (middle - start) * 1000,
                         fired: CALLS / (performance.now() - middle) * 1000 });
      });
    });
  });
});
</script></head><body>bench</body></html>
""" % CALLS


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def web_process_peak(pid):
    peaks = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                with open("/proc/%s/comm" % entry) as comm:
                    name = comm.read().strip()
            except OSError:
                continue
            if int(fields[1]) == pid and name.startswith("WebKitWebProces"):
                peaks.append(peak_kib(int(entry)))
    return max(peaks, default=0)


def measure(session, app, command):
    started = time.time()
    host = session.start(app) if command is None else session.start_command(command)
    first = session.result("first", timeout=60) / 1000.0 - started
    done = session.result("done", timeout=120)
    figures = dict(done, first_call_ms=first * 1000, peak_kib=peak_kib(host.process.pid),
                   web_peak_kib=web_process_peak(host.process.pid))
    host.terminate()
    host.wait()
    return figures


def use_other_build(app):
    shutil.copy2(os.path.join(OTHER, "PlexaroDesktop"), app.binary)
    extensions = os.path.join(app.dir, "webextensions")
    shutil.rmtree(extensions)
    shutil.copytree(os.path.join(OTHER, "webextensions"), extensions)


def spread(runs, echo_runs, key):
    ratios = [run[key] / echo[key] for run, echo in zip(runs, echo_runs) if echo[key]]
    return (min(ratios), max(ratios)) if ratios else (0, 0)


def main():
    rounds = {"host": [], "echo": [], **({"other": []} if OTHER else {})}
    for _ in range(ROUNDS):
        for name in rounds:
            with hostlib.Session() as session:
                app = session.install(CONFIG, {"index.html": INDEX})
                echo = [os.path.join(hostlib.BUILD_DIR, "bench", "webkit_echo"),
                        "file://" + os.path.join(app.www, "index.html")]
                if name == "other":
                    use_other_build(app)
                rounds[name].append(measure(session, app, echo if name == "echo" else None))
    medians = {name: {key: statistics.median(run[key] for run in runs) for key in runs[0]}
               for name, runs in rounds.items()}
    echo = medians["echo"]
    print("medians of %d rounds, ratio to the echo, [lowest, highest] ratio of one round" % ROUNDS)
    for key, label in (("sequential", "sequential calls/s"), ("fired", "fired calls/s"),
                       ("first_call_ms", "start -> first call ms"), ("peak_kib", "peak RSS KiB"),
                       ("web_peak_kib", "web process peak KiB")):
        print("%-24s echo %10.1f" % (label, echo[key]) + "".join(
            "  %s %10.1f (%.2f) [%.2f, %.2f]" % (
                name, figures[key], figures[key] / echo[key] if echo[key] else 0,
                *spread(rounds[name], rounds["echo"], key))
            for name, figures in medians.items() if name != "echo"))


if __name__ == "__main__":
    main()
