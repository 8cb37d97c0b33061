#include "tamsa/quote.h"

#include <nlohmann/json.hpp>

namespace tamsa {

std::string json_quoted(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tamsa
