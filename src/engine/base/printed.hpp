// What a paycheck's stub and the payroll register print of its employee and company (the name,
// the SSN's last four, the address, the pay basis, the W-4 and MI-W4 answers, the company's name
// and address), kept with the line each time it is figured: a later new name, SSN, address or
// W-4 of the employee, or a new name of the company, never reaches a check already paid.
// Everything that draws a stub or a register reads these, never the employee's or company's row
// (scripts/check-stub-facts).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace tw::engine {

struct Printed {
    struct Company {
        std::string name, address, city, state, zip;
    } company;
    struct Employee {
        std::string first_name, last_name, employee_number, ssn_last4;
        std::string address, city, state, zip;
        std::string pay_type; // "salary_exempt", "salary_nonexempt", anything else hourly
        double hourly_rate = 0.0, salary_per_period = 0.0;
        std::string filing_status; // "married_jointly"
        bool step2 = false;
        std::string mi_exemptions;
    } employee;
};

// The employees columns and the companies columns a record is made of, in its stored order.
extern const char* const PRINTED_EMPLOYEE_COLUMNS[14];
extern const char* const PRINTED_COMPANY_COLUMNS[5];

// The record of a row holding those employees columns (the row a line is figured with, with a
// correction's own terms put on it) and of the company row.
Printed printed_of(const db::Row& employee, const db::Row& company);

// As stored with the line (a JSON object), and read back: empty text, or text that is no such
// record, is none.
std::string to_stored(const Printed& printed);
std::optional<Printed> printed_from_stored(std::string_view stored);

// The record of every line of the payroll (or of the one line `line_id`), by line id: each
// line's own; a line stored before lines kept theirs, not yet filled in, reads the employee and
// company as they are now. Reads only, in one query.
std::map<std::int64_t, Printed> printed_lines(db::Connection& conn, std::int64_t run_id,
                                              std::optional<std::int64_t> line_id = std::nullopt);

// The one filling of lines stored before lines kept their record (every line, or the one line
// `line_id` a writer of lines figured elsewhere has just stored): each such line gets the one it
// reads now (its employee and company as they are). Lines that hold one are never written, so a
// second run changes nothing; answers the lines filled. Runs in the caller's transaction, or one
// of its own.
int fill_printed(db::Connection& conn, std::optional<std::int64_t> line_id = std::nullopt);

// fill_printed of every line at start-up, once: the setting it marks as done is written in the
// same transaction, so a stop between them leaves both undone. Answers the lines filled.
int fill_printed_once(db::Connection& conn);

} // namespace tw::engine
