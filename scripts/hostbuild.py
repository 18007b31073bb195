"""What scripts/package and scripts/dev share: the host built from this checkout, and the names
they give an app."""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST_TARGETS = ["PlexaroDesktop", "cordova_native_extension", "cordova_js"]
# The first line of a cordova.js that scripts/dev put into an app's www: the host's runtime,
# which scripts/package replaces with the current one.
DEV_RUNTIME_MARK = ("// Put here by scripts/dev: the host's runtime. scripts/package ships the "
                    "host's current one in its place.\n")


class Failure(Exception):
    """One line for the user, naming what to run."""


def build_dir():
    return os.path.abspath(os.environ.get("PLEXARO_BUILD_DIR")
                           or os.path.join(ROOT, "build", "release"))


def file_safe(name):
    """Letters, digits, '.', '_' and '-'; every other run of characters becomes one '-'."""
    return re.sub(r"[^A-Za-z0-9._-]+", "-", name).strip("-.")


def _run(command, what, fix):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stdout[-4000:])
        raise Failure(f"{what} failed; {fix}")


def build_host(directory, targets=HOST_TARGETS):
    """Installs what a fresh clone lacks, then builds only `targets` in `directory`."""
    _run([os.path.join(ROOT, "scripts", "install-deps")], "installing the dependencies",
         "run scripts/install-deps and correct what it says")
    if not os.path.isfile(os.path.join(directory, "CMakeCache.txt")):
        _run(["cmake", "-S", ROOT, "-B", directory, "-G", "Ninja",
              "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], "configuring the host's build",
             f"run: cmake -S {ROOT} -B {directory} -G Ninja")
    _run(["cmake", "--build", directory, "--target", *targets], "building the host",
         f"run: cmake --build {directory} --target {' '.join(targets)}")
