#include "output/csv/history_csv.hpp"

#include "core/scan.hpp"
#include "output/csv/cells.hpp"

namespace tw::csv {

namespace {

// "-" then digits, then optionally "." and digits: nothing else.
bool plain_negative(std::string_view t) {
    if (t.size() < 2 || t.front() != '-')
        return false;
    t.remove_prefix(1);
    const auto dot = t.find('.');
    if (dot == std::string_view::npos)
        return scan::all_digits(t);
    return scan::all_digits(t.substr(0, dot)) && scan::all_digits(t.substr(dot + 1));
}

std::string record(const HistoryRecord& fields, bool guard) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += cells::csv_quoted(guard ? history_cell(fields[i]) : fields[i]);
    }
    return out + "\r\n";
}

} // namespace

std::string history_cell(std::string_view text) {
    // a plain negative amount stays as it is; anything else a spreadsheet would run is text
    if (plain_negative(text))
        return std::string(text);
    return cells::csv_text(text);
}

std::string history_header() {
    return record({"When", "Signed in", "Windows user", "Kind", "Employee", "What", "Field",
                   "Old value", "New value", "Note"},
                  false);
}

std::string history_record(const HistoryRecord& fields) {
    return record(fields, true);
}

} // namespace tw::csv
