#!/usr/bin/env python3
"""The database key sealed by a real desktop keyring, and the fallback when none answers.

Each part runs the gtest program database_keyring_test on a private D-Bus session: first with
an unlocked gnome-keyring-daemon, then on a bus that can start no Secret Service at all.
"""
import os
import subprocess
import sys
import tempfile

import hostlib

PROGRAM = os.path.join(os.environ["PLEXARO_BUILD_DIR"], "tests", "database_keyring_test")

# Unlocks (and on first use creates) the login keyring, waits for its Secret Service name.
WITH_KEYRING = """
echo -n e2e-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
i=0
until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true; do
    i=$((i + 1))
    [ "$i" -gt 200 ] && { echo "no Secret Service appeared" >&2; exit 1; }
    sleep 0.05
done
exec "$@"
"""


def user_environment(home):
    env = dict(os.environ)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    return env


def run(arguments, env):
    print("+", " ".join(arguments), flush=True)
    return subprocess.run(arguments, env=env, timeout=120).returncode


def main():
    failures = 0
    with tempfile.TemporaryDirectory(prefix="plexaro-keyring-") as home:
        env = user_environment(home)
        failures += run(["dbus-run-session", "--", "sh", "-c", WITH_KEYRING, "sh", PROGRAM,
                         "--gtest_filter=KeyringSession.*"], env) != 0
    with tempfile.TemporaryDirectory(prefix="plexaro-nokeyring-") as home:
        env = user_environment(home)
        config = os.path.join(home, "bus.conf")
        with open(config, "w") as out:
            out.write(hostlib.BUS_CONFIG % home)
        failures += run(["dbus-run-session", "--config-file=" + config, "--", PROGRAM,
                         "--gtest_filter=NoSecretService.*"], env) != 0
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
