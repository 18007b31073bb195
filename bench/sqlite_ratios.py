"""SQL batches against the engine's C API, every figure of one run:

    PLEXARO_HOST=build/release/PlexaroDesktop PLEXARO_BUILD_DIR=build/release \\
        PLEXARO_SOURCE_DIR=$PWD python3 bench/sqlite_ratios.py

Each round runs `sqlite_bench` once (the plugin's calls in process, with the full trace log, and
the same work on the C API), then the host on a page that times, from the call to its answer,
10,000 INSERTs between BEGIN and COMMIT in one "executeSqlBatch" and a SELECT of those 10,000
rows, and answers a 100,000-row SELECT while the host's peak resident memory is watched.
SQLITE_BENCH_ROUNDS rounds (5 unless set) alternate, and the medians are compared, so that load
on a shared machine falls on every figure alike.

SQLITE_BENCH_OTHER names a folder with another build's PlexaroDesktop and webextensions (a copy
kept from before a change, say), whose page figures are taken in the same rounds.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import hostlib  # noqa: E402
import pluginpage  # noqa: E402

ROUNDS = int(os.environ.get("SQLITE_BENCH_ROUNDS", "5"))
OTHER = os.environ.get("SQLITE_BENCH_OTHER")
IN_PROCESS = ["BM_Insert_ExecuteSqlBatch/quiet_log:0", "BM_Insert_ExecStatementsBatch/quiet_log:0",
              "BM_Select_ExecuteSqlBatch/quiet_log:0", "BM_Insert_Direct_PreparedOnce",
              "BM_Select_Direct_Json"]

SCRIPT = """
run('page', async function () {
  await call('SQLitePlugin', 'open', [{ name: 'bench.db' }]);
  var db = { dbname: 'bench.db' };
  await call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: db, executes: [
    { sql: 'CREATE TABLE t(a INTEGER, b TEXT, c REAL)' },
    { sql: 'CREATE TABLE big(a INTEGER, b TEXT, c REAL)' },
    { sql: "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) " +
           "INSERT INTO big SELECT i, 'row text number ' || i, i * 0.5 FROM n" }] }]);
  var executes = [{ sql: 'BEGIN' }];
  for (var i = 0; i < 10000; ++i) {
    executes.push({ sql: 'INSERT INTO t(a, b, c) VALUES (?, ?, ?)',
                    params: [i, 'row text number ' + i, i * 0.5], qid: i + 1 });
  }
  executes.push({ sql: 'COMMIT' });
  var start = performance.now();
  await call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: db, executes: executes }]);
  var insertMs = performance.now() - start;
  start = performance.now();
  var selected = await call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: db, executes: [
    { sql: 'SELECT a, b, c FROM t', qid: 1 }] }]);
  var selectMs = performance.now() - start;
  if (selected[0].result.rows.length !== 10000) throw new Error('the SELECT lost rows');
  report('select-next', null);
  await new Promise(function (resolve) { setTimeout(resolve, 1500); });
  var rows = await call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: db, executes: [
    { sql: 'SELECT a, b, c FROM big', qid: 1 }] }]);
  return { insertMs: insertMs, selectMs: selectMs, selectText: JSON.stringify(rows).length,
           rows: rows[0].result.rows.length };
});
"""


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def in_process_round():
    program = os.path.join(hostlib.BUILD_DIR, "bench", "sqlite_bench")
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([program, "--benchmark_filter=^(" + "|".join(IN_PROCESS) + ")$",
                        "--benchmark_out=" + out.name, "--benchmark_out_format=json",
                        "--benchmark_min_time=0.5"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        return {b["name"]: b["real_time"] for b in json.load(out)["benchmarks"]}


def use_other_build(app):
    shutil.copy2(os.path.join(OTHER, "PlexaroDesktop"), app.binary)
    extensions = os.path.join(app.dir, "webextensions")
    shutil.rmtree(extensions)
    shutil.copytree(os.path.join(OTHER, "webextensions"), extensions)


def page_round(prefix=""):
    with hostlib.Session() as session:
        app = session.install(pluginpage.config("SQL Bench", ["SQLitePlugin"]),
                              {"index.html": pluginpage.PAGE % ("SQL Bench", "SQL Bench"),
                               "test.js": SCRIPT})
        if prefix:
            use_other_build(app)
        host = session.start(app)
        session.result("select-next", timeout=120)
        before = status_kib(host.process.pid, "VmRSS")
        # Resets the peak to what is resident now.
        with open("/proc/%d/clear_refs" % host.process.pid, "w") as clear:
            clear.write("5")
        page = pluginpage.outcome(session, host, "page", timeout=120)
        growth = (status_kib(host.process.pid, "VmHWM") - before) * 1024
        host.terminate()
        host.wait()
    assert page["rows"] == 100000, page
    return {prefix + "page_insert_ms": page["insertMs"], prefix + "page_select_ms": page["selectMs"],
            prefix + "select_growth": growth, prefix + "select_text": page["selectText"]}


def main():
    rounds = []
    for _ in range(ROUNDS):
        figures = in_process_round()
        figures.update(page_round())
        if OTHER:
            figures.update(page_round("other_"))
        rounds.append(figures)
    median = {key: statistics.median(r[key] for r in rounds) for key in rounds[0]}
    direct = median["BM_Insert_Direct_PreparedOnce"]
    print("medians of %d alternating rounds (ms unless said), [lowest, highest]" % ROUNDS)
    for key in sorted(median):
        values = [r[key] for r in rounds]
        print("  %-44s %12.2f  [%.2f, %.2f]" % (key, median[key], min(values), max(values)))
    lines = []
    for prefix in ["", "other_"] if OTHER else [""]:
        who = "other build: " if prefix else ""
        lines += [
            (who + "10,000 INSERTs in BEGIN/COMMIT timed in the page / C API prepared once",
             median[prefix + "page_insert_ms"] / direct, 2.5),
            (who + "10,000-row SELECT timed in the page / C API building the same JSON",
             median[prefix + "page_select_ms"] / median["BM_Select_Direct_Json"], 2.5),
            (who + "peak memory growth for a 100,000-row SELECT / its JSON text",
             median[prefix + "select_growth"] / median[prefix + "select_text"], 2.0),
        ]
    lines += [
        ("executeSqlBatch 10,000 INSERTs, full trace log / C API prepared once",
         median["BM_Insert_ExecuteSqlBatch/quiet_log:0"] / direct, 1.5),
        ("execStatementsBatch 10,000 INSERTs / C API prepared once",
         median["BM_Insert_ExecStatementsBatch/quiet_log:0"] / direct, 1.3),
        ("10,000-row SELECT in process / C API building the same JSON",
         median["BM_Select_ExecuteSqlBatch/quiet_log:0"] / median["BM_Select_Direct_Json"], 1.5),
    ]
    for label, ratio, goal in lines:
        print("%-86s %6.2f  (goal <= %.1f)" % (label, ratio, goal))


if __name__ == "__main__":
    main()
