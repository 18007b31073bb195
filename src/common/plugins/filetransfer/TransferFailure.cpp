/*
 * Builds the error object of a failed transfer or file operation and ends the call with it.
 */
#include "common/plugins/filetransfer/TransferFailure.h"

#include <json/value.h>

#include "common/bridge/CallbackContext.h"

void sendFailure(CallbackContext& callbackContext, const Ends& ends, const Failure& failure) {
    Json::Value error(Json::objectValue);
    error["code"] = failure.code;
    error["source"] = ends.source;
    error["target"] = ends.target;
    error["http_status"] = static_cast<Json::Int64>(failure.httpStatus);
    error["system_code"] = static_cast<Json::Int64>(failure.systemCode);
    // With status 0 the object has no "body" member at all, rather than an empty one.
    if (failure.httpStatus != 0)
        error["body"] = failure.body;
    callbackContext.error(error);
}
