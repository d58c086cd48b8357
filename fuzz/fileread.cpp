// The upload readers: the first byte picks how the rest arrives (a named file, a worksheet or
// OpenDocument content inside a fresh archive, a dBase table), and every refusal must be a
// FileReadError. Old Excel files are left out here: fileread_xls walks them.
#include "files/fileread.hpp"
#include "core/zip_memory.hpp"
#include "files/emp_import.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const char* names[] = {"staff.csv", "list", "emp.dat", "staff.ods", "t.dbf", "a.xyz"};
    using tw::zip_memory::Method;
    std::string file;
    std::string name;
    switch (data[0] % 4) {
    case 0:
        file = rest;
        name = names[(data[0] / 4) % 6];
        break;
    case 1:
        file = tw::zip_memory::write({{"xl/worksheets/sheet1.xml", std::string(rest)}},
                                     Method::stored);
        name = "staff.xlsx";
        break;
    case 2:
        file = tw::zip_memory::write({{"content.xml", std::string(rest)}}, Method::stored);
        name = "staff.ods";
        break;
    default:
        file = rest;
        name = "t.dbf";
        break;
    }
    if (file.rfind("\xD0\xCF\x11\xE0", 0) == 0)
        return 0;
    try {
        auto t = tw::fileread::read_table(name, file);
        for (const auto& row : t.rows)
            if (row.size() != t.header.size() || row.size() > tw::fileread::MAX_COLS)
                __builtin_trap();
        if (!t.rows.empty() && t.header.size() > 0) {
            const auto mapping = tw::emp_import::guess_mapping(t.header);
            (void)tw::emp_import::build_form(t.rows[0], mapping, 26.0, {});
        }
    } catch (const tw::fileread::FileReadError&) {
    }
    return 0;
}
