/*
 * Answers the show and hide actions with success at once and does nothing further for them but
 * log; any other action returns false without an answer.
 */
#include "common/plugins/SplashScreen.h"

#include "common/CallbackContext.h"
#include "common/PluginCreator.h"

LOG_DEFINE_CLASS_LOGGER(SplashScreen, "SplashScreen")

static PluginCreatorImpl<SplashScreen> creator("SplashScreen");

bool SplashScreen::execute(const std::string& action, const Json::Value&,
                           CallbackContext& callbackContext) {
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "SplashScreen requesting action " << action;
    if (action != "show" && action != "hide") return false;
    callbackContext.success();
    return true;
}
