"""The snippets of docs/plugins.md run in the real host as they stand, and give the answers the
page says they give."""

import json
import os
import re
import unittest

import hostlib
import pluginpage

PAGE = os.path.join(hostlib.SOURCE_DIR, "docs", "plugins.md")


def snippets():
    """(name, script, the last value it declares, the value a `// name = …` comment promises)."""
    with open(PAGE, encoding="utf-8") as text:
        blocks = re.findall(r"```js\n(.*?)```", text.read(), re.S)
    found = []
    for index, block in enumerate(blocks):
        # Those reaching a server are left out: tests stay off the network.
        if "await call(" not in block or "https://" in block:
            continue
        last = re.findall(r"const (\w+|\[[^\]]*\]) =", block)[-1]
        name = re.findall(r"\w+", last)[-1]
        promise = re.search(r"^// %s = (.*)$" % name, block, re.M)
        expected = None
        if promise:
            text = promise.group(1).replace("'", '"')
            expected = json.loads(re.sub(r"([{,]\s*)(\w+):", r'\1"\2":', text))
        found.append(("snippet%d" % index, block, name, expected))
    return found


class DocsSnippetsTest(unittest.TestCase):
    def test_the_snippets_run_and_answer_as_documented(self):
        cases = snippets()
        self.assertGreaterEqual(len(cases), 3)
        script = "".join("run('%s', async function () {\n%s\nreturn %s;\n});\n" % (name, block, last)
                         for name, block, last, _ in cases)
        with hostlib.Session() as session:
            app, host = pluginpage.start(session, "Snippets", ["SQLitePlugin", "File", "Device"],
                                         script)
            for name, block, _, expected in cases:
                with self.subTest(block.splitlines()[0]):
                    value = pluginpage.outcome(session, host, name)
                    if expected is not None:
                        self.assertEqual(value, expected)
            host.terminate()
            self.assertEqual(host.wait(), 0)


if __name__ == "__main__":
    unittest.main()
