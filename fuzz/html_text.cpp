// A downloaded web page's visible text, whatever the page holds: the reader always answers,
// with UTF-8 text in which no two blanks follow one another, in time in proportion to the page.
#include "core/text.hpp"
#include "taxes/sources/readers.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    const std::string text = tw::official_sources::html_text(page);
    if (!tw::text::valid_utf8(text) || text.find("  ") != std::string::npos)
        __builtin_trap();
    if (!tw::text::valid_utf8(tw::official_sources::decode_utf8(page)))
        __builtin_trap();
    (void)tw::official_sources::is_draft({text, page});
    return 0;
}
