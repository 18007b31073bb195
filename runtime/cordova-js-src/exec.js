// Sends a plugin call to the host. The host answers later, always through
// cordova.callbackFromNative(callbackId, isSuccess, status, [message], keepCallback).
var cordova = require('cordova');
var utils = require('cordova/utils');
var base64 = require('cordova/base64');

// The host splices the id between apostrophes into a script, so the id keeps only characters
// that cannot end or escape that literal.
function newCallbackId (service) {
    return String(service).replace(/[^A-Za-z0-9_.$-]/g, '') + cordova.callbackId++;
}

// Binary data crosses the bridge as Base64 text, the form the host's plugins read.
function encodeArgs (args) {
    var encoded = [];
    for (var i = 0; i < args.length; i++) {
        encoded.push(utils.typeName(args[i]) === 'ArrayBuffer' ? base64.fromArrayBuffer(args[i]) : args[i]);
    }
    return JSON.stringify(encoded);
}

function failLater (fail, message) {
    if (typeof fail === 'function') {
        setTimeout(function () { fail(message); }, 0);
    }
}

function exec (success, fail, service, action, args) {
    var bridge = window._cordovaNative;
    if (!bridge) {
        failLater(fail, 'Native bridge not available');
        return;
    }
    var argsJson;
    try {
        argsJson = encodeArgs(args || []);
    } catch (err) {
        failLater(fail, 'Cannot encode the arguments of ' + service + '.' + action + ': ' + err);
        return;
    }
    var callbackId = newCallbackId(service);
    if (success || fail) {
        cordova.callbacks[callbackId] = { success: success, fail: fail };
    }
    bridge.exec(String(service), String(action), callbackId, argsJson);
}

module.exports = exec;
