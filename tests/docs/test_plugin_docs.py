"""docs/plugins.md against the host: every service and action it names exists, every one the
host has is named, and the calls in the other pages' snippets exist too."""

import glob
import os
import re
import subprocess
import unittest

SOURCE_DIR = os.environ["PLEXARO_SOURCE_DIR"]
SERVICES_PROGRAM = os.environ["PLEXARO_SERVICES"]
PLUGIN_SOURCES = [path for folder in ("src/common/plugins", "src/linux-desktop/plugins")
                  for path in glob.glob(os.path.join(SOURCE_DIR, folder, "**", "*.[ch]*"),
                                        recursive=True)]


def read(path):
    with open(path, encoding="utf-8") as text:
        return text.read()


def documented():
    """service -> set of actions, from the page's "## Service" and "### action" headings."""
    services = {}
    current = None
    for line in read(os.path.join(SOURCE_DIR, "docs", "plugins.md")).splitlines():
        if line.startswith("## "):
            current = services.setdefault(line[3:].strip(), set())
        elif line.startswith("### ") and current is not None:
            current.add(line[4:].strip())
    return services


def execute_body(class_name, sources):
    """The text of class_name::execute, or of the base class's when it has none of its own."""
    for text in sources.values():
        match = re.search(r"\bbool %s::execute\(.*?\n}\n" % class_name, text, re.S)
        if match:
            return match.group(0)
    for text in sources.values():
        base = re.search(r"class %s\s*:\s*public (\w+)" % class_name, text)
        if base:
            return execute_body(base.group(1), sources)
    raise AssertionError("no execute for " + class_name)


def implemented():
    """service -> set of the action names its execute compares or looks up."""
    sources = {path: read(path) for path in PLUGIN_SOURCES}
    services = {}
    for text in sources.values():
        for class_name, service in re.findall(r'PluginCreatorImpl<(\w+)> creator\("(\w+)"\)',
                                              text):
            body = execute_body(class_name, sources)
            services[service] = set(re.findall(r'action [!=]= "(\w+)"', body)
                                    + re.findall(r'\{"(\w+)",', body))
    return services


class PluginDocsTest(unittest.TestCase):
    def test_the_page_names_exactly_the_services_and_actions_of_the_host(self):
        registered = set(subprocess.run([SERVICES_PROGRAM], capture_output=True, text=True,
                                        check=True).stdout.split())
        docs = documented()
        code = implemented()
        self.assertEqual(set(code), registered)
        self.assertEqual(set(docs), registered)
        for service in sorted(registered):
            with self.subTest(service):
                self.assertTrue(code[service], "no actions found in the code")
                self.assertEqual(docs[service], code[service])

    def test_every_call_in_a_snippet_exists(self):
        code = implemented()
        for page in glob.glob(os.path.join(SOURCE_DIR, "docs", "*.md")):
            for service, action in re.findall(r"'(\w+)', '(\w+)', \[", read(page)):
                with self.subTest(page=os.path.basename(page), call=service + "." + action):
                    self.assertIn(action, code.get(service, set()))


if __name__ == "__main__":
    unittest.main()
