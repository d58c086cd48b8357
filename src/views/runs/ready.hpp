// The "Ready to finalize?" list of a draft payroll and the one main button of a finished one:
// what the page has already gathered, turned into plain guidance. Neither reads the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/run_lifecycle.hpp"
#include "store/db.hpp"

namespace tw::views::runs {

// One item of the list: "ok", "note", "stop" or "hint" (the next step of a draft, nothing wrong),
// the sentence, and the page anchor it links to (empty for none).
struct ReadyItem {
    std::string state, text, href;
    bool operator==(const ReadyItem&) const = default;
};

// What a correction draft's original payroll already paid out: money sent to the bank in a
// deposit file, and checks printed or written by hand.
struct OriginalGiven {
    std::int64_t run_id = 0;
    double deposits = 0.0; // direct deposits of the original, when its bank file was made
    int checks = 0;        // its checks that left the office
    double check_amount = 0.0;
};

// What the page gathered besides the payroll, its lines and its boxes.
struct ReadyFacts {
    int review_open = 0;                   // "Check this" warnings not ticked
    std::optional<double> cash_payday;     // net pay needed by the pay date, when cash was built
    double cash_later = 0.0;               // taxes and deductions sent later
    bool tt_mismatch = false;              // a line was figured with another year's tax table
    std::string tt_version;                // the version of the table the lines were figured with
    bool open_dst = false;                 // a daylight saving question of the time clock is open
    bool hol_open = false;                 // two paid holidays on one day wait for a decision
    bool salary_paid = false;              // a full salary would be paid over days paid elsewhere
    std::optional<OriginalGiven> original; // a correction whose original already paid out
    std::string w2_change;                 // what it changes of W-2s already made; empty: none
    std::string paid_twice; // why Finalize refuses a person a finished payroll paid (engine)
};

// The list for a draft, in the order the page shows it. `company` is the company record (direct
// deposit on or off), `today` the request's date (YYYY-MM-DD; the computer's date when it isn't
// one), `inputs` the payroll's boxes joined with the employees' names, by name. A pay date that
// is no date adds no date note and fails nothing.
std::vector<ReadyItem> ready_list(const db::Row& company, const std::string& today,
                                  const db::Row& run, const db::Rows& inputs,
                                  const std::vector<engine::RunLine>& lines,
                                  const ReadyFacts& facts);

// The main button of a finished payroll: "ach", "handwritten", "checks" or "stubs", from the
// company's ways of paying, the payroll's direct deposit and check totals, and whether its
// payroll bank file was made.
std::string primary_action(const db::Row& company, double dd_total, double check_total,
                           bool has_bank_file);

// A balance rounded to 2 places with trailing zeros dropped: "-1.5", "-2".
std::string short_number(double x);

// Whether a stored switch (feature_direct_deposit, include, ...) is on, as Python tests a value:
// NULL, 0, 0.0 and empty text are off; anything else, the text "0" included, is on.
bool switch_on(const db::Row& row, std::string_view column);

} // namespace tw::views::runs
