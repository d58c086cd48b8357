// A correction of a finished paycheck and the overpayment it may make: the words every page,
// letter, payroll line and stub uses for them, the stored records read back, and the texts of
// dates, hours and money they are shown in. A finished check is never changed: the difference
// rides on a later payroll.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace tw::corrections {

using json = nlohmann::ordered_json;

// The kinds of hours a correction can change, always in this order.
struct HourType {
    const char* key;
    const char* label; // "Regular"
    const char* word;  // "regular", in sentences
    const char* line_hours;
    const char* line_pay; // the pay_lines columns holding the check's hours and dollars of it
};
inline constexpr std::array<HourType, 5> TYPES{{
    {"reg", "Regular", "regular", "reg_hours", "reg_pay"},
    {"ot", "Overtime", "overtime", "ot_hours", "ot_pay"},
    {"sick", "Sick", "sick", "sick_hours", "sick_pay"},
    {"vac", "Vacation", "vacation", "vac_hours", "vac_pay"},
    {"hol", "Holiday", "holiday", "holiday_hours", "holiday_pay"},
}};
inline constexpr std::size_t REG = 0, OT = 1, SICK = 2, VAC = 3, HOL = 4;

// Hours by type, in the order of TYPES.
using Hours = std::array<double, 5>;

// The type of that key, or nothing.
std::optional<std::size_t> type_index(std::string_view key);

// A map of hours by type key: the five keys in order; a missing key, an empty value or one
// that is not a number counts as 0, other keys are left out.
Hours hours_of(const json& map);
json to_json(const Hours& h);

// A choice offered on the pages: its stored key and its words.
struct Choice {
    const char* key;
    const char* words;
};
// The kinds of correction: hours moved with no money, money owed to the employee, an
// overpayment.
inline constexpr std::array<Choice, 3> KINDS{{
    {"hours", "Hours moved (no money)"},
    {"owed", "Money owed to the employee"},
    {"over", "Overpayment"},
}};
// How the written notice of an overpayment reaches the employee.
inline constexpr std::array<Choice, 3> NOTICE_METHODS{{
    {"hand", "Hand it to them"},
    {"email", "Email"},
    {"mail", "Mail"},
}};
// How an employee repays outside payroll.
inline constexpr std::array<Choice, 3> CASH_METHODS{{
    {"cash", "Cash"},
    {"check", "Check"},
    {"other", "Other"},
}};
// The words of a key among the choices; empty for a key not among them.
std::string_view words_of(const std::array<Choice, 3>& choices, std::string_view key);

// Business days after the mailing date on which a mailed notice counts as received.
inline constexpr int DEFAULT_MAIL_DAYS = 3;
// Months after the overpaid check's pay date within which it is taken back without consent.
inline constexpr int DEADLINE_MONTHS = 6;
// The most of a check's gross pay repayments may take without a consent.
inline constexpr double MAX_PCT = 0.15;
// Days ahead within which a coming deadline is listed as coming soon.
inline constexpr int SOON_DAYS = 30;
inline constexpr const char* MCL_4 = "MCL 408.477(4)";
inline constexpr const char* MCL_1 = "MCL 408.477(1)";
// An overpayment of an earlier year: both blanks take that year. The year's W-2 may not be made
// yet (in January), so the sentence says only what taking it back would change.
inline constexpr const char* PRIOR_YEAR_NO =
    "This overpayment was paid in %s. Taking it back now would change the employee's %s wages "
    "and W-2, so Tallyworth can't do it. See your accountant.";

// A saved correction (a pay_corrections row), its JSON fields read back.
struct Correction {
    std::int64_t id = 0, company_id = 0, employee_id = 0;
    std::optional<std::int64_t> line_id, orig_run_id;
    std::string orig_pay_date, check_label, kind = "hours", reason;
    json paid = json::object(), fixed = json::object(), diff = json::object();
    double amount = 0, ot_premium = 0;
    double sick_hours = 0, vac_hours = 0, hol_hours = 0; // signed changes
    std::string status = "open", created_at, created_by;
};

// An overpayment (an overpayments row).
struct Overpayment {
    std::int64_t id = 0, correction_id = 0, company_id = 0, employee_id = 0;
    double amount = 0, ot_premium = 0;
    std::string orig_pay_date, deadline;
    std::string notice_method, notice_given, notice_received;
    std::optional<int> mail_days; // empty when the stored value is not a whole number
    std::string consent_date;
    std::optional<double> consent_amount;
    std::string disputed_at, notes, decision, decision_reason, decided_at, created_at;
    // Whether it came from a calculation, typing or clerical error: only such an overpayment
    // may be taken back after a notice alone; any other needs the employee's signed consent.
    bool clerical = true;
};

// The employee's whole row, sealed fields opened, or nothing; no company check.
std::optional<db::Row> employee_row(db::Connection& conn, std::int64_t emp_id);

// The number of the newest issued check of the pay line, or nothing (a direct deposit, or every
// check of it voided).
std::optional<std::int64_t> check_number(db::Connection& conn, std::int64_t line_id);
// Whether the pay line pays some of its net by paper check, numbered yet or not.
bool paid_by_check(db::Connection& conn, std::int64_t line_id);

// The correction, or nothing when there is none or it belongs to another company than the one
// given. A damaged paid, fixed or diff reads as an empty map.
std::optional<Correction> correction(db::Connection& conn, std::int64_t id,
                                     std::optional<std::int64_t> company_id = std::nullopt);
Correction correction_of(const db::Row& row);

// The overpayment, or nothing, under the same company rule.
std::optional<Overpayment> overpayment(db::Connection& conn, std::int64_t id,
                                       std::optional<std::int64_t> company_id = std::nullopt);
// The overpayment made by the correction, or nothing.
std::optional<Overpayment> overpayment_for(db::Connection& conn, std::int64_t correction_id);
Overpayment overpayment_of(const db::Row& row);

// "check #1234", or "the paycheck of 10/02/2026" without a number (nothing or 0).
std::string short_ref(std::optional<std::int64_t> number, std::string_view pay_date);
// "check #1234 (10/02/2026)", or the same text as short_ref without a number.
std::string long_ref(std::optional<std::int64_t> number, std::string_view pay_date);

// The same as 4/10.
std::string md(std::string_view value);
// Hours without their sign, two decimals at most: 8, 7.5, 7.25.
std::string hrs(double hours);
// Hours with "+" or the minus sign: +8, −7.5.
std::string signed_h(double hours);
// "−8 regular h, +8 sick h", or "no hours changed".
std::string hours_text(const Hours& changes);
// "Correction for check #1234 (10/02/2026): −8 regular h, +8 sick h, $0.00".
std::string correction_text(const Correction& c);

// Whether the database holds the correction tables.
bool has_tables(db::Connection& conn);

// One change-history row of the overpayment. Doesn't commit; never fails the change.
void log_change(db::Connection& conn, const db::Row& company, const Overpayment& op,
                const std::string& field, const db::Value& old_value, const db::Value& new_value,
                const std::string& note);

} // namespace tw::corrections
