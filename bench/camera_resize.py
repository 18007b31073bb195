"""resizeImage of a 4000 x 3000 JPEG to 800 x 600 through the Camera plugin, against
vipsthumbnail and ImageMagick's convert -resize on the same file in the same run.

    PLEXARO_BUILD_DIR=build/release python3 bench/camera_resize.py

Each program runs as a process of its own, CAMERA_BENCH_ROUNDS times in turns (7 unless set),
and medians are compared, so that load on a shared machine falls on all alike. Times:
  - plugin: the first and the second resizeImage call of the photo in a running host whose
    libvips has started (on the tiny picture);
  - tools: the process's wall time, and its work: that less the same tool on a 16 x 12 picture.
Memory: the peak resident size of each process (ru_maxrss); as work memory, for the tools that
less their peak on the tiny picture, for the plugin its growth over the host's own peak before
its calls. Goals: time <= 1.2 x vipsthumbnail and <= 0.4 x convert,
memory <= 1.2 x vipsthumbnail.
"""

import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

BUILD_DIR = os.environ.get("PLEXARO_BUILD_DIR", "build/dev")
ROUNDS = int(os.environ.get("CAMERA_BENCH_ROUNDS", "7"))
HELPER = os.path.join(BUILD_DIR, "bench", "camera_resize_once")
# ImageMagick itself, not whatever else is called convert on the PATH.
CONVERT = "/usr/bin/convert"


def photo(path, width, height):
    """Blurred noise in colour: about the detail, and so the file size, of a camera's photo."""
    steps = [["gaussnoise", "{0}.v", str(width), str(height), "--sigma", "40"],
             ["gaussblur", "{0}.v", "{0}.b.v", "1.2"],
             ["bandjoin_const", "{0}.b.v", "{0}.c.v", "110 90"],
             ["cast", "{0}.c.v", "{0}.d.v", "uchar"],
             ["copy", "{0}.d.v", "{0}[Q=90]", "--interpretation", "srgb"]]
    for step in steps:
        subprocess.run(["vips"] + [word.format(path) for word in step], check=True)


def run(command):
    """(wall seconds, peak KiB, stdout) of one process."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        raise RuntimeError("%s failed" % command[0])
    return time.monotonic() - start, usage.ru_maxrss, output.decode()


def main():
    folder = tempfile.mkdtemp(prefix="camera-bench-")
    try:
        source, tiny = os.path.join(folder, "photo.jpg"), os.path.join(folder, "tiny.jpg")
        photo(source, 4000, 3000)
        photo(tiny, 16, 12)
        out = os.path.join(folder, "out")

        def vipsthumbnail(path):
            return ["vipsthumbnail", path, "--size", "800x600", "-o", out + "-vips.jpg[Q=85]"]

        def convert(path):
            return [CONVERT, path, "-resize", "800x600", "-quality", "85", out + "-im.jpg"]

        figures = {name: [] for name in ("plugin_ms", "plugin_first_ms", "plugin_peak",
                                         "plugin_growth", "vips_ms", "vips_work_ms", "vips_peak",
                                         "vips_work_peak", "im_ms", "im_work_ms", "im_peak",
                                         "im_work_peak")}
        for _ in range(ROUNDS):
            _, peak, output = run([HELPER, source, tiny])
            result = json.loads(output.strip().splitlines()[-1])
            assert result["ok"]
            figures["plugin_ms"].append(result["call_ms"])
            figures["plugin_first_ms"].append(result["first_call_ms"])
            figures["plugin_peak"].append(peak)
            figures["plugin_growth"].append(result["peak_kib"] - result["before_kib"])
            for key, command in (("vips", vipsthumbnail), ("im", convert)):
                wall, peak, _ = run(command(source))
                start_wall, start_peak, _ = run(command(tiny))
                figures[key + "_ms"].append(wall * 1000)
                figures[key + "_work_ms"].append((wall - start_wall) * 1000)
                figures[key + "_peak"].append(peak)
                figures[key + "_work_peak"].append(peak - start_peak)
        median = {key: statistics.median(values) for key, values in figures.items()}
    finally:
        shutil.rmtree(folder)

    print("resizeImage 4000x3000 -> 800x600 JPEG, medians of %d rounds" % ROUNDS)
    print("  plugin        call %7.1f ms (first call %.1f ms)  peak %6.1f MiB  growth %6.1f MiB"
          % (median["plugin_ms"], median["plugin_first_ms"], median["plugin_peak"] / 1024,
             median["plugin_growth"] / 1024))
    for key, name in (("vips", "vipsthumbnail"), ("im", "convert")):
        print("  %-13s process %5.1f ms  work %6.1f ms  peak %6.1f MiB  work %6.1f MiB"
              % (name, median[key + "_ms"], median[key + "_work_ms"], median[key + "_peak"] / 1024,
                 median[key + "_work_peak"] / 1024))
    print("ratios, plugin against tool: call / work time, call / process time, growth / work "
          "memory, peak / peak")
    for key, name in (("vips", "vipsthumbnail"), ("im", "convert")):
        print("  %-13s %.2f  %.2f  %.2f  %.2f"
              % (name, median["plugin_ms"] / median[key + "_work_ms"],
                 median["plugin_ms"] / median[key + "_ms"],
                 median["plugin_growth"] / median[key + "_work_peak"],
                 median["plugin_peak"] / median[key + "_peak"]))


if __name__ == "__main__":
    main()
