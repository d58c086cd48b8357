// The accountant's package: the locked workbook, the journal entries in the three file layouts
// and a README that says what each file is, as five named files or as one zip. Made whole in
// memory in the request that asks for it; nothing is written to disk or to the database.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/accountant/journal.hpp"
#include "store/db.hpp"

namespace tw::accountant {

// The README's warning line when the package books payrolls of the old payroll program: an
// accountant who booked them from the old program's own files would book them twice.
inline constexpr const char* OLD_PROGRAM_WARNING =
    "This package includes payrolls paid by the old payroll program and uploaded into "
    "Tallyworth as past payrolls (marked (old program) in the workbook). If your books already "
    "have them from the old program, leave their journal entries out so they are not booked "
    "twice.";

// What a package covers and how it is made.
struct PackageRequest {
    std::vector<db::Row> runs; // the finished payroll_runs rows it covers, in order
    std::string label;         // what it covers ("March 2026"), made by the page
    std::string stem;          // the file names' stem ("payroll-2026-03")
    std::string password;      // locks the workbook; the page checks its length
    bool full_ssn = false;     // the workbook shows whole SSNs rather than the last four digits
    // An "only what changed" package's own entries (account names in their lines, reversals
    // included) and README; none for a standard package.
    std::optional<std::vector<JournalEntry>> entries;
    std::optional<std::string> readme;
    std::string warning; // put at the top of the standard README; empty for none
    // The month, quarter or year the payrolls were chosen by: a standard package's journal then
    // books what no payroll carries too (see journal).
    std::optional<Period> period;
};

// A file of the package: its name, and its bytes (the workbook) or UTF-8 text (the others).
using PackageFile = std::pair<std::string, std::string>;

// The standard README, lines ended "\n": for the company's name, the label, the number of
// payrolls, the stem and the local time the package is made ("YYYY-MM-DD HH:MM"). With
// warnings, each goes on top as "WARNING: <text>" followed by an empty line.
std::string standard_readme(std::string_view company, std::string_view label, std::size_t count,
                            std::string_view stem, std::string_view made,
                            const std::vector<std::string>& warnings = {});

// The text with every line end a carriage return and line feed, and no other.
std::string crlf(std::string_view text);

// The five files, in order: "<stem>-workbook.xlsx" (locked), "<stem>-journal.csv",
// "<stem>-qbo.csv", "<stem>.iif" and "README.txt". `made` is the README's time, now when none.
// A failure of a writer (an account key without a name) ends the call: no file is made.
std::vector<PackageFile> package_parts(db::Connection& conn, const db::Row& company,
                                       const PackageRequest& request,
                                       const std::optional<std::string>& made = std::nullopt);

// The same five files in one deflated zip, in the same order; the zip itself has no password.
std::string package(db::Connection& conn, const db::Row& company, const PackageRequest& request,
                    const std::optional<std::string>& made = std::nullopt);

} // namespace tw::accountant
