/*
 * Lets a subclass's `finish` send the final result and turns a `std::exception` thrown there into
 * a logged error answer, since an exception that left the `noexcept` `end` would terminate the
 * program.
 */
#include "common/plugins/filetransfer/NetworkTransfer.h"

#include <exception>

LOG_DEFINE_CLASS_LOGGER(NetworkTransfer, "FileTransfer")

NetworkTransfer::NetworkTransfer(std::string action, std::shared_ptr<CallbackContext> context,
                                 std::unique_ptr<HttpSession> session)
    : action(std::move(action)), context(std::move(context)), http(std::move(session)) {}

void NetworkTransfer::end(CURLcode result) noexcept {
    try {
        finish(result);
    } catch (const std::exception& e) {
        LOG_FUNCTION();
        LOG_ERROR(logger()) << "FileTransfer " << action << " failed: " << e.what();
        context->error("Error in FileTransfer." + action + ": " + e.what());
    }
}
