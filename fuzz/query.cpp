// The query-string and URL-encoded form reader, and the percent-decoding under it.
#include "web/request.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const tw::web::MultiDict fields = tw::web::parse_query(text);
    if (!fields.empty() && fields.getlist(fields.items().front().first).empty())
        __builtin_trap();
    (void)tw::web::url_unquote(text, false);
    (void)tw::web::url_quote(text);
    return 0;
}
