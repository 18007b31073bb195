/*
 * Answers "show" and "hide" with success and does nothing else; for other actions it returns false
 * and leaves the callback context untouched, so no answer is sent from here.
 */
#include "common/plugins/splashscreen/SplashScreen.h"

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginCreator.h"

LOG_DEFINE_CLASS_LOGGER(SplashScreen, "SplashScreen")

static PluginCreatorImpl<SplashScreen> creator("SplashScreen");

bool SplashScreen::execute(const std::string& action, const Json::Value&,
                           CallbackContext& callbackContext) {
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "SplashScreen requesting action " << action;
    if (action != "show" && action != "hide")
        return false;
    callbackContext.success();
    return true;
}
