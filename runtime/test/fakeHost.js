// A page loaded in jsdom with the built cordova.js, a recording _cordovaNative and a host that
// answers with the statements the real host writes.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { JSDOM, VirtualConsole } = require('jsdom');

const CORDOVA_JS = process.env.PLEXARO_CORDOVA_JS;

// One delivery statement, as the host's queue encodes a result.
function statement (callbackId, status, encodedMessage, keepCallback) {
    const success = status === 0 || status === 1;
    return "cordova.callbackFromNative('" + callbackId + "'," + success + ',' + status + ',[' +
        encodedMessage + '],' + keepCallback + ');';
}

// Several statements in one script; `cut` adds the line the host writes when it had to leave
// results queued.
function batch (statements, cut) {
    let script = '';
    statements.forEach((s, i) => {
        const last = i === statements.length - 1;
        script += !cut && last ? s : 'try{' + s + '}finally{';
    });
    if (cut) {
        script += "window.setTimeout(function(){cordova.require('cordova/plugin/cef/polling').pollOnce();},0);";
    }
    return script + '}'.repeat(cut ? statements.length : statements.length - 1);
}

const string = text => JSON.stringify(text);
const json = value => JSON.stringify(value) + '\n';

// Writes a web app into a temporary folder: index.html, cordova.js and the given extra files.
function writeApp (files) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cordova-runtime-'));
    fs.copyFileSync(CORDOVA_JS, path.join(dir, 'cordova.js'));
    const all = Object.assign({
        'index.html': '<!DOCTYPE html><html><head><script src="cordova.js"></script></head><body></body></html>'
    }, files);
    for (const [name, text] of Object.entries(all)) {
        fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
        fs.writeFileSync(path.join(dir, name), text);
    }
    return dir;
}

// Loads the app; resolves once deviceready fired (or after `timeoutMs` without it).
async function openPage ({ files = {}, bridge = true, timeoutMs = 3000 } = {}) {
    const dir = writeApp(files);
    const calls = [];
    const logs = [];
    const virtualConsole = new VirtualConsole();
    virtualConsole.on('log', m => logs.push(String(m)));
    virtualConsole.on('jsdomError', e => logs.push('jsdomError: ' + e.message));
    let deviceReady = false;
    const dom = await JSDOM.fromFile(path.join(dir, 'index.html'), {
        runScripts: 'dangerously',
        resources: 'usable',
        virtualConsole,
        beforeParse (window) {
            if (bridge) {
                window._cordovaNative = Object.freeze({
                    exec (service, action, callbackId, argsJson) {
                        calls.push({ service, action, callbackId, argsJson });
                    }
                });
            }
            window.document.addEventListener('deviceready', () => { deviceReady = true; });
        }
    });
    const window = dom.window;
    const start = Date.now();
    while (!deviceReady && Date.now() - start < timeoutMs) {
        await new Promise(resolve => setTimeout(resolve, 10));
    }
    return {
        window,
        calls,
        logs,
        deviceReady,
        run: script => window.eval(script),
        tick: () => new Promise(resolve => window.setTimeout(resolve, 0)),
        close () {
            window.close();
            fs.rmSync(dir, { recursive: true, force: true });
        }
    };
}

module.exports = { statement, batch, string, json, openPage };
