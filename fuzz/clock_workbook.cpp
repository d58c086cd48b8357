// The time clock's reading of a workbook over any bytes: it refuses with its own error or gives
// rows that are never empty, never wider than the upload reader's columns, and always UTF-8.
#include "core/text.hpp"
#include "files/fileread.hpp"
#include "files/timeclock_file.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& row : tw::timeclock::read_file("clock.xlsx", bytes)) {
            if (row.empty() || row.size() > tw::fileread::MAX_COLS)
                __builtin_trap();
            for (const auto& cell : row)
                if (!tw::text::valid_utf8(cell))
                    __builtin_trap();
        }
    } catch (const tw::timeclock::ImportError_&) {
    }
    return 0;
}
