// Field Survey: records observations in an encrypted local database.
(function () {
    'use strict';

    var DATABASE = 'fieldsurvey.db';
    var SCHEMA = 'CREATE TABLE IF NOT EXISTS observation (' +
        'id INTEGER PRIMARY KEY AUTOINCREMENT, recorded_at TEXT NOT NULL, site TEXT NOT NULL, ' +
        'species TEXT NOT NULL, count INTEGER NOT NULL, condition TEXT NOT NULL, notes TEXT NOT NULL)';

    var $ = function (id) { return document.getElementById(id); };
    var services = {};

    function showService (name, ok, text) {
        services[name] = ok;
        var list = $('services');
        var item = list.querySelector('[data-service="' + name + '"]');
        if (!item) {
            item = document.createElement('li');
            item.setAttribute('data-service', name);
            list.appendChild(item);
        }
        item.className = ok ? 'ok' : 'unavailable';
        item.textContent = name + ': ' + text;
    }

    function setStatus (text, kind) {
        var badge = $('runtime-status');
        badge.textContent = text;
        badge.className = 'badge ' + kind;
    }

    function log (level, text) {
        bridge.send('PlexaroLogger', level, [text], function (error) {
            showService('PlexaroLogger', false, error.message);
        });
    }

    // One batch of statements on the open database; resolves with the per-statement results.
    function sql (statements) {
        return bridge.call('SQLitePlugin', 'executeSqlBatch', [{
            dbargs: { dbname: DATABASE },
            executes: statements.map(function (s, i) { return { sql: s[0], params: s[1] || [], qid: i }; })
        }]).then(function (results) {
            results.forEach(function (r) {
                if (r.type !== 'success') throw new Error('Database: ' + r.result.message);
            });
            return results.map(function (r) { return r.result; });
        });
    }

    function openDatabase () {
        return bridge.call('SQLitePlugin', 'open', [{ name: DATABASE }])
            .then(function () { return sql([[SCHEMA]]); })
            .then(function () {
                showService('SQLitePlugin', true, 'encrypted database ' + DATABASE + ' open');
                $('save-button').disabled = false;
                $('refresh-button').disabled = false;
                return listEntries();
            }, function (error) {
                showService('SQLitePlugin', false, error.message);
                $('entries-message').textContent = 'Observations cannot be stored: ' + error.message;
            });
    }

    function cell (row, text) {
        var td = document.createElement('td');
        td.textContent = text;
        row.appendChild(td);
    }

    function listEntries () {
        return sql([['SELECT recorded_at, site, species, count, condition, notes FROM observation ORDER BY id DESC']])
            .then(function (results) {
                var rows = results[0].rows || [];
                var body = $('entries').querySelector('tbody');
                body.textContent = '';
                rows.forEach(function (r) {
                    var tr = document.createElement('tr');
                    [r.recorded_at, r.site, r.species, r.count, r.condition, r.notes].forEach(function (v) { cell(tr, v); });
                    body.appendChild(tr);
                });
                $('entries').hidden = rows.length === 0;
                $('entries-message').textContent = rows.length === 0
                    ? 'No observations yet.' : rows.length + (rows.length === 1 ? ' observation' : ' observations');
            })
            .catch(function (error) { $('entries-message').textContent = error.message; });
    }

    function saveEntry (event) {
        event.preventDefault();
        var form = event.target;
        var entry = [new Date().toISOString().slice(0, 16).replace('T', ' '), form.site.value.trim(),
            form.species.value.trim(), parseInt(form.count.value, 10), form.condition.value, form.notes.value.trim()];
        $('save-button').disabled = true;
        sql([['INSERT INTO observation (recorded_at, site, species, count, condition, notes) VALUES (?, ?, ?, ?, ?, ?)', entry]])
            .then(function () {
                log('info', 'Observation saved: ' + entry[2] + ' x' + entry[3] + ' at ' + entry[1]);
                $('form-message').textContent = 'Saved.';
                form.species.value = '';
                form.count.value = '1';
                form.notes.value = '';
                return listEntries();
            })
            .catch(function (error) {
                $('form-message').textContent = error.message;
                log('error', 'Saving an observation failed: ' + error.message);
            })
            .then(function () { $('save-button').disabled = false; });
    }

    function showDevice () {
        var list = $('device-info');
        function add (term, value) {
            var dt = document.createElement('dt');
            dt.textContent = term;
            var dd = document.createElement('dd');
            dd.textContent = value;
            list.appendChild(dt);
            list.appendChild(dd);
        }
        return bridge.call('Device', 'getDeviceInfo', []).then(function (info) {
            list.textContent = '';
            add('Platform', info.platform);
            add('Version', info.version || '–');
            var model = {};
            try { model = JSON.parse(info.model); } catch (e) { add('Model', info.model); }
            Object.keys(model).forEach(function (key) { add(key, String(model[key])); });
            showService('Device', true, 'device information read');
        }, function (error) {
            list.textContent = '';
            add('Status', error.message);
            showService('Device', false, error.message);
        });
    }

    function showLaunchUrl () {
        window.handleOpenURL = function (url) {
            log('info', 'Opened with ' + url);
            $('form-message').textContent = 'Opened with ' + url;
        };
        return bridge.call('LaunchMyApp', 'urlStartParam', []).then(function (url) {
            showService('LaunchMyApp', true, 'started with a link');
            window.handleOpenURL(url);
        }, function (error) {
            // The service answers "no such action" once it has no link to hand out.
            var available = error.reason === 'no-action';
            showService('LaunchMyApp', available, available ? 'started without a link' : error.message);
        });
    }

    function showVersion () {
        var request = new XMLHttpRequest();
        request.onload = function () { $('app-version').textContent = request.responseText.split('\n')[0]; };
        request.open('GET', 'version.txt');
        request.send();
    }

    function onDeviceReady () {
        setStatus('Ready', 'ready');
        document.body.setAttribute('data-deviceready', 'true');
        log('info', 'Field Survey started');
        bridge.send('SplashScreen', 'hide', [], function (error) {
            showService('SplashScreen', false, error.message);
        });
        Promise.all([openDatabase(), showDevice(), showLaunchUrl()]).then(function () {
            if (!('PlexaroLogger' in services)) showService('PlexaroLogger', true, 'writing the app log');
            document.body.setAttribute('data-checks-done', 'true');
        });
    }

    document.addEventListener('deviceready', onDeviceReady, false);
    document.addEventListener('DOMContentLoaded', function () {
        showVersion();
        $('entry-form').addEventListener('submit', saveEntry);
        $('refresh-button').addEventListener('click', listEntries);
        setTimeout(function () {
            if (document.body.getAttribute('data-deviceready') !== 'true') {
                setStatus(window._cordovaNative ? 'Runtime did not start' : 'Not running in the desktop program', 'failed');
            }
        }, 5000);
    });
})();
