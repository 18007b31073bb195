#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace Helper {

// A std::error_code cannot carry words known only at run time (a library's message, a name).
// Helpers whose failures have such words also fill a trailing `std::string& detail` with the
// failure's whole text, for the page or the log. This writes its usual form: the code's message,
// then ": " and the words where there are any.
std::error_code errorWithDetail(std::error_code error, std::string& detail,
                                std::string_view words = {});

}  // namespace Helper
