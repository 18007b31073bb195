// The standard Cordova plugins' JavaScript (cordova-plugin-file, cordova-plugin-device,
// cordova-sqlite-storage) expects answers in the shape their own native sides give. Calls made
// through cordova.exec are carried out with the host's actions and answered in that shape; the
// host itself answers _cordovaNative.exec exactly as it always has.
var adapters = {
    File: require('cordova/plugin/cef/standard/file'),
    SQLitePlugin: require('cordova/plugin/cef/standard/sqlite')
};

// The call to hand to the host ({service, action, args, success, fail}), or null when the
// call was answered here.
exports.adapt = function (call) {
    var adapter = adapters[call.service];
    return adapter ? adapter(call) : call;
};
