// The standard Cordova plugins' JavaScript (cordova-plugin-file, cordova-plugin-device,
// cordova-sqlite-storage, cordova-plugin-inappbrowser, cordova-plugin-file-transfer) expects
// answers in the shape their own native sides give. Calls made through cordova.exec are carried
// out with the host's actions and answered in that shape; the host itself answers
// _cordovaNative.exec exactly as it always has.
var adapters = {
    File: require('cordova/plugin/cef/standard/file'),
    FileTransfer: require('cordova/plugin/cef/standard/filetransfer'),
    InAppBrowser: require('cordova/plugin/cef/standard/inappbrowser'),
    SQLitePlugin: require('cordova/plugin/cef/standard/sqlite')
};

// The call to hand to the host ({service, action, args, success, fail}), or null when the
// call was answered here or is carried out in steps; `send` hands a call to the host as it is.
exports.adapt = function (call, send) {
    var adapter = adapters[call.service];
    return adapter ? adapter(call, send) : call;
};
