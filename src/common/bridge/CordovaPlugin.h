#pragma once

#include <string>

#include <json/value.h>

class Application;
class CallbackContext;

// Base of every plugin: answers the named actions of one service.
class CordovaPlugin {
public:
    virtual ~CordovaPlugin() = default;

    // True when the action is one of the plugin's; its outcome goes through `callbackContext`.
    virtual bool execute(const std::string& action, const Json::Value& args,
                         CallbackContext& callbackContext) = 0;

    // Offered the argument text before it is parsed, for actions whose arguments are large: true
    // when the plugin has answered the call from the text itself. False leaves it to `execute`.
    virtual bool executeArgumentText(const std::string& /*action*/, const std::string& /*argsText*/,
                                     CallbackContext& /*callbackContext*/) {
        return false;
    }

    // Called once, right after creation and before the first `execute`.
    virtual void initialize(Application* app) { application = app; }

protected:
    Application* application = nullptr;
};
