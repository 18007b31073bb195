// Sends a plugin call to the host. The host answers later, always through
// cordova.callbackFromNative(callbackId, isSuccess, status, [message], keepCallback).
var cordova = require('cordova');
var utils = require('cordova/utils');
var base64 = require('cordova/base64');
var standard = require('cordova/plugin/cef/standard');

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

function send (call) {
    var bridge = window._cordovaNative;
    if (!bridge) {
        failLater(call.fail, 'Native bridge not available');
        return;
    }
    var argsJson;
    try {
        argsJson = encodeArgs(call.args);
    } catch (err) {
        failLater(call.fail, 'Cannot encode the arguments of ' + call.service + '.' + call.action + ': ' + err);
        return;
    }
    var callbackId = newCallbackId(call.service);
    if (call.success || call.fail) {
        cordova.callbacks[callbackId] = { success: call.success, fail: call.fail };
    }
    bridge.exec(String(call.service), String(call.action), callbackId, argsJson);
}

function exec (success, fail, service, action, args) {
    var call = standard.adapt({ service: service, action: action, args: args || [], success: success, fail: fail }, send);
    if (call) {
        send(call);
    }
}

module.exports = exec;
