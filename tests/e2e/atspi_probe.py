"""Reads an application's accessible tree over AT-SPI, as a screen reader would; run by the
system's Python, whose pyatspi (python3-pyatspi) it needs.

    atspi_probe.py APP_NAME [BUTTON]

prints JSON: the applications' names, the application's tree as [depth, role, name] rows, and
for each push button named BUTTON the [role, name] nodes above it as the walk down the tree met
them, nearest first; the first is pressed (its first action) when BUTTON is given."""

import json
import sys

import pyatspi

MAX_DEPTH = 40


def walk(node, path, rows, found, button):
    """Rows of the tree below `node`; `found` gets every BUTTON and the path down to it."""
    rows.append([len(path), node.getRoleName(), node.name])
    if button and node.getRoleName() == "push button" and node.name == button:
        found.append((node, path))
    if len(path) >= MAX_DEPTH:
        return
    for child in node:
        if child is not None:
            walk(child, path + [[node.getRoleName(), node.name]], rows, found, button)


def main():
    name, button = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else None)
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [app for app in desktop if app is not None]
    result = {"apps": [app.name for app in apps], "tree": [], "paths": []}
    for app in apps:
        if app.name == name:
            found = []
            walk(app, [[desktop.getRoleName(), desktop.name]], result["tree"], found, button)
            result["paths"] = [path[::-1] for _, path in found]
            if found:
                found[0][0].queryAction().doAction(0)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
