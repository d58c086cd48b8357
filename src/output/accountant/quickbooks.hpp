// The journal entries in QuickBooks' two import layouts: the online journal-entry import CSV
// and the desktop program's tab-separated IIF file; and the choice among the three formats.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/accountant/accounts.hpp"
#include "output/accountant/journal.hpp"

namespace tw::accountant {

struct Format {
    const char* code;
    const char* label;
};

// The journal formats, in the order the accountant's page offers them.
inline constexpr std::array<Format, 3> FORMATS = {{
    {"csv", "Journal entries (CSV)"},
    {"qbo", "QuickBooks Online journal import (CSV)"},
    {"iif", "QuickBooks Desktop (.IIF)"},
}};

// QuickBooks Online's import: "Journal No,Journal Date,Account Name,Debits,Credits,Description,
// Name", one row per line, dates MM/DD/YYYY, the Name column empty; minimal quoting, CR LF.
std::string qbo_csv(const std::vector<JournalEntry>& entries, const Names& names);

// A field of the IIF file, which has no quoting: tabs and line ends made blanks, double quotes
// apostrophes, other control characters taken out.
std::string iif_field(std::string_view text);

// The QuickBooks Desktop file: the three header lines, then per entry a TRNS line, an SPL line
// for each further line and ENDTRNS; debits positive, credits negative; every line ended CR LF.
std::string iif(const std::vector<JournalEntry>& entries, const Names& names);

// The file of format `code` ("csv", "qbo" or "iif"); std::out_of_range for any other code.
std::string render(std::string_view code, const std::vector<JournalEntry>& entries,
                   const Names& names);

} // namespace tw::accountant
