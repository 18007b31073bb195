/*
 * Answers "urlStartParam" with the launch argument and clears it. A second request, another action
 * or a start without an argument returns false and sends no answer.
 */
#include "common/plugins/launchmyapp/LaunchMyApp.h"

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginCreator.h"
#include "common/host/ProcessParameters.h"

LOG_DEFINE_CLASS_LOGGER(LaunchMyApp, "LaunchMyApp")

static PluginCreatorImpl<LaunchMyApp> creator("LaunchMyApp");

bool LaunchMyApp::execute(const std::string& action, const Json::Value&,
                          CallbackContext& callbackContext) {
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "LaunchMyApp requesting action " << action;
    auto& parameter = ProcessParameters::launchParameter;
    if (action != "urlStartParam" || !parameter || parameter->empty())
        return false;

    const std::string url = std::move(*parameter);
    // Moving the text out does not empty the holder; this marks the argument as handed over.
    parameter.reset();
    LOG_TRACE(logger()) << "LaunchMyApp open url: " << url;
    callbackContext.success(url);
    return true;
}
