// The JSON reader for stored and received documents (byte-order mark, non-finite numbers and
// depth refused) and the writer that gives Python's text for what was read.
#include "core/stored_json.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tw::stored_json::json doc;
    try {
        doc = tw::stored_json::loads(text, 64);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    // A document that was read can always be written, and reads back as itself.
    tw::stored_json::DumpOptions indented;
    indented.indent = 1;
    indented.sort_keys = true;
    (void)tw::stored_json::dumps(doc, indented);
    if (tw::stored_json::loads(tw::stored_json::dumps(doc), 66) != doc)
        __builtin_trap();
    return 0;
}
