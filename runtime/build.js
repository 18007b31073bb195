#!/usr/bin/env node
// Bundles cordova.js from the cordova-js package and our platform modules.
// Usage: node build.js <output file>
'use strict';

const fs = require('fs');
const path = require('path');

const output = process.argv[2];
if (!output) {
    console.error('usage: node build.js <output file>');
    process.exit(2);
}

let cordovaJs;
try {
    cordovaJs = require('cordova-js');
} catch (err) {
    console.error('cordova-js is not installed in ' + __dirname + ': run scripts/install-deps');
    process.exit(1);
}

const pkg = require('./package.json');

cordovaJs.build({
    platformName: 'cef',
    platformVersion: pkg.version,
    modulePath: path.join(__dirname, 'cordova-js-src')
}).then(bundle => {
    fs.mkdirSync(path.dirname(path.resolve(output)), { recursive: true });
    // Written next to the target and renamed, so a failed build never leaves half a file.
    const partial = output + '.partial';
    fs.writeFileSync(partial, bundle);
    fs.renameSync(partial, output);
}).catch(err => {
    console.error('building cordova.js failed: ' + (err && err.stack || err));
    process.exit(1);
});
