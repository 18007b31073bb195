// cordova-plugin-file on the host's File service: numeric FileError codes, boolean
// "isDirectory", the file system an entry lies in, metadata times as numbers, the bytes of
// "readAsArrayBuffer" as an ArrayBuffer, and cdvfile:// URLs taken as the file:// URLs they name.
var base64 = require('cordova/base64');
var standard = require('cordova/plugin/cef/standard/call');

var ERROR_CODES = {
    'FileError.NOT_FOUND_ERR': 1,
    'FileError.SECURITY_ERR': 2,
    'FileError.ABORT_ERR': 3,
    'FileError.NOT_READABLE_ERR': 4,
    'FileError.ENCODING_ERR': 5,
    'FileError.NO_MODIFICATION_ALLOWED_ERR': 6,
    'FileError.INVALID_STATE_ERR': 7,
    'FileError.SYNTAX_ERR': 8,
    'FileError.INVALID_MODIFICATION_ERR': 9,
    'FileError.QUOTA_EXCEEDED_ERR': 10,
    'FileError.TYPE_MISMATCH_ERR': 11,
    'FileError.PATH_EXISTS_ERR': 12
};

// The host names no file system in its entries: the roots' URLs, learnt from its answers, tell.
var rootNames = {};

function learnRoot (name, root) {
    if (root && typeof root.nativeURL === 'string') {
        rootNames[root.nativeURL.replace(/\/$/, '')] = name;
    }
}

function fileSystemOf (url) {
    for (var root in rootNames) {
        if (url === root || url.indexOf(root + '/') === 0) return rootNames[root];
    }
    return undefined;
}

// The standard plugin's own URLs, cdvfile://localhost/<file system>/<path>, name the file that
// the root's file:// URL and the path name.
var CDVFILE_URL = /^cdvfile:\/\/localhost\/(persistent|temporary)(\/.*)?$/;

function rootUrlOf (name) {
    for (var root in rootNames) {
        if (rootNames[root] === name) return root;
    }
    return undefined;
}

function namesCdvfile (args) {
    return Array.isArray(args) && args.some(function (arg) { return typeof arg === 'string' && CDVFILE_URL.test(arg); });
}

// The arguments with file:// URLs in place of cdvfile ones; null while a root is not known.
function withFileUrls (args) {
    var known = true;
    var mapped = args.map(function (arg) {
        var match = typeof arg === 'string' && CDVFILE_URL.exec(arg);
        if (!match) return arg;
        var root = rootUrlOf(match[1]);
        known = known && root !== undefined;
        return root + (match[2] || '');
    });
    return known ? mapped : null;
}

function isObject (value) {
    return value !== null && typeof value === 'object';
}

function standardEntry (entry) {
    if (!isObject(entry)) return entry;
    var changes = { isDirectory: !!entry.isDirectory };
    var fileSystem = fileSystemOf(String(entry.nativeURL));
    if (fileSystem) changes.filesystemName = fileSystem;
    return standard.changed(entry, changes);
}

function standardEntries (entries) {
    return Array.isArray(entries) ? entries.map(standardEntry) : entries;
}

function standardMetadata (metadata) {
    if (!isObject(metadata)) return metadata;
    var changes = {};
    var stamp = /^new Date\((-?\d+)\)$/.exec(metadata.lastModifiedDate);
    if (stamp) changes.lastModifiedDate = Number(stamp[1]);
    if (metadata.type === 'application/octetstream') changes.type = 'application/octet-stream';
    return standard.changed(metadata, changes);
}

var ANSWERS = {
    requestFileSystem: function (fileSystem) {
        if (!isObject(fileSystem)) return fileSystem;
        learnRoot(fileSystem.name, fileSystem.root);
        return standard.changed(fileSystem, { root: standardEntry(fileSystem.root) });
    },
    // The host answers the temporary root first, then the persistent one.
    requestAllFileSystems: function (roots) {
        if (!Array.isArray(roots)) return roots;
        learnRoot('temporary', roots[0]);
        learnRoot('persistent', roots[1]);
        return standardEntries(roots);
    },
    resolveLocalFileSystemURI: standardEntry,
    getFile: standardEntry,
    getDirectory: standardEntry,
    getParent: standardEntry,
    moveTo: standardEntry,
    copyTo: standardEntry,
    readEntries: standardEntries,
    getFileMetadata: standardMetadata,
    // With an encoding the host answers text; with numbers, the bytes as Base64.
    readAsArrayBuffer: function (answer, args) {
        return typeof args[1] === 'string' || typeof answer !== 'string' ? answer : base64.toArrayBuffer(answer);
    }
};

function standardError (message) {
    return Object.prototype.hasOwnProperty.call(ERROR_CODES, message) ? ERROR_CODES[message] : message;
}

// Asks the host for its roots first, then makes the call with file:// URLs.
function callOnceRootsAreKnown (call) {
    var exec = require('cordova/exec');
    exec(function () {
        var args = withFileUrls(call.args);
        if (args) {
            exec(call.success, call.fail, call.service, call.action, args);
        } else if (call.fail) {
            call.fail(ERROR_CODES['FileError.NOT_FOUND_ERR']);
        }
    }, call.fail, 'File', 'requestAllFileSystems', []);
}

module.exports = function (call) {
    if (namesCdvfile(call.args)) {
        var args = withFileUrls(call.args);
        if (!args) {
            callOnceRootsAreKnown(call);
            return null;
        }
        call = standard.changed(call, { args: args });
    }
    var answer = ANSWERS[call.action];
    return standard.changed(call, {
        success: call.success && function (message) {
            call.success(answer ? answer(message, call.args) : message);
        },
        fail: call.fail && function (message) {
            call.fail(standardError(message));
        }
    });
};
