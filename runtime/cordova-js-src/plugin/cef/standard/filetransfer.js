// cordova-plugin-file-transfer on the host's FileTransfer service: the plugin's error codes for
// the statuses it names, the server's answer as an upload's "response", credentials it moved
// from the URL into an Authorization header put back into the URL (the host sends them as Basic
// authentication), cdvfile:// URLs taken as the file:// URLs they name, and the downloaded entry
// in the file plugin's form.
var file = require('cordova/plugin/cef/standard/file');
var standard = require('cordova/plugin/cef/standard/call');

var HTTP_STATUS_CODES = {
    304: 5, // NOT_MODIFIED_ERR
    404: 1 // FILE_NOT_FOUND_ERR
};

// [URL, headers] positions of each action's arguments.
var URL_AND_HEADERS = { download: [0, 4], upload: [1, 8] };

function isProgress (message) {
    return message !== null && typeof message === 'object' && 'lengthComputable' in message;
}

function credentialsOf (headers) {
    var value = headers !== null && typeof headers === 'object' ? headers.Authorization : null;
    var match = typeof value === 'string' && /^Basic ([A-Za-z0-9+/=]+)$/.exec(value);
    if (!match) return null;
    try {
        var credentials = atob(match[1]);
        return /^[^@/?#]*$/.test(credentials) ? credentials : null;
    } catch (e) {
        return null;
    }
}

// The URL with the credentials back in it, where the plugin took them from.
function withCredentials (args, positions) {
    var credentials = credentialsOf(args[positions[1]]);
    var parts = typeof args[positions[0]] === 'string' && /^(https?:\/\/)([^@/?#]*)(.*)$/i.exec(args[positions[0]]);
    if (!credentials || !parts || parts[3].charAt(0) === '@') return args;
    var changed = args.slice();
    changed[positions[0]] = parts[1] + credentials + '@' + parts[2] + parts[3];
    return changed;
}

// The error names the URL as the page gave it, without the credentials put back.
function standardError (error, sentUrl, pageUrl) {
    if (error === null || typeof error !== 'object') return error;
    var changes = {};
    var code = error.code === 3 && HTTP_STATUS_CODES[error.http_status];
    if (code) changes.code = code;
    if (error.source === sentUrl) changes.source = pageUrl;
    if (error.target === sentUrl) changes.target = pageUrl;
    return standard.changed(error, changes);
}

var ANSWERS = {
    download: file.standardEntry,
    upload: function (result) {
        return result !== null && typeof result === 'object' && typeof result.body === 'string'
            ? standard.changed(result, { response: result.body })
            : result;
    }
};

module.exports = function (call) {
    var positions = URL_AND_HEADERS[call.action];
    if (!positions || !Array.isArray(call.args)) return call;
    var pageUrl = call.args[positions[0]];
    var args = withCredentials(call.args, positions);
    call = file.withoutCdvfile(standard.changed(call, { args: args }));
    if (!call) return null;
    var answer = ANSWERS[call.action];
    return standard.changed(call, {
        success: call.success && function (message) {
            call.success(isProgress(message) ? message : answer(message));
        },
        fail: call.fail && function (error) {
            call.fail(standardError(error, args[positions[0]], pageUrl));
        }
    });
};
