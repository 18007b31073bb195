// The host runs this when it had to leave results queued because one script would have grown
// too large. It has no call that hands out queued results, but every result it sends flushes
// its queue, so asking it something it answers at once (an undeclared service) brings the rest.
var cordova = require('cordova');

var POLL_SERVICE = 'CordovaPolling';

module.exports = {
    pollOnce: function () {
        var bridge = window._cordovaNative;
        if (bridge) {
            bridge.exec(POLL_SERVICE, 'pollOnce', POLL_SERVICE + cordova.callbackId++, '[]');
        }
    }
};
