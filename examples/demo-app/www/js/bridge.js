// Calls of the host's services as promises, with failures a user can read.
(function () {
    'use strict';

    var ANSWER_TIMEOUT_MS = 10000;

    function explain (service, action, message) {
        if (message === 'Class not found') {
            return 'The ' + service + ' service is not available in this version of the program.';
        }
        if (message === 'Invalid action') {
            return 'The ' + service + ' service cannot do "' + action + '" in this version of the program.';
        }
        if (message && typeof message === 'object') {
            message = message.message || JSON.stringify(message);
        }
        return service + ' failed: ' + message;
    }

    var REASONS = { 'Class not found': 'no-service', 'Invalid action': 'no-action' };

    // Resolves with the service's answer; rejects with an Error whose `reason` is "no-service"
    // (the host has no such service), "no-action" (it cannot do that action) or "failed".
    function call (service, action, args) {
        return new Promise(function (resolve, reject) {
            if (!window.cordova || !window._cordovaNative) {
                var error = new Error('Not running inside the desktop program: ' + service + ' cannot be used.');
                error.reason = 'no-service';
                reject(error);
                return;
            }
            var timer = setTimeout(function () {
                reject(new Error(service + ' did not answer "' + action + '".'));
            }, ANSWER_TIMEOUT_MS);
            cordova.exec(function (result) {
                clearTimeout(timer);
                resolve(result);
            }, function (message) {
                clearTimeout(timer);
                var error = new Error(explain(service, action, message));
                error.reason = REASONS[message] || 'failed';
                reject(error);
            }, service, action, args || []);
        });
    }

    // For services that answer only when something went wrong (the logger).
    function send (service, action, args, onFailure) {
        if (!window.cordova || !window._cordovaNative) return;
        cordova.exec(null, function (message) {
            onFailure(new Error(explain(service, action, message)));
        }, service, action, args || []);
    }

    window.bridge = { call: call, send: send };
})();
