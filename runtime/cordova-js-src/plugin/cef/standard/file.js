// cordova-plugin-file on the host's File service: numeric FileError codes, boolean
// "isDirectory", the file system an entry lies in, paths from that file system's root and
// escaped URLs, metadata times as numbers, the bytes of "readAsArrayBuffer" as an ArrayBuffer,
// cdvfile:// URLs taken as the file:// URLs they name, and the standard answers where the
// plugin's native sides differ from the host (type checks, "remove" of a full folder, ".." at a
// root, a write that ends the file).
var cordova = require('cordova');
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

// The path a file:// URL names, its escapes undone; null for anything else.
function pathOf (url) {
    var match = typeof url === 'string' && /^file:\/\/(\/.*)$/.exec(url);
    if (!match) return null;
    try {
        return decodeURIComponent(match[1]);
    } catch (e) {
        return null;
    }
}

// The file:// URL of a path, every name escaped as the standard plugin's URLs are.
function urlOf (path) {
    return 'file://' + path.split('/').map(encodeURIComponent).join('/');
}

// The host names no file system in its entries: the roots' paths, learnt from its answers, tell.
var rootPaths = {};

function learnRoot (name, root) {
    var path = root && pathOf(root.nativeURL);
    if (path !== null && path !== undefined) {
        rootPaths[name] = path.replace(/\/$/, '');
    }
}

function fileSystemOf (path) {
    for (var name in rootPaths) {
        var root = rootPaths[name];
        if (path === root || path.indexOf(root + '/') === 0) return name;
    }
    return undefined;
}

// The standard plugin's own URLs, cdvfile://localhost/<file system>/<path>, name the file that
// the root's file:// URL and the path name.
var CDVFILE_URL = /^cdvfile:\/\/localhost\/(persistent|temporary)(\/.*)?$/;

function namesCdvfile (args) {
    return Array.isArray(args) && args.some(function (arg) { return typeof arg === 'string' && CDVFILE_URL.test(arg); });
}

// The arguments with file:// URLs in place of cdvfile ones; null while a root is not known.
function withFileUrls (args) {
    var known = true;
    var mapped = args.map(function (arg) {
        var match = typeof arg === 'string' && CDVFILE_URL.exec(arg);
        if (!match) return arg;
        var root = rootPaths[match[1]];
        known = known && root !== undefined;
        return known ? urlOf(root) + (match[2] || '') : arg;
    });
    return known ? mapped : null;
}

// An entry's path from the root of its file system makes its internal URL, as on the platforms
// the plugin has native sides for; the plugin's FileSystem would hand the bare path to the host.
// An entry that lies elsewhere than its file system says (one reached from the data folder) is
// named by its own URL.
var internalUrlsInstalled = false;

function liesIn (url, fileSystem) {
    var path = pathOf(url);
    return path !== null && fileSystemOf(path) === fileSystem;
}

function installInternalUrls () {
    var id = 'cordova-plugin-file.FileSystem';
    var modules = cordova.define && cordova.define.moduleMap;
    if (internalUrlsInstalled || !modules || !modules[id]) return;
    internalUrlsInstalled = true;
    var FileSystem = cordova.require(id);
    var format = FileSystem.prototype.__format__;
    FileSystem.prototype.__format__ = function (fullPath, nativeUrl) {
        var ownPath = rootPaths[this.name] !== undefined && /^\//.test(fullPath);
        if (ownPath && (!nativeUrl || liesIn(nativeUrl, this.name))) {
            return 'cdvfile://localhost/' + this.name + FileSystem.encodeURIPath(fullPath);
        }
        return ownPath ? nativeUrl : format.call(this, fullPath, nativeUrl);
    };
}

function isObject (value) {
    return value !== null && typeof value === 'object';
}

function standardEntry (entry) {
    if (!isObject(entry)) return entry;
    var changes = { isDirectory: !!entry.isDirectory };
    var path = pathOf(entry.nativeURL);
    if (path !== null) {
        changes.nativeURL = urlOf(path);
        var fileSystem = fileSystemOf(path);
        if (fileSystem) {
            changes.filesystemName = fileSystem;
            changes.fullPath = path.slice(rootPaths[fileSystem].length) || '/';
        }
    }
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

// A URL to resolve names its file: its query is not part of the path, and "localhost" is this
// machine.
function withoutQuery (url) {
    return typeof url === 'string' ? url.replace(/\?.*$/, '').replace(/^file:\/\/localhost\//i, 'file:///') : url;
}

// Climbing above a file system's root stays at the root: the directory and the path become the
// root and the path from it.
function clampedAtRoot (args) {
    var directory = pathOf(args[0]);
    var path = args[1];
    var fileSystem = directory !== null && fileSystemOf(directory);
    if (!fileSystem || typeof path !== 'string' || !/(^|\/)\.\.(\/|$)/.test(path)) return args;
    var names = [];
    directory.slice(rootPaths[fileSystem].length).split('/').concat(path.split('/')).forEach(function (name) {
        if (name === '..') {
            names.pop();
        } else if (name && name !== '.') {
            names.push(name);
        }
    });
    return [urlOf(rootPaths[fileSystem]), names.join('/')].concat(args.slice(2));
}

function ignore () {}

// A call to the host of this service, answered as the host answers.
function hostCall (action, args, success, fail) {
    return { service: 'File', action: action, args: args, success: success, fail: fail };
}

// Calls the standard plugin answers in more than one step; each gets the call, answered in the
// standard form, and hands it to the host itself.
var STEPS = {
    // "getFile" of a folder, or "getDirectory" of a file, is a type mismatch.
    getFile: checkingType(false),
    getDirectory: checkingType(true),
    // A folder that still holds entries is kept; "removeRecursively" deletes it all.
    remove: function (call, send) {
        send(hostCall('readEntries', [call.args[0]], function (entries) {
            if (Array.isArray(entries) && entries.length > 0) {
                (call.fail || ignore)('FileError.INVALID_MODIFICATION_ERR');
            } else {
                send(call);
            }
        }, function () { send(call); }));
    },
    // The file ends where the written bytes end.
    write: function (call, send) {
        var url = call.args[0];
        var position = call.args[2];
        send(standard.changed(call, {
            success: function (written) {
                if (typeof position !== 'number' || typeof written !== 'number') {
                    (call.success || ignore)(written);
                    return;
                }
                send(hostCall('truncate', [url, position + written], function () {
                    (call.success || ignore)(written);
                }, call.fail));
            }
        }));
    }
};

function checkingType (directory) {
    return function (call, send) {
        send(standard.changed(call, {
            success: function (entry) {
                var found = function (real) {
                    if (isObject(real) && !!real.isDirectory !== directory) {
                        (call.fail || ignore)('FileError.TYPE_MISMATCH_ERR');
                    } else {
                        (call.success || ignore)(entry);
                    }
                };
                send(hostCall('resolveLocalFileSystemURI', [isObject(entry) ? entry.nativeURL : null],
                    found, function () { found(null); }));
            }
        }));
    };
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

// The call with file:// URLs in place of cdvfile ones; null when it is made once the roots are
// known.
function withoutCdvfile (call) {
    if (!namesCdvfile(call.args)) return call;
    var args = withFileUrls(call.args);
    if (args) return standard.changed(call, { args: args });
    callOnceRootsAreKnown(call);
    return null;
}

module.exports = function (call, send) {
    installInternalUrls();
    if (call.action === 'resolveLocalFileSystemURI' && Array.isArray(call.args)) {
        call = standard.changed(call, { args: [withoutQuery(call.args[0])].concat(call.args.slice(1)) });
    }
    call = withoutCdvfile(call);
    if (!call) return null;
    if ((call.action === 'getFile' || call.action === 'getDirectory') && Array.isArray(call.args)) {
        call = standard.changed(call, { args: clampedAtRoot(call.args) });
    }
    var answer = ANSWERS[call.action];
    var standardCall = standard.changed(call, {
        success: call.success && function (message) {
            call.success(answer ? answer(message, call.args) : message);
        },
        fail: call.fail && function (message) {
            call.fail(standardError(message));
        }
    });
    var steps = STEPS[call.action];
    if (!steps || !Array.isArray(call.args)) return standardCall;
    steps(standardCall, send);
    return null;
};

// For the services that take the file plugin's URLs and answer its entries.
module.exports.withoutCdvfile = withoutCdvfile;
module.exports.standardEntry = standardEntry;
