/*
 * Checks what was posted for an employee and writes it as one employees row, new or changed.
 * run_checks reads each box into the JSON record `rec` of a shared Save and gathers refusals in
 * it, so a person sees several problems at once. The record's keys are column names, and save()
 * builds its SQL and the history from them. A real save opens its transaction before the checks,
 * asks about W-2s already made, writes the row and its history, compares filed returns and commits
 * last. A dry run makes the same checks but stops before anything is written.
 */
#include "views/employees/save.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "core/cents.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "files/emp_import.hpp"
#include "output/made_forms_watch.hpp"
#include "output/mail/mailer.hpp"
#include "output/w2/w2.hpp"
#include "store/audit.hpp"
#include "store/fieldcrypt.hpp"
#include "store/form_token.hpp"
#include "store/transaction.hpp"
#include "taxes/formulas/rates.hpp"
#include "views/employees/city.hpp"
#include "views/employees/cpfamily.hpp"
#include "views/employees/pay.hpp"
#include "views/employees/timebank.hpp"
#include "views/employees/vacation.hpp"
#include "views/employees/w4.hpp"
#include "views/shared/date_boxes.hpp"
#include "views/shared/made_ask.hpp"
#include "web/fields.hpp"

namespace tw::views::employees {

namespace {

// Amounts past this are typing slips, never pay: refused rather than carried into a payroll.
constexpr double MAX_NUMBER = 10000000;

// The number boxes by the labels the page shows, so each sentence names the box.
const std::map<std::string, std::string>& NUMBER_LABELS() {
    // The text is also the start of the sentence shown to the person, so a label changed here
    // changes the refusals too.
    static const std::map<std::string, std::string> m = {
        {"hourly_rate", "Hourly rate"},
        {"salary_per_period", "Salary per pay period"},
        {"w4_other_credits", "Other credits"},
        {"step4a", "Step 4(a) other income"},
        {"step4b", "Step 4(b) deductions"},
        {"step4c", "Step 4(c) extra withholding"},
        {"mi_additional", "Additional Michigan withholding"},
        {"fit_extra_pct", "Extra federal withholding (% of gross)"},
        {"mi_extra_pct", "Extra Michigan withholding (% of gross)"},
        {"vac_weeks_per_year", "Vacation weeks per year"},
        {"scheduled_hours_week", "Scheduled hours per week"},
        {"scheduled_days_week", "Workdays per week"},
        {"vac_max_balance", "Maximum vacation balance"},
        {"vac_carryover_cap", "Vacation carryover cap"},
        {"vac_divisor", "Divisor (weeks)"},
        {"vac_opening_hours", "Opening hours worked"},
        {"scheduled_hours_day", "Scheduled hours per day"},
        {"float_days_own", "Personal days per year"}};
    return m;
}

// The longest employee number: what the lists, stubs and files have room for.
constexpr std::size_t EMPLOYEE_NUMBER_LONGEST = 20;

const std::map<std::string, std::string>& INT_LABELS() {
    static const std::map<std::string, std::string> m = {
        {"w4_children", "Qualifying children under 17"},
        {"w4_other_deps", "Other dependents"},
        {"mi_exemptions", "Number of personal/dependent exemptions"},
        {"city_exemptions", "City exemptions"},
        {"w4_allowances", "Number of allowances (old W-4 line 5)"}};
    return m;
}

// A field with no label is named by its key, so a box added to a field list without a label still
// gets a refusal, only a less readable one.
std::string label_or(const std::map<std::string, std::string>& labels, const std::string& key) {
    auto it = labels.find(key);
    return it == labels.end() ? key : it->second;
}

// A count from 0 to MAX_COUNT, digits only (a count takes no sign); nothing otherwise.
std::optional<std::int64_t> whole_zero_or_more(const std::string& typed) {
    // Text that is no whole number and a count past the limit both come back as nothing, so the
    // caller has one sentence for both. Blank is handled by the caller, which takes it as 0 before
    // calling.
    const auto v = numbers::read_typed_whole(typed);
    if (!v || *v > MAX_COUNT)
        return std::nullopt;
    return v;
}

// Turns one entry of the record into what the database stores. A boolean becomes 0 or 1, null
// stays null, and a list or object is kept as its JSON text.
db::Value to_value(const json& v) {
    switch (v.type()) {
    case json::value_t::null:
        return db::Value();
    case json::value_t::boolean:
        return db::Value(std::int64_t(v.get<bool>()));
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return db::Value(v.get<std::int64_t>());
    case json::value_t::number_float:
        return db::Value(v.get<double>());
    case json::value_t::string:
        return db::Value(v.get<std::string>());
    default:
        return db::Value(v.dump());
    }
}

// A missing key, a null or a text reads as 0, so a check built on this can't tell "not given" from
// zero.
double num_in(const json& rec, const char* key) {
    auto it = rec.find(key);
    return it != rec.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string text_in(const json& rec, const char* key) {
    auto it = rec.find(key);
    return it != rec.end() && it->is_string() ? it->get<std::string>() : "";
}

// The boxes of dollars and cents: an amount with more places is refused, never rounded.
bool is_cents_box(const std::string& k) {
    static const std::set<std::string> boxes{
        "salary_per_period", "w4_other_credits", "step4a", "step4b", "step4c", "mi_additional"};
    return boxes.contains(k);
}

// The hourly rate, read as every rate of dollars an hour is. A rate of more than four places
// (which the pay figures would round away) is taken only when it is the one already stored, and
// one typed below 0 is read, so the pay type's own check says why it can't be.
web::fields::Field<double> hourly_rate(const Save& s, const std::string& typed) {
    // The box itself has no upper limit, because run_checks refuses every number from MAX_NUMBER
    // up with its own sentence. The stored rate goes along so that an employee with a rate of more
    // than four places can be saved again unchanged.
    const cents::Box box{.label = label_or(NUMBER_LABELS(), "hourly_rate"),
                         .max = std::numeric_limits<double>::max(),
                         .if_empty = 0.0,
                         .stored = s.stored ? db::value_number((*s.stored)["hourly_rate"])
                                            : std::nullopt};
    // Tried in two passes. "18.50" passes the first. "-5" fails it, passes the second with the
    // minus allowed, and comes back as -5 for the pay type's check to refuse. Text that neither
    // pass takes is refused with the first pass's sentence.
    if (auto rate = cents::read_rate_box(typed, box))
        return {rate.value, {}};
    else if (auto below = cents::read_rate_box(
                 typed, {.label = box.label, .max = box.max, .min = -box.max, .minus = true});
             below && *below.value < 0)
        return {below.value, {}};
    else
        return web::fields::Field<double>::refused(std::move(rate.sentence));
}

// The whole-number boxes' problems beside their boxes: each sentence begins with its label.
void mark_whole_number_fields(Save& s) {
    // The loop for whole numbers in run_checks puts its refusals in `problems` only; here they are
    // matched to their boxes by how the sentence begins. Reword "must be a whole number" there
    // without doing so here and the sentence no longer appears beside its box.
    for (const auto& k : INT_FIELDS()) {
        const std::string label = label_or(INT_LABELS(), k) + " must be a whole number";
        for (const auto& p : s.problems)
            if (p.rfind(label, 0) == 0)
                s.field_problems.emplace_back(k, p);
    }
}

// Every check of the employee page in its order; the record and the problems land in `s`.
void run_checks(Save& s) {
    // References into the Save: every line below fills the same record that the helpers called
    // later read and change.
    json& r = s.rec;
    const web::MultiDict& f = s.form;
    // Text fields.
    for (const auto& k : TEXT_FIELDS())
        r[k] = text::strip(f.get_or(k));
    // A number that is too long is refused here and left out of the lookup for duplicates below,
    // so it gets one sentence and not two.
    if (r["employee_number"].get<std::string>().size() > EMPLOYEE_NUMBER_LONGEST)
        refuse_field(s, "employee_number", "Employee number can be at most 20 characters.");
    // Replaces the value the loop above stored, since location is in TEXT_FIELDS too. Runs of
    // blanks inside are closed up, so "Main  Shop" and "Main Shop" are stored as one place.
    r["location"] = single_spaced(f.get_or("location"), 60);

    // Employee number, unique within the company.
    if (const std::string number = r["employee_number"];
        !number.empty() && number.size() <= EMPLOYEE_NUMBER_LONGEST) {
        // Case and outer blanks don't make a number different: "a7" is refused when another
        // employee has "A7 ". The employee being saved is left out by id; a new one has none yet,
        // and -1 stands in for it.
        auto other = s.conn.query_one(
            "SELECT first_name, last_name FROM employees WHERE company_id = ? AND id != ? AND "
            "lower(trim(employee_number)) = lower(?) ORDER BY id LIMIT 1",
            {s.company.integer("id"), s.emp_id.value_or(-1), number});
        if (other)
            refuse_field(s, "employee_number",
                         "Employee number " + number + " is already used by " +
                             other->text("first_name") + " " + other->text("last_name") + ".");
    }

    // Numbers.
    for (const auto& k : NUM_FIELDS()) {
        // The sentences below all begin with this label, the box's name as the page shows it.
        const std::string label = label_or(NUMBER_LABELS(), k);
        web::fields::Field<double> v;
        if (is_cents_box(k)) {
            // Read as every box of dollars is, each refusal saying why. None is below 0; an
            // amount typed below 0 is read, so the box's own check says why it can't be.
            const double most = MAX_NUMBER - 0.01;
            // The largest amount taken is 9,999,999.99. With "-5" in the Michigan box the first
            // read refuses, the second gives -5, and the check on `mi_additional` further down
            // refuses it with its own sentence.
            v = web::fields::money(f.get_or(k), {.label = label, .max = most, .if_empty = 0.0});
            if (!v)
                if (auto below = web::fields::money(
                        f.get_or(k), {.label = label, .max = most, .min = -most, .minus = true});
                    below && *below < 0)
                    v = below;
        } else if (k == "hourly_rate") {
            // May come back below 0 on purpose; pay_fields runs later and needs the number to
            // judge it against the pay type.
            v = hourly_rate(s, f.get_or(k));
        } else if (k == "fit_extra_pct" || k == "mi_extra_pct") {
            // A percent takes no sign, as every percent box reads.
            v = web::fields::number(f.get_or(k),
                                    web::fields::NumberRule(0, 100, label + " must be a number")
                                        .out_of_range(label + " must be between 0 and 100")
                                        .empty_means(0.0));
        } else {
            web::fields::NumberRule rule(-web::fields::ANY_NUMBER_BOUND,
                                         web::fields::ANY_NUMBER_BOUND,
                                         label + " must be a number");
            // A figure too large for any box is refused for its size, not as no number.
            rule.empty_means(0.0).out_of_range(label + " must be less than 10,000,000");
            // A negative number passes here as long as it is above -10,000,000, so the lower limit
            // of such a box has to come from a later check.
            v = web::fields::number(f.get_or(k), rule);
        }
        // A refused box leaves 0 in the record, so the checks that follow still find a number. The
        // 0 is never saved, because refuse_field has added a problem and save() stops on any
        // problem.
        double value = 0;
        if (!v)
            refuse_field(s, k, v.error);
        else if (std::fabs(*v) >= MAX_NUMBER)
            refuse_field(s, k, label + " must be less than 10,000,000");
        else
            value = *v;
        r[k] = value;
    }

    // Vacation accrual amount.
    try {
        // An amount that can't be read throws a UserError, whose text becomes the refusal beside
        // the box. No value at all counts as 0.
        r["vac_rate"] =
            rates::parse_rate(f.get_or("vac_rate"), "Vacation accrual amount").value_or(0.0);
    } catch (const UserError& e) {
        refuse_field(s, "vac_rate", e.what());
        r["vac_rate"] = 0.0;
    }

    // Whole numbers.
    for (const auto& k : INT_FIELDS()) {
        const std::string typed = text::strip(f.get_or(k));
        // Blank is 0 and not a mistake, as the sentence below tells the person.
        std::optional<std::int64_t> v = typed.empty() ? 0 : whole_zero_or_more(typed);
        if (!v)
            s.problems.push_back(label_or(INT_LABELS(), k) +
                                 " must be a whole number from 0 to 99 (blank = 0)");
        r[k] = v.value_or(0);
    }

    // The text, number and count boxes are in the record by now; the optional numbers and the
    // flags are not. Moving these two calls changes what they can find there.
    w4_step3_typed(s);
    w4_step3_fields(s);

    // Optional numbers.
    for (const auto& k : OPT_NUM_FIELDS()) {
        const std::string typed = text::strip(f.get_or(k));
        if (typed.empty()) {
            // Null, not 0, is what blank means for these boxes: "0" typed for personal days gives
            // the employee none, while blank leaves the company number in force.
            r[k] = nullptr;
            continue;
        }
        const std::string label = label_or(NUMBER_LABELS(), k);
        // A comma only between thousands: "1,5" is refused, never read as 15.
        auto v = web::fields::number(typed, web::fields::NumberRule(-web::fields::ANY_NUMBER_BOUND,
                                                                    web::fields::ANY_NUMBER_BOUND,
                                                                    label + " must be a number")
                                                .with_thousands()
                                                .out_of_range(label + " must be less than "
                                                                      "10,000,000"));
        // All three ways out leave the key in the record, as null or as a number, so later code
        // can test its type without first asking whether it is there.
        if (!v) {
            refuse_field(s, k, v.error);
            r[k] = nullptr;
        } else if (std::fabs(*v) >= MAX_NUMBER) {
            refuse_field(s, k, label + " must be less than 10,000,000");
            r[k] = nullptr;
        } else {
            r[k] = *v;
        }
    }

    // Personal days: whole or half days, 0 to 30.
    if (r["float_days_own"].is_number()) {
        // Doubling shows whether the figure is in half days: 2.5 becomes 5, which is whole, and
        // passes; 2.25 becomes 4.5 and is refused. Written as a "not" around the whole test, so
        // that a value that is not a number fails as well.
        const double d = r["float_days_own"].get<double>();
        if (!(d >= 0 && d <= 30 && std::floor(d * 2) == d * 2)) {
            refuse_field(s, "float_days_own",
                         "Personal days per year for this employee must be from 0 to "
                         "30, in half days (blank = the company number)");
            r["float_days_own"] = nullptr;
        }
    }

    // Any text at all in the box means 1. A box the form doesn't send means 0, so a form that
    // leaves out a flag clears it for an employee already stored.
    for (const auto& k : FLAG_FIELDS())
        r[k] = std::int64_t(!f.get_or(k).empty());
    // Comes after the flags, since "active" is one of them: a new employee starts active whatever
    // the form held.
    if (!s.emp_id)
        r["active"] = std::int64_t(1);

    // One problem covers both names. The mark goes beside the first name when that is blank, even
    // if the last name is blank too.
    if (text_in(r, "first_name").empty() || text_in(r, "last_name").empty())
        refuse_field(s, text_in(r, "first_name").empty() ? "first_name" : "last_name",
                     "First and last name are required");

    // Dates other records are compared with as text are kept as YYYY-MM-DD, whichever way they
    // were typed.
    for (const auto& [k, label] : {std::pair<const char*, const char*>{"hire_date", "Hire date"},
                                   {"term_date", "Termination date"}}) {
        // Both dates are replaced in the record by the form that sorts as text, so 2024-02-01
        // comes before 2024-10-01. A date that can't be read stays as typed, and the refusal stops
        // the save.
        if (auto d = views::typed_date_or_blank(text_in(r, k)))
            r[k] = *d;
        else
            refuse_field(s, k, views::date_refusal(label, text_in(r, k)));
    }

    // Put in capitals before it is checked and stored, so "mi" is saved as "MI". Blank is allowed.
    const std::string state = text::upper(text_in(r, "state"));
    r["state"] = state;
    if (!state.empty() && !emp_import::is_usps_code(state))
        refuse_field(s, "state",
                     "State must be a 2-letter postal code like MI (" + text::truncate(state, 20) +
                         " isn't one)");

    if (auto p = w2forms::ttoc_problem(text_in(r, "tip_occupation_code1"),
                                       text_in(r, "tip_occupation_code2"));
        !p.empty())
        refuse_field(s, "tip_occupation_code1", p);

    // SSN: the masked echo of the page keeps what is stored.
    const std::string ssn_box = text_in(r, "ssn");
    // Only an employee already stored has a number to keep; for a new one the same text goes on to
    // the digit count and is refused.
    if (s.emp_id && text::upper(ssn_box).rfind("XXX-XX-", 0) == 0) {
        // With the key gone, the UPDATE doesn't name the column, nothing is sealed, and
        // identity_changed counts the SSN as unchanged. An empty text here would wipe the stored
        // number instead.
        r.erase("ssn");
    } else {
        // Only digits count, so "123 45 6789" and "123456789" are both stored as 123-45-6789. An
        // emptied box gives an empty text, which removes a stored SSN.
        std::string digits;
        for (char c : ssn_box)
            if (c >= '0' && c <= '9')
                digits += c;
        if (!ssn_box.empty() && digits.size() != 9)
            refuse_field(s, "ssn", "SSN must have 9 digits");
        else if (digits.size() == 9)
            r["ssn"] = digits.substr(0, 3) + "-" + digits.substr(3, 2) + "-" + digits.substr(5);
        else
            r["ssn"] = "";
    }

    for (const char* k : {"fit_extra_pct", "mi_extra_pct"}) {
        const double v = num_in(r, k);
        if (v < 0 || v > 100)
            refuse_field(s, k, NUMBER_LABELS().at(k) + " must be between 0 and 100");
    }
    // A negative additional amount would pay the employee tax the tables never withheld.
    if (num_in(r, "mi_additional") < 0)
        refuse_field(s, "mi_additional", "Additional Michigan withholding can't be negative");

    const std::string email = text_in(r, "email");
    if (!email.empty() && !mailer::valid_email(email))
        refuse_field(s, "email", "Email address is not valid");
    // The flags are in the record as 0 or 1 by now, which is why a number test works on this one.
    if (num_in(r, "email_stubs") != 0 && email.empty())
        refuse_field(s, "email", "Enter an email address to email pay stubs to this employee");
    // When the form has no such box the key stays out of the record, and an existing employee
    // keeps the method stored.
    if (f.has("notice_method")) {
        std::string method = f.get_or("notice_method");
        if (method != "hand" && method != "email" && method != "mail")
            method = "hand";
        // A value that is not one of the three is taken as "hand" without a refusal.
        r["notice_method"] = method;
        if (method == "email" && email.empty())
            refuse_field(s, "email",
                         "Enter an email address to send notices to this employee by email");
    }

    // These read and change the record the lines above have filled, so they come after the plain
    // boxes.
    vacation_fields(s);
    w4_form_fields(s);
    pay_fields(s);
    timebank_fields(s);
    schedule_fields(s);
    cpfamily_fields(s);
    benefit_fields(s);
    city_fields(s);
    // Last, because it goes through the finished list of problems; a sentence added after it would
    // miss its box.
    mark_whole_number_fields(s);
}

} // namespace

// One sentence in two lists: the first puts it beside its box, the second is what makes save()
// refuse. A problem put only in the first would not stop the save. The copy comes before the move,
// or the box would get an emptied text.
void refuse_field(Save& s, const std::string& field, std::string sentence) {
    s.field_problems.emplace_back(field, sentence);
    s.problems.push_back(std::move(sentence));
}

std::string single_spaced(const std::string& typed, std::size_t n) {
    std::string out;
    bool blank = false;
    for (char c : typed) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            blank = true;
            continue;
        }
        // The blank is written only when another character follows, so blanks at the start and end
        // vanish: "  Main \t Shop " becomes "Main Shop".
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    // Cut after the blanks are closed up, so they don't use up the room.
    return text::truncate(out, n);
}

// Each name is both the box read from the form and the column written. The names go into the SQL
// as they stand, so they must come from lists like this and never from what was posted.
const std::vector<std::string>& TEXT_FIELDS() {
    static const std::vector<std::string> v = {"first_name",
                                               "last_name",
                                               "address",
                                               "city",
                                               "state",
                                               "zip",
                                               "ssn",
                                               "hire_date",
                                               "term_date",
                                               "timeclock_id",
                                               "birth_date",
                                               "pay_type",
                                               "filing_status",
                                               "city_name",
                                               "vac_method",
                                               "email",
                                               "vac_weeks_grant",
                                               "vac_avg_basis",
                                               "w4_version",
                                               "w4_old_status",
                                               "tip_occupation_code1",
                                               "tip_occupation_code2",
                                               "middle_name",
                                               "employee_number",
                                               "location"};
    return v;
}
// Blank is stored as 0 for these; a number for which blank must mean something else belongs in
// OPT_NUM_FIELDS.
const std::vector<std::string>& NUM_FIELDS() {
    static const std::vector<std::string> v = {"hourly_rate",
                                               "salary_per_period",
                                               "w4_other_credits",
                                               "step4a",
                                               "step4b",
                                               "step4c",
                                               "mi_additional",
                                               "fit_extra_pct",
                                               "mi_extra_pct",
                                               "vac_weeks_per_year",
                                               "scheduled_hours_week",
                                               "scheduled_days_week"};
    return v;
}
const std::vector<std::string>& INT_FIELDS() {
    static const std::vector<std::string> v = {"w4_children", "w4_other_deps", "mi_exemptions",
                                               "city_exemptions", "w4_allowances"};
    return v;
}
// Blank is stored as null for these, which keeps "not set" apart from a typed 0.
const std::vector<std::string>& OPT_NUM_FIELDS() {
    static const std::vector<std::string> v = {"vac_max_balance",     "vac_carryover_cap",
                                               "vac_divisor",         "vac_opening_hours",
                                               "scheduled_hours_day", "float_days_own"};
    return v;
}
const std::vector<std::string>& FLAG_FIELDS() {
    static const std::vector<std::string> v = {
        "step2",       "fit_exempt",           "mi_exempt", "city_resident", "active",
        "email_stubs", "vac_avg_include_paid", "nra"};
    return v;
}

// Both ends of the range are allowed. Blank gives back `blank` as it is, without checking it
// against the range.
std::optional<double> num(const web::MultiDict& f, const std::string& k, double lo, double hi,
                          std::optional<double> blank) {
    const std::string typed = text::strip(f.get_or(k));
    if (typed.empty())
        return blank;
    auto v = web::fields::number(typed, "");
    if (!v)
        throw std::invalid_argument("could not convert string to float: '" + typed + "'");
    // The exception carries the box's key and not a sentence, so the caller has to supply the
    // words a person reads.
    if (!(*v >= lo && *v <= hi))
        throw std::invalid_argument(k);
    return *v;
}

std::string seal_ssn(db::Connection& conn, const std::string& formatted) {
    // Comes before the key is asked for, so an employee without an SSN can be saved even when no
    // key is at hand.
    if (formatted.empty())
        return "";
    const auto dk = fieldcrypt::dk_of(conn);
    // Throws rather than giving the plain number back, which a caller would then store in clear.
    // save() turns the exception into an ordinary problem.
    if (!dk || dk->empty())
        throw UserError("The SSN can't be saved while Tallyworth is locked. Sign in again, then "
                        "save the employee.");
    return std::get<std::string>(fieldcrypt::seal_value(db::Value(formatted), *dk));
}

namespace {

// What of the W-2's employee box the save changes: "SSN", "name", "SSN and name" or empty.
std::string identity_changed(const json& rec, const db::Row& stored) {
    // Digits are compared, so 123456789 and 123-45-6789 are the same number. A record without the
    // key, which is how the masked box arrives, counts as no change.
    const bool ssn = rec.contains("ssn") && emp_import::ssn_digits(rec["ssn"].get<std::string>()) !=
                                                emp_import::ssn_digits(stored.text("ssn"));
    bool name = false;
    for (const char* k : {"first_name", "middle_name", "last_name"})
        if (rec.contains(k) && rec[k].is_string() &&
            text::strip(rec[k].get<std::string>()) != text::strip(stored.text(k)))
            name = true;
    return ssn && name ? "SSN and name" : ssn ? "SSN" : name ? "name" : "";
}

// Whether the save gives the employee another address than the one stored (the W-2's box f).
bool address_changed(const json& rec, const db::Row& stored) {
    // Blanks around a value make no difference but capitals do: a stored "mi" against "MI" from
    // the form counts as a changed address.
    for (const char* k : {"address", "city", "state", "zip"})
        if (rec.contains(k) && rec[k].is_string() &&
            text::strip(rec[k].get<std::string>()) != text::strip(stored.text(k)))
            return true;
    return false;
}

// The W-2s already made that the save changes: a new SSN or name, address, box 13 answer or
// tipped occupation code.
madeforms::Changes w2s_changed(db::Connection& conn, std::int64_t company_id, const json& rec,
                               const db::Row& stored, const madeforms::Person& who) {
    // Gathers the answers of four separate questions, so one save that changes both name and
    // address asks the person once about all of it.
    madeforms::Changes out;
    if (const std::string what = identity_changed(rec, stored); !what.empty())
        out = madeforms::of_identity(conn, company_id, who, what);
    if (address_changed(rec, stored))
        madeforms::merge(out, madeforms::of_address(conn, company_id, who));
    for (const char* k : {"tip_occupation_code1", "tip_occupation_code2"})
        if (rec.contains(k) && rec[k].is_string() &&
            text::upper(text::strip(rec[k].get<std::string>())) !=
                text::upper(text::strip(stored.text(k)))) {
            madeforms::merge(out, madeforms::of_tip_codes(conn, company_id, who));
            // One changed code is enough; going on would ask about the same forms twice.
            break;
        }
    // No comparison is made here: the old and new answers are both handed over, and
    // of_retirement_plan works out what they mean.
    if (rec.contains("w2_retirement_plan") && rec["w2_retirement_plan"].is_string())
        madeforms::merge(out, madeforms::of_retirement_plan(
                                  conn, company_id, who, stored.text("w2_retirement_plan"),
                                  rec["w2_retirement_plan"].get<std::string>()));
    return out;
}

} // namespace

SaveResult save(web::Request& rq, const web::MultiDict& form, const SaveOptions& opts) {
    if (!rq.g.conn || !rq.g.company)
        throw web::HttpError(404);
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t company_id = company.integer("id");
    // The checks that others could race (the employee number, the drafts blocking a move) and
    // the write are one transaction: its lock is taken before the first check is read.
    std::optional<db::Transaction> tx;
    // A dry run takes no lock. Every later use of `tx` comes after the dry run has returned, and
    // new code using it has to keep to that.
    if (!opts.dry_run)
        tx.emplace(conn);
    // Found by company as well as id, so the id of another company's employee gives no row and is
    // refused further down.
    std::optional<db::Row> stored;
    if (opts.emp_id)
        stored = conn.query_one("SELECT * FROM employees WHERE id = ? AND company_id = ?",
                                {*opts.emp_id, company_id});
    Save s{.conn = conn,
           .company = company,
           .form = form,
           .emp_id = opts.emp_id,
           .stored = stored,
           .today = rq.g.today,
           .quiet = opts.quiet,
           .rec = json::object(),
           .problems = {},
           .field_problems = {},
           .pg_move_msgs = {},
           .notes = {},
           .pg_moved_from = std::nullopt};
    SaveResult out;

    run_checks(s);

    // Refuse before anything is written when the SSN could only be stored in clear.
    std::string sealed;
    // Done even for a dry run, so a locked program is reported there as well. The result waits in
    // `sealed` while the record keeps the plain number, which w2s_changed still has to compare.
    if (s.problems.empty() && s.rec.contains("ssn")) {
        try {
            sealed = seal_ssn(conn, s.rec["ssn"].get<std::string>());
        } catch (const UserError& e) {
            s.problems.push_back(e.what());
        }
    }
    if (opts.emp_id && !stored && s.problems.empty())
        s.problems.push_back("That employee is no longer in this company; nothing was saved.");
    // A new SSN, name, address or box 13 answer is asked about under the save's lock when a W-2
    // made carries the old one.
    if (stored && s.problems.empty()) {
        // Kept in the result even when the save is refused, so the caller can show which forms are
        // meant. The person is named as stored, not as typed, since that is the name on those
        // forms.
        out.forms_changed = w2s_changed(
            conn, company_id, s.rec, *stored,
            {*opts.emp_id, stored->text("first_name") + " " + stored->text("last_name")});
        // The last argument says whether the form came with its box ticked. An empty answer lets
        // the save go on.
        const std::string why = made_ask::refusal(rq, SAVE_IDENTITY, out.forms_changed,
                                                  !form.get_or(madeforms::TICK_FIELD).empty());
        if (!why.empty())
            s.problems.push_back(why);
    }

    // Leaves out.ok alone, so a refusal made after it was set to true has to set it back first, as
    // the two below do.
    auto refuse = [&] {
        if (!opts.quiet)
            for (const auto& p : s.problems)
                rq.flash(p, "error");
        out.problems = s.problems;
        out.field_problems = s.field_problems;
        return out;
    };
    if (!s.problems.empty())
        return refuse();
    out.ok = true;
    // Nothing has been flashed or claimed by this point, so the same form can still be posted for
    // a real save.
    if (opts.dry_run)
        return out;
    // A return filed that carries the employee (a UIA report's SSN and name) is compared with
    // what the save leaves, before it commits; the W-2s were asked about above.
    std::optional<madeforms::Watch> watch;
    // Has to exist before the UPDATE, because it compares how things stood with what the save
    // leaves. A new employee can't be on a return already filed and needs none.
    if (opts.emp_id)
        watch.emplace(conn, company_id,
                      dates::read_date(rq.g.today).value_or(dates::local_today()));
    // The same new-employee form posted again (a double click) finds its claim under the write
    // lock and adds nobody: the first post added them.
    if (!opts.emp_id &&
        !form_token::claim_posted(conn, "employee", form.get_or(std::string(form_token::FIELD)))) {
        // The claim is made after all the checks, so a form refused for a typing slip can be
        // corrected and posted again. No problem is listed here: the caller has to look at `again`
        // to tell this from a refusal.
        out.ok = false;
        out.again = true;
        return out;
    }

    city_warning(s);
    for (const auto& [category, message] : s.notes)
        if (!opts.quiet)
            rq.flash(message, category);
    // Inside the transaction and before the column check, so whatever it puts in the record is
    // checked and written with the rest.
    pay_group_move(s);

    // The row written, given out as saved once the write is committed.
    std::int64_t written = 0;
    // Seal the SSN; the history gets the plain number, masked there.
    std::optional<std::string> plain_ssn;
    // Order matters: the plain number is copied out for the history and its last four digits are
    // taken before the sealed text replaces it.
    if (s.rec.contains("ssn")) {
        plain_ssn = s.rec["ssn"].get<std::string>();
        s.rec["ssn_last4"] = fieldcrypt::last4(db::Value(*plain_ssn));
        s.rec["ssn"] = sealed;
    }

    // Column names come from the field lists only; make sure each is a real column.
    const auto columns = fieldcrypt::cols(conn, "employees");
    // A name that is no column is a mistake in the program and not in the typing, so it throws
    // instead of becoming a sentence for the person.
    for (const auto& [k, v] : s.rec.items())
        if (!columns.count(k))
            throw std::logic_error("employee save: unknown column " + k);

    if (opts.emp_id) {
        // Read again, because pay_group_move has run since `stored` was read; the history then
        // compares with the row as it stands just before the UPDATE.
        auto before = conn.query_one("SELECT * FROM employees WHERE id = ? AND company_id = ?",
                                     {*opts.emp_id, company_id});
        std::string set;
        db::Params params;
        for (const auto& [k, v] : s.rec.items()) {
            // Names and values are added in the same pass, so they stay in step: "city=?, state=?"
            // goes with the two values in that order. The two ids for the WHERE must follow them.
            set += (set.empty() ? "" : ", ") + k + "=?";
            params.push_back(to_value(v));
        }
        params.push_back(*opts.emp_id);
        params.push_back(company_id);
        if (tx->execute("UPDATE employees SET " + set + " WHERE id=? AND company_id=?", params) !=
            1) {
            // Undoes whatever this transaction has written so far, before the person is told that
            // nothing was saved.
            tx->rollback();
            s.problems = {"That employee is no longer in this company; nothing was saved."};
            out.ok = false;
            return refuse();
        }
        audit::Fields after;
        for (const auto& [k, v] : s.rec.items()) {
            // Follows from the SSN, so listing it would show one change twice.
            if (k == "ssn_last4")
                continue;
            after.emplace_back(k, k == "ssn" && plain_ssn ? db::Value(*plain_ssn) : to_value(v));
        }
        audit::ChangeOptions how;
        how.company_id = company_id;
        how.employee_id = *opts.emp_id;
        how.kind_of = &audit::EMP_KINDS();
        audit::log_changes(conn, "employee", *opts.emp_id, before, after, how);
        written = *opts.emp_id;
    } else {
        // Added only for a new row and after the column check. The UPDATE above doesn't set it, so
        // a save can't move an employee to another company.
        s.rec["company_id"] = company_id;
        std::string names, marks;
        db::Params params;
        for (const auto& [k, v] : s.rec.items()) {
            names += (names.empty() ? "" : ",") + k;
            marks += marks.empty() ? "?" : ",?";
            params.push_back(to_value(v));
        }
        tx->execute("INSERT INTO employees (" + names + ") VALUES (" + marks + ")", params);
        // Read before the history is written, because the next row inserted on this connection
        // would change the answer.
        const std::int64_t id = conn.last_insert_rowid();
        if (!opts.quiet) {
            audit::Entry e;
            e.company_id = company_id;
            e.entity = "employee";
            e.entity_id = id;
            e.employee_id = id;
            e.note = "Employee added: " + text_in(s.rec, "first_name") + " " +
                     text_in(s.rec, "last_name");
            audit::log(conn, "employee", e);
        }
        written = id;
    }
    if (watch) {
        // Runs after the row is written and before the commit, the one moment when the new state
        // can be seen and still be refused.
        const madeforms::Changes found = watch->changed(false);
        madeforms::merge(out.forms_changed, found);
        // Only what the watch found is asked about, since the W-2s had their question earlier. The
        // same tick answers both.
        if (const std::string why = made_ask::refusal(rq, SAVE_IDENTITY, found,
                                                      !form.get_or(madeforms::TICK_FIELD).empty());
            !why.empty()) {
            // The return leaves the transaction uncommitted, so neither the UPDATE nor its history
            // rows stand.
            out.ok = false;
            s.problems.push_back(why);
            return refuse();
        }
    }
    tx->commit();
    // Saved only once committed: a save the watch refused wrote nothing, and says so.
    out.emp_id = written;
    out.pg_move_msgs = s.pg_move_msgs;
    return out;
}

} // namespace tw::views::employees
