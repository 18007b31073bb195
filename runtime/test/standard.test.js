'use strict';

// cordova.exec carries the standard plugins' calls out with the host's actions and hands the
// host's answers over in the form those plugins expect; other services pass untouched.
const test = require('node:test');
const assert = require('node:assert');
const { statement, string, json, openPage } = require('./fakeHost');

const copy = value => JSON.parse(JSON.stringify(value));

// Makes the call, answers it as the host would and returns what the page's callbacks got.
function exchange (page, service, action, args, status, encodedMessage) {
    const got = { success: [], fail: [] };
    const before = page.calls.length;
    page.window.cordova.exec(m => got.success.push(m), m => got.fail.push(m), service, action, args);
    const sent = page.calls.slice(before);
    for (const call of sent) {
        page.run(statement(call.callbackId, status, encodedMessage, false));
    }
    return { sent: sent.map(c => [c.service, c.action, JSON.parse(c.argsJson)]), got };
}

test('File answers: error texts become FileError numbers, other failures stay as they are', async () => {
    const page = await openPage({});
    try {
        const cases = [
            [9, string('FileError.NOT_FOUND_ERR'), 1],
            [9, string('FileError.PATH_EXISTS_ERR'), 12],
            [9, '1', 1],
            [7, string('Invalid action'), 'Invalid action'],
            [9, string('FileError.NO_SUCH_THING'), 'FileError.NO_SUCH_THING']
        ];
        for (const [status, message, expected] of cases) {
            const { got } = exchange(page, 'File', 'getFile', ['file:///x', 'a', {}], status, message);
            assert.deepStrictEqual(got.fail, [expected], message);
        }
        // Another service's texts are its own.
        const { got } = exchange(page, 'FileTransfer', 'download', [], 9, string('FileError.NOT_FOUND_ERR'));
        assert.deepStrictEqual(got.fail, ['FileError.NOT_FOUND_ERR']);
    } finally {
        page.close();
    }
});

test('File answers: entries, metadata and bytes in the standard shapes', async () => {
    const page = await openPage({});
    try {
        const root = u => ({ isFile: false, isDirectory: 1, name: '/', fullPath: u, nativeURL: u });
        const roots = exchange(page, 'File', 'requestAllFileSystems', [], 1,
            json([root('file:///d/fs/Temp'), root('file:///d/fs/persistent')]));
        assert.deepStrictEqual(copy(roots.got.success[0]).map(r => [r.isDirectory, r.filesystemName]),
            [[true, 'temporary'], [true, 'persistent']]);

        const entry = (path, dir) => ({ isFile: !dir, isDirectory: dir ? 1 : 0, name: 'n', fullPath: path, nativeURL: path });
        const listed = exchange(page, 'File', 'readEntries', ['file:///d/fs/persistent'], 1,
            json([entry('file:///d/fs/persistent/a', 1), entry('file:///d/fs/persistentOld/b', 0), entry('file:///d/www', 1)]));
        assert.deepStrictEqual(copy(listed.got.success[0]).map(e => [e.isDirectory, e.filesystemName]),
            [[true, 'persistent'], [false, undefined], [true, undefined]]);
        // Paths from the root in a file system, URLs elsewhere; every URL escaped.
        const named = exchange(page, 'File', 'readEntries', ['file:///d/fs/persistent'], 1,
            json([entry('file:///d/fs/persistent/my notes/a%23b', 0), entry('file:///d/www/x y', 0)]));
        assert.deepStrictEqual(copy(named.got.success[0]).map(e => [e.fullPath, e.nativeURL]),
            [['/my notes/a#b', 'file:///d/fs/persistent/my%20notes/a%23b'],
                ['file:///d/www/x y', 'file:///d/www/x%20y']]);

        const metadata = exchange(page, 'File', 'getFileMetadata', ['file:///d/x'], 1,
            json({ name: 'x', type: 'application/octetstream', lastModifiedDate: 'new Date(1483228800000)', size: 3 }));
        assert.deepStrictEqual(copy(metadata.got.success[0]),
            { name: 'x', type: 'application/octet-stream', lastModifiedDate: 1483228800000, size: 3 });

        const bytes = exchange(page, 'File', 'readAsArrayBuffer', ['file:///d/x', 0, 3], 1, string('AAH/'));
        assert.deepStrictEqual(Array.from(new page.window.Uint8Array(bytes.got.success[0])), [0, 1, 255]);
        const text = exchange(page, 'File', 'readAsArrayBuffer', ['file:///d/x', 'UTF-8'], 1, string('AAH/'));
        assert.deepStrictEqual(text.got.success, ['AAH/']);
    } finally {
        page.close();
    }
});

test('SQLite: close and background batches run as the host\'s batch, failures with their SQLError codes, infinities typed; echo is answered here', async () => {
    const page = await openPage({});
    try {
        const batch = { dbargs: { dbname: 'a.db' }, executes: [{ sql: 'SELECT 1', params: [] }] };
        const background = exchange(page, 'SQLitePlugin', 'backgroundExecuteSqlBatch', [batch], 1,
            json([{ qid: '0', type: 'success', result: {} }]));
        assert.deepStrictEqual(background.sent, [['SQLitePlugin', 'executeSqlBatch', [batch]]]);
        assert.deepStrictEqual(copy(background.got.success), [[{ qid: '0', type: 'success', result: {} }]]);

        const failures = [
            { message: 'near "SELEKT": syntax error', sqliteCode: 1, code: 5 },
            { message: 'UNIQUE constraint failed: t.v', sqliteCode: 19, code: 6 },
            { message: 'database or disk is full', sqliteCode: 13, code: 4 },
            { message: 'database is locked', sqliteCode: 5, code: 0 },
            { message: 'no code', code: 0 }
        ];
        const failed = exchange(page, 'SQLitePlugin', 'backgroundExecuteSqlBatch', [batch], 1,
            json([{ qid: '0', type: 'success', result: { rowsAffected: 1 } }].concat(failures.map(f => {
                const result = copy(f);
                delete result.code;
                return { qid: '0', type: 'error', result };
            }))));
        assert.deepStrictEqual(copy(failed.got.success), [[{ qid: '0', type: 'success', result: { rowsAffected: 1 } }]
            .concat(failures.map(result => ({ qid: '0', type: 'error', result })))]);

        // Infinities cross as the host's typed reals; a write that changed no row has no insertId.
        const values = [Infinity, -Infinity, NaN, 1.5, 'Infinity', null];
        const written = exchange(page, 'SQLitePlugin', 'backgroundExecuteSqlBatch',
            [{ dbargs: { dbname: 'a.db' }, executes: [{ sql: 'INSERT', params: values }, { sql: 'INSERT', params: [] }] }], 1,
            json([{ qid: '0', type: 'success', result: { insertId: 2, rowsAffected: 1 } },
                { qid: '0', type: 'success', result: { insertId: 2, rowsAffected: 0 } }]));
        assert.deepStrictEqual(written.sent[0][2][0].executes, [
            { sql: 'INSERT', params: [{ real: 'Infinity' }, { real: '-Infinity' }, null, 1.5, 'Infinity', null] },
            { sql: 'INSERT', params: [] }]);
        assert.deepStrictEqual(copy(written.got.success), [[
            { qid: '0', type: 'success', result: { insertId: 2, rowsAffected: 1 } },
            { qid: '0', type: 'success', result: { rowsAffected: 0 } }]]);

        const close = exchange(page, 'SQLitePlugin', 'close', [{ path: 'a.db' }], 1,
            json([{ qid: '0', type: 'error', result: { message: 'no transaction' } }]));
        assert.deepStrictEqual(close.sent, [['SQLitePlugin', 'executeSqlBatch',
            [{ dbargs: { dbname: 'a.db' }, executes: [{ sql: 'ROLLBACK', params: [] }] }]]]);
        assert.deepStrictEqual(close.got, { success: [undefined], fail: [] });
        const notOpen = exchange(page, 'SQLitePlugin', 'close', [{ path: 'b.db' }], 9, string('Database b.db is not open'));
        assert.deepStrictEqual(notOpen.got.fail, ['Database b.db is not open']);

        const before = page.calls.length;
        const echoed = [];
        page.window.cordova.exec(v => echoed.push(v), null, 'SQLitePlugin', 'echoStringValue', [{ value: 'test-string' }]);
        await page.tick();
        assert.deepStrictEqual([echoed, page.calls.length], [['test-string'], before]);
    } finally {
        page.close();
    }
});

test('File calls: cdvfile URLs name the file under the root, once the host told its roots', async () => {
    const page = await openPage({});
    try {
        const got = [];
        page.window.cordova.exec(e => got.push(copy(e)), e => got.push(e), 'File', 'resolveLocalFileSystemURI',
            ['cdvfile://localhost/persistent/notes/a%20b.txt']);
        const [roots] = page.calls.slice(-1);
        assert.deepStrictEqual([roots.action, roots.argsJson], ['requestAllFileSystems', '[]']);
        const root = u => ({ isFile: false, isDirectory: 1, name: '/', fullPath: u, nativeURL: u });
        page.run(statement(roots.callbackId, 1, json([root('file:///d/fs/Temp'), root('file:///d/fs/persistent')]), false));
        const [resolve] = page.calls.slice(-1);
        assert.deepStrictEqual([resolve.action, JSON.parse(resolve.argsJson)],
            ['resolveLocalFileSystemURI', ['file:///d/fs/persistent/notes/a%20b.txt']]);

        // Known roots: straight on, in every URL argument.
        page.window.cordova.exec(null, null, 'File', 'copyTo',
            ['cdvfile://localhost/temporary/x', 'cdvfile://localhost/persistent', 'y']);
        assert.deepStrictEqual(JSON.parse(page.calls.slice(-1)[0].argsJson),
            ['file:///d/fs/Temp/x', 'file:///d/fs/persistent', 'y']);
    } finally {
        page.close();
    }
});

test('FileTransfer calls: a Basic header the plugin made from the URL goes back into the URL', async () => {
    const page = await openPage({});
    try {
        const basic = credentials => ({ Authorization: 'Basic ' + Buffer.from(credentials).toString('base64') });
        const cases = [
            ['http://h/x', basic('u:p%40'), 'http://u:p%40@h/x'],
            ['https://h:8443?q=1', basic('u:p'), 'https://u:p@h:8443?q=1'],
            ['HTTP://h', basic('u'), 'HTTP://u@h'],
            ['http://a:b@h/x', basic('u:p'), 'http://a:b@h/x'],
            ['http://h/x', { Authorization: 'Bearer t' }, 'http://h/x'],
            ['http://h/x', basic('u@v:p'), 'http://h/x'],
            ['http://h/x', basic('u:p/q'), 'http://h/x'],
            ['data:,x', basic('u:p'), 'data:,x'],
            ['http://h/x', null, 'http://h/x']
        ];
        for (const [url, headers, expected] of cases) {
            const download = exchange(page, 'FileTransfer', 'download', [url, 'file:///t', false, 1, headers], 1, json({}));
            assert.deepStrictEqual(download.sent[0][2][0], expected, url);
            const upload = exchange(page, 'FileTransfer', 'upload',
                ['file:///f', url, 'k', 'n', 'm', {}, false, true, headers, 2, 'POST'], 1, json({}));
            assert.deepStrictEqual(upload.sent[0][2][1], expected, url);
        }
    } finally {
        page.close();
    }
});

test('FileTransfer answers: the plugin\'s codes for 404 and 304, the URL as given, the server\'s answer as response', async () => {
    const page = await openPage({});
    try {
        const error = (status, code) => ({ code, source: 'http://u:p@h/x', target: 'file:///t', http_status: status, body: 'b' });
        const cases = [[404, 3, 1], [304, 3, 5], [500, 3, 3], [0, 2, 2], [0, 4, 4]];
        for (const [status, code, expected] of cases) {
            const { got } = exchange(page, 'FileTransfer', 'download', ['http://h/x', 'file:///t', false, 1, { Authorization: 'Basic dTpw' }],
                9, json(error(status, code)));
            assert.deepStrictEqual(copy(got.fail), [Object.assign(error(status, expected), { source: 'http://h/x' })], String(status));
        }
        const progress = { lengthComputable: true, loaded: 1, total: 2 };
        const sent = exchange(page, 'FileTransfer', 'upload', ['file:///f', 'http://h/up'], 1, json(progress));
        assert.deepStrictEqual(copy(sent.got.success), [progress]);
        const done = exchange(page, 'FileTransfer', 'upload', ['file:///f', 'http://h/up'], 1,
            json({ responseCode: 200, response: '1', body: 'stored', bytesSent: 5 }));
        assert.deepStrictEqual(copy(done.got.success), [{ responseCode: 200, response: 'stored', body: 'stored', bytesSent: 5 }]);
    } finally {
        page.close();
    }
});
