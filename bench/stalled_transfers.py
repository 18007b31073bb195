"""Threads and resident memory of the host holding thousands of downloads from a server that
never answers, how long Device then takes to answer, and whether closing the window ends it.

    PLEXARO_HOST=build/release/PlexaroDesktop PLEXARO_BUILD_DIR=build/release \\
        PLEXARO_SOURCE_DIR=$PWD python3 bench/stalled_transfers.py [COUNT...]

COUNT defaults to 2000 and 5000."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import test_parallel_transfers  # noqa: E402


def main():
    counts = [int(count) for count in sys.argv[1:]] or [2000, 5000]
    print("%8s %8s %10s %10s %6s" % ("stalled", "threads", "RSS MiB", "Device ms", "exit"))
    for count in counts:
        got = test_parallel_transfers.stalled_downloads(count)
        print("%8d %8d %10.1f %10.1f %6s" % (count, got["threads"], got["rss_kb"] / 1024,
                                               got["device_ms"], got["exit_code"]))


if __name__ == "__main__":
    main()
