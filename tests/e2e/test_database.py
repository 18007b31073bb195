"""An observation typed into the demo app is saved in its encrypted database and is still listed
after the host has been closed and started again; the database file, its key file and the day's
backup copy lie in the data dir. A screenshot of the listed row is saved in the build dir. A
text stored in another encoding than UTF-8 still reaches the page, in a small or a large answer."""

import os
import time
import unittest

import hostlib
import pluginpage

# Once the start-up checks are done: where the form's fields are, and the rows listed. Then the
# listed rows again each time the table changes, and each field's value as it is typed.
PROBE = """document.addEventListener('deviceready', function () {
  function rows() {
    return Array.prototype.map.call(document.querySelectorAll('#entries tbody tr'), function (tr) {
      return Array.prototype.map.call(tr.cells, function (td) { return td.textContent; });
    });
  }
  function centre(selector) {
    var box = document.querySelector(selector).getBoundingClientRect();
    return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
  }
  (function wait() {
    if (document.body.getAttribute('data-checks-done') !== 'true') return setTimeout(wait, 50);
    document.addEventListener('input', function (event) {
      report('input', [event.target.name, event.target.value]);
    });
    new MutationObserver(function () { report('rows', rows()); })
      .observe(document.querySelector('#entries tbody'), { childList: true });
    report('form', { site: centre('input[name=site]'), species: centre('input[name=species]'),
                     save: centre('#save-button'), rows: rows(),
                     services: document.getElementById('services').textContent });
  })();
});
"""

# Rows as another program may have stored them: a Latin-1 text beside a UTF-8 one, in a small
# answer and in one large enough to travel to the web process apart from its message.
LEGACY_SCRIPT = """
run('legacy', async function () {
  await call('SQLitePlugin', 'open', [{ name: 'legacy.db' }]);
  var results = await call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: { dbname: 'legacy.db' },
    executes: [{ sql: 'CREATE TABLE site (name TEXT)', params: [], qid: 1 },
               { sql: "INSERT INTO site VALUES (CAST(x'436166e9' AS TEXT)), ('Café')", params: [], qid: 2 },
               { sql: 'SELECT name FROM site', params: [], qid: 3 }] }]);
  var large = await call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: { dbname: 'legacy.db' },
    executes: [{ sql: 'SELECT name || hex(zeroblob(50000)) AS name FROM site', params: [], qid: 1 }] }]);
  return { small: results[2].result.rows.map(function (row) { return row.name; }),
           large: large[0].result.rows.map(function (row) {
             return [row.name.slice(0, 4), row.name.length, /^[0]+$/.test(row.name.slice(4))];
           }) };
});
"""

SITE = "North meadow plot 4"
SPECIES = "Common toad"


def next_report(session, name, seen, timeout=120):
    """The first report under `name` after the `seen` ones that came before it."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        reports = session.results(name)
        if len(reports) > seen:
            return reports[seen]
        time.sleep(0.05)
    raise TimeoutError("no new report %r" % name)


def wait_for_row(session, seen):
    while True:
        rows = next_report(session, "rows", seen)
        seen += 1
        if rows:
            return rows


def click(session, window, point):
    session.xdotool("mousemove", "--window", window, point[0], point[1], "click", "1")


def type_into(session, window, form, field, text):
    """Types `text` into the empty `field` and waits until the page has all of it, so that the
    next click cannot overtake keys still on their way."""
    click(session, window, form[field])
    session.xdotool("type", "--delay", "5", text)
    deadline = time.monotonic() + 60
    while [field, text] not in session.results("input"):
        if time.monotonic() > deadline:
            raise TimeoutError("%r holds %r" % (field, session.results("input")[-1:]))
        time.sleep(0.05)


class DatabaseTest(unittest.TestCase):
    def test_observation_survives_a_restart_encrypted_and_backed_up(self):
        with hostlib.Session(screen="1280x800x24", keyring=True) as session:
            app = session.install(pluginpage.demo_config(), pluginpage.demo_files(PROBE))
            host = session.start(app)
            form = next_report(session, "form", 0)
            self.assertEqual(form["rows"], [], form["services"] + host.output())

            window = session.window(app.name)
            session.focus(window)
            type_into(session, window, form, "site", SITE)
            type_into(session, window, form, "species", SPECIES)
            click(session, window, form["save"])
            saved = wait_for_row(session, 0)
            self.assertEqual(len(saved), 1)
            self.assertEqual(saved[0][1:5], [SITE, SPECIES, "1", "good"])

            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

            host = session.start(app)
            restarted = next_report(session, "form", 1)
            listed = restarted["rows"]
            self.assertEqual(listed, saved, restarted["services"] + host.output())
            session.photograph(app, "e2e-database.png")
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

            database_dir = os.path.join(session.data_dir, "db")
            with open(os.path.join(database_dir, "fieldsurvey.db"), "rb") as database:
                self.assertNotEqual(database.read(16)[:15], b"SQLite format 3")
            self.assertTrue(os.path.isfile(os.path.join(database_dir, "db_access.bin")))
            # The first start found no database to copy; the second took the day's copy.
            backups = os.listdir(os.path.join(database_dir, "DBBackups", "fieldsurvey.db"))
            self.assertEqual(backups, [time.strftime("%Y-%m-%d")])

    def test_text_of_another_encoding_reaches_the_page(self):
        with hostlib.Session() as session:
            app, host = pluginpage.start(session, "Legacy", ["SQLitePlugin"], LEGACY_SCRIPT)
            self.assertEqual(pluginpage.outcome(session, host, "legacy"),
                             {"small": ["Caf\ufffd", "Café"],
                              "large": [["Caf\ufffd", 100004, True], ["Café", 100004, True]]})
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
