// The corrections list page's to-do lists: corrections still waiting for a payroll, notices to
// give, overpayments being repaid, disputes to decide, 6-month deadlines coming up and refunds
// owed after a cancelled overpayment, then every correction made. Built afresh from the
// database on each call, each overpayment judged on the day given; only reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/corrections/records.hpp"
#include "engine/corrections/standing.hpp"
#include "store/db.hpp"

namespace tw::corrections {

// One correction as the lists show it.
struct Record {
    Correction correction;
    std::string name;       // the employee's first and last name
    std::string where;      // where_text: "Waiting for the next payroll", …
    std::string where_kind; // where: "paid", "draft", "waiting" or "cancelled"
    std::string text;       // correction_text
    std::optional<Overpayment> op;
    std::optional<Standing> state; // the overpayment's standing on the day; with `op` only
};

// Every correction of the company, newest first, each overpayment judged on `today` (none: the
// company's today).
std::vector<Record> all_records(db::Connection& conn, const db::Row& company,
                                std::optional<dates::Date> today = std::nullopt);

// The lists, each in the order of `all`; a record may stand in several.
struct Lists {
    std::vector<Record> waiting;  // open, not yet carried by a finished payroll
    std::vector<Record> notice;   // open, the written notice still to be given
    std::vector<Record> repaying; // open, "waiting", "recovering" or "consent"
    // open, "prior_year": no payroll may take it, only the employee can repay it
    std::vector<Record> employee_only;
    std::vector<Record> disputed; // open, a decision is due
    std::vector<Record> deadline; // open, money left, the deadline within SOON_DAYS
    std::vector<Record> refunds;  // open, cancelled with deductions still to pay back
    std::vector<Record> all;
};
Lists lists(db::Connection& conn, const db::Row& company,
            std::optional<dates::Date> today = std::nullopt);

} // namespace tw::corrections
