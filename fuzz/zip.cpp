// The in-memory zip reader: archive directory, member sizes and member data with a ceiling.
#include "core/zip_memory.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        // The reader gets a view of the fuzzer's own buffer, with no copy made.
        tw::zip_memory::Reader zip(bytes);
        for (const auto& name : zip.names()) {
            (void)zip.has(name);
            (void)zip.size(name);
            // A ZipError from one member ends here, so the loop still reaches the names after it.
            try {
                // 1u << 20 is 1,048,576 bytes: a member of just that size passes, one byte more
                // traps.
                auto member = zip.read(name, 1u << 20);
                if (member && member->size() > (1u << 20))
                    __builtin_trap();
            } catch (const tw::zip_memory::ZipError&) {
            }
        }
    } catch (const tw::zip_memory::ZipError&) {
    }
    return 0;
}
