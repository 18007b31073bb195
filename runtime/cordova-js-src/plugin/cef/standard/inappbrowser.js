// cordova-plugin-inappbrowser on the host's InAppBrowser service: its script and style
// injections become the host's "executeScript" and "insertCSS", a script's value is handed over
// in an array, as the plugin's callbacks expect it.
var standard = require('cordova/plugin/cef/standard/call');

// A file is loaded by the page itself, from an element that names it.
function loading (tag, attribute, url) {
    return '(function (d) { var e = d.createElement(' + JSON.stringify(tag) + ');' +
        (tag === 'link' ? " e.rel = 'stylesheet';" : '') +
        ' e.' + attribute + ' = ' + JSON.stringify(String(url)) + ';' +
        ' (d.head || d.documentElement).appendChild(e); })(document)';
}

var INJECTIONS = {
    injectScriptCode: function (code) { return ['executeScript', code]; },
    injectScriptFile: function (url) { return ['executeScript', loading('script', 'src', url)]; },
    injectStyleCode: function (css) { return ['insertCSS', css]; },
    injectStyleFile: function (url) { return ['executeScript', loading('link', 'href', url)]; }
};

module.exports = function (call) {
    var injection = INJECTIONS[call.action];
    if (!injection || !Array.isArray(call.args)) return call;
    var host = injection(call.args[0]);
    return standard.changed(call, {
        action: host[0],
        args: [host[1]],
        success: call.success && function (value) { call.success([value]); }
    });
};
