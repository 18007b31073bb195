// The desktop host binds window._cordovaNative into the page before any page script runs;
// the native side is ready as soon as that object is there.
module.exports = {
    id: 'cef',

    bootstrap: function () {
        var channel = require('cordova/channel');
        if (window._cordovaNative && typeof window._cordovaNative.exec === 'function') {
            channel.onNativeReady.fire();
        } else {
            console.log('cordova: no native bridge in this window; deviceready will not fire.');
        }
    }
};
