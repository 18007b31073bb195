/*
 * Routes a page call to the plugin of its service and makes sure a failure is answered too.
 * Services are added first, then `init` creates the onload plugins, while the others are made by
 * the first call that names them. `exec` finds the plugin, offers it the raw argument text, and
 * parses the arguments only if the plugin declines. Failures before a plugin is at hand go
 * straight to the application, later ones through the call's CallbackContext.
 */
#include "common/bridge/PluginManager.h"

#include <exception>

#include "common/bridge/CallbackContext.h"
#include "common/host/Application.h"
#include "common/util/JsonText.h"

LOG_DEFINE_CLASS_LOGGER(PluginManager, "PluginManager")

std::shared_ptr<CordovaPlugin> PluginEntry::getPlugin() {
    // An entry creates its plugin at most once until it is released; after that the next request
    // makes a fresh one.
    if (!plugin && creator) {
        plugin = creator->create();
        plugin->initialize(application);
    }
    return plugin;
}

void PluginManager::addPlugin(const std::string& service, const std::string& className,
                              bool onload) {
    LOG_FUNCTION();
    PluginCreator* creator = PluginCreator::findCreator(service);
    if (!creator) {
        LOG_ERROR(logger()) << "Plugin '" << service << "' not registered with classname '"
                            << className << "'";
        return;
    }
    // `emplace` leaves an existing entry untouched, so the first addition of a service wins.
    if (!entries.emplace(service, std::make_shared<PluginEntry>(creator, onload, application))
             .second) {
        LOG_ERROR(logger()) << "Plugin '" << service << "' already added";
    }
}

void PluginManager::init() {
    if (firstInit) {
        firstInit = false;
    } else {
        // A separate pass, so every entry has let go of its old instance before the first new
        // onload plugin is created. The first `init` skips this and keeps plugins that were
        // already requested.
        for (auto& [service, entry] : entries)
            entry->releasePlugin();
    }
    for (auto& [service, entry] : entries) {
        if (entry->isOnload())
            entry->getPlugin();
    }
}

std::shared_ptr<CordovaPlugin> PluginManager::getPlugin(const std::string& service) {
    const auto found = entries.find(service);
    return found == entries.end() ? nullptr : found->second->getPlugin();
}

void PluginManager::sendStatus(int32_t status, const std::string& callbackId) {
    if (!application)
        return;
    application->sendPluginResult(
        std::make_shared<PluginResult>(static_cast<PluginResult::Status>(status)), callbackId);
}

void PluginManager::exec(const std::string& service, const std::string& action,
                         const std::string& callbackId, const std::string& rawArgs) {
    LOG_FUNCTION();
    // This reference keeps the plugin alive for the whole call, even if its entry releases it
    // meanwhile.
    std::shared_ptr<CordovaPlugin> plugin;
    try {
        plugin = getPlugin(service);
    } catch (const std::exception& e) {
        LOG_ERROR(logger()) << "exec() could not create plugin " << service << ": " << e.what();
        sendStatus(PluginResult::InstantiationError, callbackId);
        return;
    }
    if (!plugin) {
        LOG_ERROR(logger()) << "exec() call to unknown plugin: " << service;
        sendStatus(PluginResult::ClassNotFound, callbackId);
        return;
    }

    // Lives only as long as this call, so a plugin that answers later must keep the callback id
    // and not this reference.
    CallbackContext callbackContext(callbackId, application);
    // Stays true when the plugin throws or answers from the text, so neither case adds an "invalid
    // action" result.
    bool known = true;
    // A plugin fault answers its one call with an error instead of taking the host down.
    try {
        if (!plugin->executeArgumentText(action, rawArgs, callbackContext)) {
            Json::Value args;
            Helper::parseJson(rawArgs, args);
            known = plugin->execute(action, args, callbackContext);
        }
    } catch (const std::exception& e) {
        LOG_ERROR(logger()) << "exec() " << service << "." << action << " failed: " << e.what();
        // If the plugin sent its final result before it threw, the context drops this error and
        // the page keeps the first answer.
        callbackContext.error(std::string("Error in ") + service + "." + action + ": " + e.what());
    } catch (...) {
        LOG_ERROR(logger()) << "exec() " << service << "." << action << " failed";
        callbackContext.error(std::string("Error in ") + service + "." + action);
    }
    // Through the call's context, so that a plugin that answered and still said "unknown" does
    // not answer twice.
    if (!known)
        callbackContext.sendPluginResult(
            std::make_shared<PluginResult>(PluginResult::InvalidAction));
}
