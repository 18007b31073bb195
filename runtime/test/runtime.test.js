'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { statement, batch, string, json, openPage } = require('./fakeHost');

// A page-side plugin the way cordova-plugin-* packages ship them.
const NOTES_PLUGIN = {
    'cordova_plugins.js': `cordova.define('cordova/plugin_list', function(require, exports, module) {
        module.exports = [{ id: 'demo-notes.Notes', file: 'plugins/demo-notes/www/notes.js',
                            pluginId: 'demo-notes', clobbers: ['window.notes'] }];
    });`,
    'plugins/demo-notes/www/notes.js': `cordova.define('demo-notes.Notes', function(require, exports, module) {
        var exec = require('cordova/exec');
        module.exports = {
            save: function (text, ok, fail) { exec(ok, fail, 'Notes', 'save', [text]); },
            watch: function (ok, fail) { exec(ok, fail, 'Notes', 'watch', []); }
        };
    });`
};

async function withPage (options, body) {
    const page = await openPage(options);
    try {
        await body(page);
    } finally {
        page.close();
    }
}

// Values made in the page's realm, copied so that deepStrictEqual compares them by content.
const copy = value => JSON.parse(JSON.stringify(value));

// Calls `fn` with fresh recorders for success and failure; returns the call and the records.
function recordedCall (page, fn) {
    const record = { success: [], fail: [] };
    fn(page.window, (...a) => record.success.push(copy(a)), (...a) => record.fail.push(copy(a)));
    return { call: page.calls[page.calls.length - 1], record };
}

test('runtime comes up: deviceready after the plugins loaded, host entry points present', async () => {
    await withPage({ files: NOTES_PLUGIN }, async page => {
        assert.ok(page.deviceReady, 'deviceready fired; console: ' + page.logs.join(' | '));
        const w = page.window;
        assert.strictEqual(typeof w.cordova.callbackFromNative, 'function');
        assert.strictEqual(typeof w.cordova.fireDocumentEvent, 'function');
        assert.strictEqual(typeof w.cordova.require('cordova/plugin/cef/polling').pollOnce, 'function');
        assert.strictEqual(w.cordova.platformId, 'cef');
        assert.strictEqual(typeof w.notes.save, 'function', 'clobbers from cordova_plugins.js applied');
        assert.strictEqual(w.cordova.exec, w.cordova.require('cordova/exec'));
    });
});

test('exec hands service, action, a safe callback id and the JSON arguments to the host', async () => {
    await withPage({ files: NOTES_PLUGIN }, async page => {
        const { call } = recordedCall(page, (w, ok, fail) => w.notes.save({ title: 'Well 7', depth: 12.5 }, ok, fail));
        assert.deepStrictEqual([call.service, call.action], ['Notes', 'save']);
        assert.deepStrictEqual(JSON.parse(call.argsJson), [{ title: 'Well 7', depth: 12.5 }]);

        const w = page.window;
        const ids = new Set();
        for (const service of ["O'Brien", 'back\\slash', 'line\nbreak', 'cr\rlf', 'quote"d', 'sep\u2028x', '']) {
            w.cordova.exec(() => {}, () => {}, service, 'act', []);
            const id = page.calls[page.calls.length - 1].callbackId;
            assert.match(id, /^[A-Za-z0-9_.$-]+$/, 'id for ' + JSON.stringify(service));
            ids.add(id);
        }
        assert.strictEqual(ids.size, 7, 'every call has its own id');
    });
});

test('exec sends binary arguments as Base64 and fails cleanly on arguments JSON cannot carry', async () => {
    await withPage({}, async page => {
        const w = page.window;
        w.cordova.exec(null, null, 'File', 'write', ['file:///x', new Uint8Array([0, 1, 2]).buffer, 0, true]);
        assert.deepStrictEqual(JSON.parse(page.calls[0].argsJson), ['file:///x', 'AAEC', 0, true]);

        const cyclic = {};
        cyclic.self = cyclic;
        const failures = [];
        w.cordova.exec(() => {}, m => failures.push(m), 'Notes', 'save', [cyclic]);
        await page.tick();
        assert.strictEqual(page.calls.length, 1, 'nothing sent');
        assert.match(failures[0], /^Cannot encode the arguments of Notes\.save/);
    });
});

test('single statements reach the right callback by status and forget it unless kept', async () => {
    const cases = [
        { status: 1, message: string('done'), success: [['done']], fail: [] },
        { status: 1, message: json({ rows: [1, 2] }), success: [[{ rows: [1, 2] }]], fail: [] },
        { status: 1, message: '42', success: [[42]], fail: [] },
        { status: 2, message: string('Class not found'), success: [], fail: [['Class not found']] },
        { status: 7, message: string('Invalid action'), success: [], fail: [['Invalid action']] },
        { status: 9, message: json({ code: 1 }), success: [], fail: [[{ code: 1 }]] },
        { status: 0, message: string(''), success: [], fail: [] }
    ];
    await withPage({ files: NOTES_PLUGIN }, async page => {
        for (const c of cases) {
            const { call, record } = recordedCall(page, (w, ok, fail) => w.notes.save('x', ok, fail));
            page.run(statement(call.callbackId, c.status, c.message, false));
            page.run(statement(call.callbackId, 1, string('late'), false));
            assert.deepStrictEqual(record, { success: c.success, fail: c.fail }, 'status ' + c.status);
            assert.ok(!(call.callbackId in page.window.cordova.callbacks), 'callback forgotten');
        }
    });
});

test('keep-callback results keep reaching the callback until one without it', async () => {
    await withPage({ files: NOTES_PLUGIN }, async page => {
        const { call, record } = recordedCall(page, (w, ok, fail) => w.notes.watch(ok, fail));
        page.run(statement(call.callbackId, 1, json({ loaded: 10 }), true));
        page.run(statement(call.callbackId, 1, json({ loaded: 20 }), true));
        page.run(statement(call.callbackId, 9, string('aborted'), false));
        page.run(statement(call.callbackId, 1, json({ loaded: 30 }), true));
        assert.deepStrictEqual(record, { success: [[{ loaded: 10 }], [{ loaded: 20 }]], fail: [['aborted']] });
    });
});

test('a batch delivers every result in order even when a callback throws', async () => {
    await withPage({ files: NOTES_PLUGIN }, async page => {
        const w = page.window;
        const order = [];
        const ids = [];
        for (const name of ['a', 'b', 'c']) {
            w.notes.save(name, m => {
                order.push(m);
                if (m === 'a') throw new Error('page bug');
            });
            ids.push(page.calls[page.calls.length - 1].callbackId);
        }
        const script = batch(ids.map((id, i) => statement(id, 1, string(['a', 'b', 'c'][i]), false)));
        assert.throws(() => page.run(script), /page bug/);
        assert.deepStrictEqual(order, ['a', 'b', 'c']);
    });
});

test('a cut batch makes the page ask the host once more for the queued rest', async () => {
    await withPage({ files: NOTES_PLUGIN }, async page => {
        const w = page.window;
        const got = [];
        w.notes.save('a', m => got.push(m));
        const first = page.calls[0].callbackId;
        w.notes.save('b', m => got.push(m));
        const second = page.calls[1].callbackId;

        page.run(batch([statement(first, 1, string('a'), false)], true));
        assert.deepStrictEqual(got, ['a']);
        await page.tick();
        const poll = page.calls[2];
        assert.deepStrictEqual([poll.service, poll.action, poll.argsJson], ['CordovaPolling', 'pollOnce', '[]']);
        assert.match(poll.callbackId, /^[A-Za-z0-9_.$-]+$/);

        // The host answers the poll (an undeclared service) together with what was left.
        page.run(batch([statement(second, 1, string('b'), false),
                        statement(poll.callbackId, 2, string('Class not found'), false)]));
        assert.deepStrictEqual(got, ['a', 'b']);
    });
});

test('document events from the host reach the page listeners', async () => {
    await withPage({}, async page => {
        const w = page.window;
        const seen = [];
        w.document.addEventListener('pause', () => seen.push('pause'));
        w.document.addEventListener('resume', () => seen.push('resume'));
        page.run("cordova.fireDocumentEvent('pause');");
        page.run("cordova.fireDocumentEvent('resume');");
        await page.tick();
        assert.deepStrictEqual(seen, ['pause', 'resume']);
    });
});

test('without the native bridge deviceready stays off and calls fail with a message', async () => {
    await withPage({ bridge: false, timeoutMs: 300 }, async page => {
        assert.strictEqual(page.deviceReady, false);
        const failures = [];
        page.window.cordova.require('cordova/exec')(() => {}, m => failures.push(m), 'Device', 'getDeviceInfo', []);
        await page.tick();
        assert.deepStrictEqual(failures, ['Native bridge not available']);
    });
});
