/*
 * Wires the host together: it creates the plugin manager, reads the window sizes from config.xml,
 * passes plugin results to the message queue and reports pause and resume to the page as Cordova
 * document events.
 */
#include "common/Application.h"

#include <cstdlib>

#include "common/Client.h"
#include "common/Config.h"
#include "common/Paths.h"
#include "common/PluginManager.h"

LOG_DEFINE_CLASS_LOGGER(Application, "Application")

Application::Application(std::shared_ptr<Client> client, std::shared_ptr<Helper::Paths> paths)
    : client(std::move(client)),
      pluginManager(std::make_shared<PluginManager>(this)),
      queue(this),
      paths(std::move(paths)) {
    // Needs `this->`, because the parameter of the same name has been moved from. The plugin
    // manager already exists here, as Config takes it.
    config = std::make_shared<Config>(this->paths->getInstallDir() / "config.xml", pluginManager);
    config->getPreference("windowWidth", windowWidth);
    config->getPreference("windowHeight", windowHeight);
    config->getPreference("minWidth", minWidth);
    config->getPreference("minHeight", minHeight);
}

// Plugins go first: they may still send results while they are destroyed.
Application::~Application() { pluginManager.reset(); }

void Application::sendPluginResult(PluginResultPtr result, const std::string& callbackId) {
    queue.addPluginResult(std::move(result), callbackId);
}

void Application::onPause() {
    // Without a client the event is dropped.
    if (client) client->executeScript("cordova.fireDocumentEvent('pause');");
}

void Application::onResume() {
    if (client) client->executeScript("cordova.fireDocumentEvent('resume');");
}

void Application::showFatalError(const std::string&) { std::exit(1); }
