// What the adapters of the standard plugins do to a call.

// A copy of `call` with some of its members replaced.
exports.changed = function (call, changes) {
    var result = {};
    for (var key in call) result[key] = call[key];
    for (var change in changes) result[change] = changes[change];
    return result;
};

// Calls `callback` with `message` after the current script, as a host answer would come.
exports.answerLater = function (callback, message) {
    if (typeof callback === 'function') {
        setTimeout(function () { callback(message); }, 0);
    }
};
