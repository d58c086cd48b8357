/*
 * Builds the journal CSV as one string, passing text through csv_cell and amounts through
 * amount_cell; entry fields repeat on each row, so an entry without lines leaves no row.
 */
#include "output/accountant/journal_csv.hpp"

#include <fmt/format.h>

#include "output/csv/cells.hpp"

namespace tw::accountant {

std::string csv_cell(std::string_view text) {
    // Quoting comes last, so the quotes enclose whatever the two earlier steps leave.
    return cells::csv_quoted(cells::csv_text(without_controls(text)));
}

std::string amount_cell(double amount) {
    if (amount == 0.0)
        return {};
    std::string s = fmt::format("{:.2f}", amount);
    // An amount such as -0.004 isn't zero above but rounds to "-0.00", so the sign is dropped
    // here.
    return s == "-0.00" ? "0.00" : s;
}

std::string journal_csv(const std::vector<JournalEntry>& entries, const Names& names) {
    std::string out = "Date,Journal no.,Account,Debit,Credit,Memo\r\n";
    for (const auto& e : entries) {
        const std::string date = csv_cell(e.date);
        const std::string number = csv_cell(e.number);
        const std::string memo = csv_cell(e.memo);
        for (const auto& l : e.lines)
            out += fmt::format("{},{},{},{},{},{}\r\n", date, number, csv_cell(names.at(l.account)),
                               amount_cell(l.debit), amount_cell(l.credit), memo);
    }
    return out;
}

} // namespace tw::accountant
