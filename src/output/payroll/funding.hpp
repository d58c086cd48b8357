// Funding the payroll account: moving a finished payroll's money from the business's general
// account to its payroll account by a check from the general account's own checkbook or by a
// bank transfer file. A funding
// record is a transfer between the business's own accounts, never wages: nothing that adds up
// pay reads it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "output/checks/checks_pdf.hpp"
#include "store/db.hpp"

namespace tw::funding {

// No printed funding check of the company has that id: the pages answer it as not found.
class NotFound : public UserError {
public:
    NotFound() : UserError("Not found.") {}
};

// The company's check paper can't carry a funding check (see print_refused).
class PrintRefused : public UserError {
public:
    using UserError::UserError;
};

// A box of a funding form.
enum class Box { check_number, date, amount };

// The sentence that refuses what was typed in one box.
using BoxRefusal = RefusedBox<Box>;

// A funding form refused for what was typed in its boxes, every refused box with its sentence in
// the form's order: the page shows each beside its box.
using BoxesRefused = tw::BoxesRefused<Box>;

// The computed amounts a funding can move, in offer order: (key, label).
const std::vector<std::pair<std::string, std::string>>& BASES();

// The company's chosen basis when it is one of BASES, else "payday".
std::string default_basis(const db::Row& company);

// {"payday", "payday_taxes", "everything"} for the payroll, as the Cash needed card figures them.
std::map<std::string, double> amounts(db::Connection& conn, std::int64_t run_id);

// The payroll's newest record that isn't void, or nothing.
std::optional<db::Row> active(db::Connection& conn, std::int64_t company_id, std::int64_t run_id);

// Every record of the payroll, void or not, newest first.
db::Rows history(db::Connection& conn, std::int64_t company_id, std::int64_t run_id);

// "Funded by check #… on MM/DD/YYYY for $…" (or "by transfer file on …"); empty for nothing.
std::string describe(const std::optional<db::Row>& record);

// Why a funding check can't be printed on the company's paper; empty when it can.
std::string print_refused(const db::Row& company);

// What a printed funding check still needs (general account numbers for the MICR line).
std::vector<std::string> check_problems(const db::Row& company);

// The company's check paper as a funding check is printed on it: the general account's name,
// bank and MICR numbers in place of the payroll account's; the style, offsets and the rest stay
// the company's.
checks::Stock check_stock(const db::Row& company);

// The PDF of a printed funding check of the company: one sheet on the paychecks' stock and
// layout, its stub sections blank, marked for the demo company. Adds one to the record's print
// count once the PDF is made, and commits. NotFound for no such live printed check of the
// company; PrintRefused while the paper is pre-printed.
std::string check_pdf(db::Connection& conn, const db::Row& company, std::int64_t funding_id,
                      pdf::DateStyle dates);

// Records a printed or handwritten funding check and its change-history row; answers its id.
// UserError, with nothing written, for every refusal: BoxesRefused for what was typed in the
// check number, date and amount boxes, a plain UserError for the rest.
std::int64_t record_check(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                          const std::string& number, const std::string& date,
                          const std::string& basis, const std::string& typed_amount,
                          bool handwritten = false);

// A transfer file made and recorded.
struct TransferFile {
    std::int64_t funding_id = 0;
    std::int64_t ach_file_id = 0;
    std::string file_name;
    std::string text;        // the plain file; kept sealed in ach_files
    double total_credit = 0; // dollars moved
    std::string settles;     // YYYY-MM-DD
    std::string warning;     // the money settles after the pay date; else empty
};

// Makes the bank file that moves the payroll's money from the general account to the payroll
// account, stores it and records the transfer in one write transaction, then writes its
// change-history row. UserError, with nothing written, for every refusal (BoxesRefused for the
// typed amount). `now` ("YYYY-MM-DD HH:MM", local) stands in for the clock.
TransferFile make_file(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                       const std::string& basis, const std::string& typed_amount,
                       const std::optional<std::string>& now = std::nullopt);

// Voids a record of the company with a reason, and writes its change-history row. UserError,
// with nothing changed, for an empty reason, an unknown record or one already void.
void void_record(db::Connection& conn, std::int64_t company_id, std::int64_t funding_id,
                 const std::string& reason);

// True when the stored bank file `ach_file_id` of the company is the transfer file of a voided
// transfer. The file itself stays as it was made; it is only never handed out again.
bool file_voided(db::Connection& conn, std::int64_t company_id, std::int64_t ach_file_id);

} // namespace tw::funding
