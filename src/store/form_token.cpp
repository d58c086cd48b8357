#include "store/form_token.hpp"

#include <algorithm>

#include "store/crypto.hpp"

namespace tw::form_token {

std::string make() {
    return crypto::hex(crypto::random_bytes(16));
}

std::optional<std::string> read(std::string_view posted) {
    if (posted.size() != 32 || !std::all_of(posted.begin(), posted.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        return std::nullopt;
    return std::string(posted);
}

} // namespace tw::form_token
