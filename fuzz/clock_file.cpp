// The time clock file reader over any bytes under each kind of name: it refuses with its own
// error or gives between one and MAX_ROWS rows, none blank, every cell UTF-8 and trimmed, no
// row wider than a worksheet.
#include "core/text.hpp"
#include "files/timeclock_file.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the name the browser gave; the rest is the file.
    static constexpr const char* NAMES[] = {"times.csv",  "times.txt", "",           "times.dat",
                                            "TIMES.XLSX", "times.xls", "times.xlsm", "t.tsv"};
    if (size == 0)
        return 0;
    const char* name = NAMES[data[0] % (sizeof NAMES / sizeof *NAMES)];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        const auto rows = tw::timeclock::read_file(name, bytes);
        if (rows.empty() || rows.size() > std::size_t(tw::timeclock::MAX_ROWS))
            __builtin_trap();
        for (const auto& row : rows) {
            if (row.empty() || row.size() > tw::timeclock::MAX_ROW_CELLS)
                __builtin_trap();
            bool any = false;
            for (const auto& cell : row) {
                if (!tw::text::valid_utf8(cell) || tw::text::strip_spaces(cell) != cell)
                    __builtin_trap();
                any = any || !cell.empty();
            }
            if (!any)
                __builtin_trap();
        }
    } catch (const tw::timeclock::ImportError_&) {
    }
    return 0;
}
