/*
 * Turns journal entries into the text of an import file. render picks the layout by its code;
 * qbo_csv and iif walk the entries in order, write one row per journal line and take the account
 * names from the Names given. No state is kept between calls, and each function returns the whole
 * file as one string.
 */
#include "output/accountant/quickbooks.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "core/rounding.hpp"
#include "output/accountant/journal_csv.hpp"

namespace tw::accountant {

std::string qbo_csv(const std::vector<JournalEntry>& entries, const Names& names) {
    std::string out = "Journal No,Journal Date,Account Name,Debits,Credits,Description,Name\r\n";
    for (const auto& e : entries) {
        const std::string number = csv_cell(e.number);
        const std::string date = csv_cell(us_date(e.date));
        const std::string memo = csv_cell(e.memo);
        // Number, date and memo are repeated on every row; an entry without lines writes none.
        for (const auto& l : e.lines)
            out +=
                fmt::format("{},{},{},{},{},{},\r\n", number, date, csv_cell(names.at(l.account)),
                            amount_cell(l.debit), amount_cell(l.credit), memo);
    }
    return out;
}

std::string iif_field(std::string_view text) {
    std::string out = without_controls(text);
    for (char& c : out)
        if (c == '"')
            c = '\'';
    return out;
}

std::string iif(const std::vector<JournalEntry>& entries, const Names& names) {
    std::string out = "!TRNS\tTRNSID\tTRNSTYPE\tDATE\tACCNT\tNAME\tAMOUNT\tDOCNUM\tMEMO\r\n"
                      "!SPL\tSPLID\tTRNSTYPE\tDATE\tACCNT\tNAME\tAMOUNT\tDOCNUM\tMEMO\r\n"
                      "!ENDTRNS\r\n";
    for (const auto& e : entries) {
        // A payroll of no amounts is no transaction; a bare ENDTRNS would stop the import.
        if (e.lines.empty())
            continue;
        const std::string date = us_date(e.date);
        const std::string number = iif_field(e.number);
        const std::string memo = iif_field(e.memo);
        bool first = true;
        for (const auto& l : e.lines) {
            // One signed amount: a line carrying both sides (negative net pay put right) is
            // written as what it leaves, so the entry still adds up to nothing.
            std::string text = fmt::format("{:.2f}", rounding::r2(l.debit - l.credit));
            // A tiny negative remainder can round to minus zero, which prints with its sign. Real
            // credits keep theirs: debit 100.00 against credit 130.00 gives "-30.00".
            if (text == "-0.00")
                text = "0.00";
            // The paired tabs leave the ID and NAME columns empty; dropping one would shift every
            // later field.
            out += fmt::format("{}\t\tGENERAL JOURNAL\t{}\t{}\t\t{}\t{}\t{}\r\n",
                               first ? "TRNS" : "SPL", date, iif_field(names.at(l.account)), text,
                               number, memo);
            first = false;
        }
        out += "ENDTRNS\r\n";
    }
    return out;
}

std::string render(std::string_view code, const std::vector<JournalEntry>& entries,
                   const Names& names) {
    if (code == "csv")
        return journal_csv(entries, names);
    if (code == "qbo")
        return qbo_csv(entries, names);
    if (code == "iif")
        return iif(entries, names);
    // Codes are compared exactly, so "CSV" in capitals ends here too.
    throw std::out_of_range(fmt::format("no journal format {}", code));
}

} // namespace tw::accountant
