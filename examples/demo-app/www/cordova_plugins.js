// This app talks to the host's services through cordova.exec directly (js/bridge.js), so it
// loads no plugin modules.
cordova.define('cordova/plugin_list', function (require, exports, module) {
    module.exports = [];
    module.exports.metadata = {};
});
