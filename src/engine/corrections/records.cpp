/*
 * Reads stored corrections and overpayments into their structs and builds the short texts that
 * describe them. The lookups by id fetch a row, apply the company check when a company is given,
 * and pass the row to correction_of or overpayment_of, which can also be used on rows a caller has
 * already fetched. The texts build on each other: correction_text uses hours_text, which uses
 * signed_h and hrs, so a change in how hours are written shows in all of them. The one write here
 * is the history entry of log_change.
 */
#include "engine/corrections/records.hpp"

#include <cmath>
#include <cstdio>
#include <variant>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"

namespace tw::corrections {

namespace {

// The minus sign people read in signed hours and money; the PDF letters print it as "-".
constexpr std::string_view MINUS = "\u2212";

// Parsing is told not to throw, so damaged text gives a discarded value, which is not an object
// and ends as an empty map, the same as a JSON list or number.
json object_of(const std::string& text) {
    if (text.empty())
        return json::object();
    json j = json::parse(text, nullptr, false);
    return j.is_object() ? j : json::object();
}

// The column is looked for before it is read, so a row from a narrower query gives nothing for it,
// just as a null does.
std::optional<std::int64_t> id_or_none(const db::Row& row, std::string_view col) {
    if (!row.has(col) || row.is_null(col))
        return std::nullopt;
    return row.integer(col);
}

// A real that holds a whole value is accepted: 3.0 gives 3, while 3.5, text and null give nothing.
// The finite test is needed because infinity equals its own floor and would otherwise reach the
// cast.
std::optional<int> whole_or_none(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<int>(*i);
    if (const auto* d = std::get_if<double>(&v); d && std::isfinite(*d) && *d == std::floor(*d))
        return static_cast<int>(*d);
    return std::nullopt;
}

std::string two_places(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

} // namespace

// The index returned fits both TYPES and Hours, which share one order. Keys must match exactly,
// case included.
std::optional<std::size_t> type_index(std::string_view key) {
    for (std::size_t i = 0; i < TYPES.size(); ++i)
        if (key == TYPES[i].key)
            return i;
    return std::nullopt;
}

Hours hours_of(const json& map) {
    Hours h{};
    if (!map.is_object())
        return h;
    for (std::size_t i = 0; i < TYPES.size(); ++i) {
        const auto it = map.find(TYPES[i].key);
        if (it != map.end() && it->is_number())
            h[i] = it->get<double>();
    }
    return h;
}

// Writes all five keys, zeros too, so hours_of reads back the same hours.
json to_json(const Hours& h) {
    json j = json::object();
    for (std::size_t i = 0; i < TYPES.size(); ++i)
        j[TYPES[i].key] = h[i];
    return j;
}

std::string_view words_of(const std::array<Choice, 3>& choices, std::string_view key) {
    for (const auto& c : choices)
        if (key == c.key)
            return c.words;
    return {};
}

std::optional<db::Row> employee_row(db::Connection& conn, std::int64_t emp_id) {
    return conn.query_one("SELECT * FROM employees WHERE id=?", {emp_id});
}

std::optional<std::int64_t> check_number(db::Connection& conn, std::int64_t line_id) {
    const auto row = conn.query_one("SELECT check_number FROM checks WHERE line_id=? AND "
                                    "status='issued' ORDER BY id DESC LIMIT 1",
                                    {line_id});
    // An issued check may not have its number yet; it reads the same as no check at all.
    if (!row || row->is_null("check_number"))
        return std::nullopt;
    return row->integer("check_number");
}

// Goes by the amount on the pay line, not by the checks table. A line that doesn't exist gives
// false.
bool paid_by_check(db::Connection& conn, std::int64_t line_id) {
    const auto row = conn.query_one("SELECT check_amount FROM pay_lines WHERE id=?", {line_id});
    return row && db::number_or_zero(*row, "check_amount") > 0;
}

Correction correction_of(const db::Row& r) {
    Correction c;
    c.id = r.integer("id");
    c.company_id = r.integer("company_id");
    c.employee_id = r.integer("employee_id");
    c.line_id = id_or_none(r, "line_id");
    c.orig_run_id = id_or_none(r, "orig_run_id");
    c.orig_pay_date = r.text("orig_pay_date");
    c.check_label = r.text("check_label");
    c.kind = r.text("kind", "hours");
    c.reason = r.text("reason");
    c.paid = object_of(r.text("paid"));
    c.fixed = object_of(r.text("fixed"));
    c.diff = object_of(r.text("diff"));
    c.amount = r.real("amount");
    c.ot_premium = r.real("ot_premium");
    c.sick_hours = r.real("sick_hours");
    c.vac_hours = r.real("vac_hours");
    c.hol_hours = r.real("hol_hours");
    c.status = r.text("status", "open");
    c.created_at = r.text("created_at");
    c.created_by = r.text("created_by");
    return c;
}

// A correction of another company looks the same to the caller as one that doesn't exist. Without
// a company_id no company is checked, so a caller acting for one company must pass it.
std::optional<Correction> correction(db::Connection& conn, std::int64_t id,
                                     std::optional<std::int64_t> company_id) {
    const auto row = conn.query_one("SELECT * FROM pay_corrections WHERE id=?", {id});
    if (!row || (company_id && row->integer("company_id") != *company_id))
        return std::nullopt;
    return correction_of(*row);
}

Overpayment overpayment_of(const db::Row& r) {
    Overpayment o;
    o.id = r.integer("id");
    o.correction_id = r.integer("correction_id");
    o.company_id = r.integer("company_id");
    o.employee_id = r.integer("employee_id");
    o.amount = r.real("amount");
    o.ot_premium = r.real("ot_premium");
    o.orig_pay_date = r.text("orig_pay_date");
    o.deadline = r.text("deadline");
    o.notice_method = r.text("notice_method");
    o.notice_given = r.text("notice_given");
    o.notice_received = r.text("notice_received");
    // The raw value is passed on so that whole_or_none can look at its stored type; a count that
    // isn't whole stays empty instead of being cut to a number.
    o.mail_days = whole_or_none(r["mail_days"]);
    o.consent_date = r.text("consent_date");
    // Left empty when null, so no recorded amount can be told from a recorded amount of 0.
    if (!r.is_null("consent_amount"))
        o.consent_amount = r.real("consent_amount");
    o.disputed_at = r.text("disputed_at");
    o.notes = r.text("notes");
    o.decision = r.text("decision");
    o.decision_reason = r.text("decision_reason");
    o.decided_at = r.text("decided_at");
    o.created_at = r.text("created_at");
    // A row without the column, or with null in it, counts as clerical; only a stored 0 makes it
    // false.
    o.clerical = !r.has("clerical") || r.is_null("clerical") || r.integer("clerical") != 0;
    return o;
}

std::optional<Overpayment> overpayment(db::Connection& conn, std::int64_t id,
                                       std::optional<std::int64_t> company_id) {
    const auto row = conn.query_one("SELECT * FROM overpayments WHERE id=?", {id});
    if (!row || (company_id && row->integer("company_id") != *company_id))
        return std::nullopt;
    return overpayment_of(*row);
}

// Takes the lowest id, so the answer stays the same even if a correction had more than one row.
std::optional<Overpayment> overpayment_for(db::Connection& conn, std::int64_t correction_id) {
    const auto row = conn.query_one(
        "SELECT * FROM overpayments WHERE correction_id=? ORDER BY id LIMIT 1", {correction_id});
    if (!row)
        return std::nullopt;
    return overpayment_of(*row);
}

std::string short_ref(std::optional<std::int64_t> number, std::string_view pay_date) {
    if (number && *number != 0)
        return "check #" + std::to_string(*number);
    return "the paycheck of " + dates::us(pay_date);
}

std::string long_ref(std::optional<std::int64_t> number, std::string_view pay_date) {
    if (number && *number != 0)
        return "check #" + std::to_string(*number) + " (" + dates::us(pay_date) + ")";
    // The text without a number already names the date, so it isn't added again in parentheses.
    return short_ref(std::nullopt, pay_date);
}

// Looks only at the first ten characters, so a time after the date is ignored. Month and day carry
// no leading zeros, and text that isn't read as a date comes back whole and unchanged.
std::string md(std::string_view value) {
    const auto d = dates::read_date(value.substr(0, 10));
    if (!d)
        return std::string(value);
    const std::chrono::year_month_day ymd{*d};
    return std::to_string(static_cast<unsigned>(ymd.month())) + "/" +
           std::to_string(static_cast<unsigned>(ymd.day()));
}

// Drops the sign, so a caller that needs the direction uses signed_h. Two places are printed first
// and then trimmed: 7.50 becomes 7.5, and 8.00 becomes "8." and then 8.
std::string hrs(double hours) {
    std::string s = two_places(std::fabs(hours));
    // Zeros go only after the point, so 10 stays 10.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string signed_h(double hours) {
    // Rounding comes before the sign is chosen, so a leftover such as -0.00000001 from subtracting
    // hours shows as 0 with no sign.
    const double h = rounding::r4(hours);
    if (h > 0)
        return "+" + hrs(h);
    if (h < 0)
        return std::string(MINUS) + hrs(h);
    return hrs(h);
}

std::string hours_text(const Hours& changes) {
    std::string out;
    for (std::size_t i = 0; i < TYPES.size(); ++i) {
        // Skips differences too small to be a real change of hours. Written as a negated "greater
        // than" so that a value that is not a number is skipped too.
        if (!(std::fabs(changes[i]) > 0.0001))
            continue;
        if (!out.empty())
            out += ", ";
        out += signed_h(changes[i]) + " " + TYPES[i].word + " h";
    }
    return out.empty() ? "no hours changed" : out;
}

std::string correction_text(const Correction& c) {
    const std::string label =
        c.check_label.empty() ? long_ref(std::nullopt, c.orig_pay_date) : c.check_label;
    const auto h = c.diff.find("hours");
    // A diff without an hours map is read as five zeros and gives "no hours changed".
    std::string out =
        "Correction for " + label + ": " + hours_text(h != c.diff.end() ? hours_of(*h) : Hours{});
    if (c.kind == "over")
        return out + ", overpaid " + money::dollars(c.amount) +
               " (taken back separately under Michigan's rules)";
    // Only money owed shows its amount; any other kind that gets here shows zero, whatever amount
    // is stored, since moving hours pays nothing.
    return out + ", " + money::signed_dollars(c.kind == "owed" ? c.amount : 0.0);
}

// With no column named, SQLite only reports whether the table exists. The one table
// correction_lines stands for the whole set, so it has to be created together with the others.
bool has_tables(db::Connection& conn) {
    // Asked of the schema SQLite holds parsed: reading sqlite_master reads every table's row,
    // and every line figured asks.
    return sqlite3_table_column_metadata(conn.handle(), "main", "correction_lines", nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The company comes from the company row, while the entry and the employee come from the
// overpayment, so the caller must pass a pair that belongs together.
void log_change(db::Connection& conn, const db::Row& company, const Overpayment& op,
                const std::string& field, const db::Value& old_value, const db::Value& new_value,
                const std::string& note) {
    audit::log(conn, "correction",
               {.company_id = company.integer("id"),
                .entity = "overpayment",
                .entity_id = op.id,
                .employee_id = op.employee_id,
                .field = field,
                .old_value = old_value,
                .new_value = new_value,
                .note = note});
}

} // namespace tw::corrections
