// What the payroll page tells about three situations of a payroll: boxes still holding what
// "The same as the last payroll" copied, employees already paid for days of this period in
// another pay group, and what the payroll a correction replaces already paid. Reads only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "views/runs/ready.hpp"

namespace tw::views::runs {

// The boxes of one line still holding the copied value, and the copy's note.
struct CopiedMarks {
    bool hours = false, tips_cash = false, tips_charged = false;
    std::optional<std::string> note;
    bool operator==(const CopiedMarks&) const = default;
};

// The head of the page's summary of a copy.
struct CopiedSummary {
    std::int64_t run = 0;           // the payroll copied from
    std::string pay_date;           // its pay date
    std::vector<std::string> hours; // names whose hours are still the copied ones
    std::vector<std::string> tips;  // names with a tips box still holding the copied tips
    std::vector<std::string> notes; // "Name: note"
};

// For a draft: every line that has a copied record gets its marks (by employee id), and the
// summary of the copy; nothing for any other payroll. `company` is the record the payroll is
// figured with, `inputs` its run_inputs rows joined with the employees' names, by name.
std::pair<std::map<std::int64_t, CopiedMarks>, std::optional<CopiedSummary>>
copied_view(const db::Row& company, const db::Row& run, const db::Rows& inputs);

// For a draft regular payroll: per employee, one warning for each finished regular payroll of
// another pay group that already paid days of this period, unless the program already handled
// the line.
std::map<std::int64_t, std::vector<std::string>>
paid_elsewhere(db::Connection& conn, const db::Row& company, const db::Row& run);

// A salaried employee whose full salary would be paid over days already paid elsewhere.
struct SalaryPaid {
    std::int64_t employee_id = 0;
    std::string name;
    std::string text;
};
// For a draft: the notes the program left on handled lines (by employee id), and the salaried
// employees whose full salary would still be paid over such days (never on a bonus payroll).
std::pair<std::map<std::int64_t, std::string>, std::vector<SalaryPaid>>
paid_notes(db::Connection& conn, const db::Row& company, const db::Row& run);

// What the payroll a correction replaces already paid.
struct OriginalPaid {
    struct BankFile {
        std::string file_name;
        std::int64_t entry_count = 0;
        double total_credit = 0.0;
        std::string created_at;  // as the database wrote it, in UTC
        bool superseded = false; // its payroll no longer stands: never to go to the bank
    };
    struct Check {
        std::int64_t check_number = 0;
        std::string payee;
        double amount = 0.0;
        std::string status;
        bool handwritten = false;
        bool printed = false; // printed at least once
    };
    std::int64_t id = 0;
    std::string status, pay_date;
    double net = 0.0, dd = 0.0; // sums of its lines, to the cent
    std::vector<BankFile> ach;  // its payroll bank files, oldest first
    std::vector<Check> checks;  // by check number
};
// The record for a payroll that replaces another of the same company; nothing otherwise.
std::optional<OriginalPaid> original_paid(db::Connection& conn, const db::Row& company,
                                          const db::Row& run);

// What of the replaced payroll already left the office: its direct deposits once a bank file of
// them was made, and its checks printed or written by hand (a retired number never left). Nothing
// when none did.
std::optional<OriginalGiven> given_out_of(const OriginalPaid& o);

} // namespace tw::views::runs
