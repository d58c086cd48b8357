/*
 * Checks the pay part of an employee being saved and builds the choices the edit page offers.
 * pay_fields, benefit_fields and pay_group_move share one Save: they read its form, put values
 * into its record and add refusals or messages to it. pay_fields has to run before the other two,
 * because it settles the pay type benefit_fields tests and notes the old group pay_group_move
 * starts from. pay_group_move may then rewrite the salary in the record. pay_context stands apart
 * and turns the rules' lists into JSON for the page.
 */
#include "views/employees/pay.hpp"

#include <cmath>
#include <cstdio>

#include "core/box_text.hpp"
#include "core/cents.hpp"
#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/rules/benefits.hpp"
#include "engine/rules/family.hpp"
#include "engine/rules/garnish.hpp"
#include "views/employees/cpfamily.hpp"
#include "views/shared/date_boxes.hpp"
#include "web/fields.hpp"

namespace tw::views::employees {

namespace {

using paygroups::freq_words;
using paygroups::periods_of;

// The company's active groups as the page lists them: {id, name, pay_frequency, active, main}.
json groups_json(db::Connection& conn, const db::Row& company) {
    json out = json::array();
    for (const auto& g : paygroups::all_groups(conn, company))
        out.push_back({{"id", g.id},
                       {"name", g.name},
                       {"pay_frequency", g.pay_frequency},
                       {"active", g.active},
                       {"main", g.main}});
    return out;
}

// A missing key, a null or a text gives the fallback, so callers can compare amounts without
// testing for null first; get<double>() would throw on those.
double num_in(const json& rec, const char* key, double fallback = 0.0) {
    auto it = rec.find(key);
    if (it == rec.end() || !it->is_number())
        return fallback;
    return it->get<double>();
}

std::string text_in(const json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || !it->is_string())
        return "";
    return it->get<std::string>();
}

// The match is exact, letter case included.
bool is_key(const Choices& list, const std::string& v) {
    for (const auto& [k, label] : list)
        if (k == v)
            return true;
    return false;
}

json pairs(const Choices& list) {
    json out = json::array();
    for (const auto& [k, label] : list)
        out.push_back(json::array({k, label}));
    return out;
}

// Relies on the date starting with its four-digit year; a text that doesn't gives 0.
int this_year(const std::string& today) {
    return static_cast<int>(numbers::read_typed_whole(today.substr(0, 4)).value_or(0));
}

// A whole id as typed; nothing for anything but digits.
std::optional<std::int64_t> typed_id(const std::string& typed) {
    // A blank choice means the main group, which is different from an unreadable one: that gives
    // nothing and is refused by the caller.
    if (typed.empty())
        return paygroups::MAIN;
    return numbers::read_id(typed);
}

// Four significant digits without trailing zeros: 3.3333 becomes "3.333" and 1.50 becomes "1.5".
std::string short_g(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", x);
    return buf;
}

// The stored row's value, overlaid by the record's when the record has the column.
double overlaid(const std::optional<db::Row>& stored, const json& rec, const char* key) {
    // The record's value counts only when it is a number; a null or a text there falls through to
    // the stored row.
    if (rec.contains(key) && rec[key].is_number())
        return rec[key].get<double>();
    if (stored && stored->has(key))
        return db::value_number((*stored)[key]).value_or(0.0);
    return 0.0;
}

// An empty text in the record still wins over the stored one; only a missing or non-text value
// falls back.
std::string overlaid_text(const std::optional<db::Row>& stored, const json& rec, const char* key) {
    if (rec.contains(key) && rec[key].is_string())
        return rec[key].get<std::string>();
    if (stored && stored->has(key))
        return stored->text(key);
    return "";
}

// The employee's per-paycheck amounts other than the salary, as short review lines.
std::vector<std::string> other_per_paycheck(db::Connection& conn, std::int64_t emp_id,
                                            const std::optional<db::Row>& stored, const json& rec) {
    // Gathers amounts fixed per paycheck, which would add up to a different yearly total once the
    // number of paychecks changes. Zero amounts are left out, and nothing is altered here: the
    // lines are for a person to go over.
    std::vector<std::string> out;
    if (double v = overlaid(stored, rec, "step4c"); v != 0)
        out.push_back("extra federal withholding (W-4 step 4(c)) " + money::dollars(v));
    if (double v = overlaid(stored, rec, "mi_additional"); v != 0)
        out.push_back("extra Michigan withholding " + money::dollars(v));
    if (double v = overlaid(stored, rec, "er_hsa_per_period"); v != 0)
        out.push_back("employer HSA contribution " + money::dollars(v));
    // vac_rate is an amount per paycheck only under this method, so it is left out under any
    // other.
    if (overlaid_text(stored, rec, "vac_method") == "per_period")
        if (double v = overlaid(stored, rec, "vac_rate"); v != 0)
            out.push_back("vacation earned per paycheck (" + short_g(v) + " hours)");
    // A deduction with a percent is skipped because it scales with the pay by itself; only fixed
    // dollar amounts need another look.
    for (const auto& d : conn.query("SELECT name, amount, percent FROM deductions WHERE "
                                    "employee_id = ? ORDER BY id",
                                    {emp_id}))
        if (d.real("amount") != 0 && d.real("percent") == 0)
            out.push_back("deduction \u201c" + d.text("name") + "\u201d " +
                          money::dollars(d.real("amount")));
    // A levy is listed whatever its amount, since its exempt figure depends on the pay period.
    // Other orders are listed only when they are fixed dollar amounts, as with deductions.
    for (const auto& g : conn.query("SELECT kind, name, amount, percent, levy_exempt FROM "
                                    "garnishments WHERE employee_id = ? AND active = 1 ORDER BY id",
                                    {emp_id})) {
        const std::string name = g.text("name");
        if (g.text("kind") == "levy")
            out.push_back("IRS levy \u201c" + (name.empty() ? std::string("Form 668-W") : name) +
                          "\u201d exempt amount " + money::dollars(g.real("levy_exempt")) +
                          " per pay period \u2014 look up the new figure in IRS Pub 1494 for the "
                          "new pay schedule");
        else if (g.real("amount") != 0 && g.real("percent") == 0)
            out.push_back("court order \u201c" + (name.empty() ? g.text("kind") : name) +
                          "\u201d " + money::dollars(g.real("amount")));
    }
    return out;
}

// Unlike text_in, this also takes values that aren't text, such as a number, and strips the
// result.
std::string json_text(const json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return "";
    return text::strip(box_text::text(*it));
}

// The one sentence the family card shows: what the family rules do for this company and person.
std::string family_summary(const std::optional<db::Row>& company, const json& emp) {
    // Both a blank and "0" mean no, whether the value arrived as text or as a number.
    const std::string partners = json_text(emp, "family_partners");
    return family::summary(company ? company->text("business_type") : "",
                           json_text(emp, "family_relation"), !partners.empty() && partners != "0");
}

} // namespace

// The lists are the deduction rules' own, so the page offers exactly the keys they read.
const Choices& CATCHUP_CHOICES() {
    return benefits::CATCHUP_CHOICES;
}
const Choices& HSA_COVERAGE() {
    return benefits::HSA_COVERAGE;
}
const Choices& W2_PLAN() {
    return benefits::W2_PLAN;
}
const Choices& MIN_WAGE_CLASSES() {
    return benefits::MIN_WAGE_CLASSES;
}
const Choices& SALARY_METHODS() {
    return benefits::SALARY_METHODS;
}

void pay_fields(Save& s) {
    json& r = s.rec;
    // An unknown or blank pay type is turned into hourly in the record itself, because the default
    // group below and the checks in benefit_fields read it from there.
    const std::string pay_type = text_in(r, "pay_type");
    if (pay_type != "hourly" && pay_type != "salary_exempt" && pay_type != "salary_nonexempt")
        r["pay_type"] = "hourly";

    // Without the box on the form an existing employee's group is left alone; only a new employee
    // is given a default further down.
    if (s.form.has("pay_group_id")) {
        const auto chosen = typed_id(text::strip(s.form.get_or("pay_group_id")));
        // The id has to be among this company's own groups, so a number belonging to another
        // company's group is refused. Text that isn't an id leaves chosen empty and gets the same
        // sentence.
        bool allowed = false;
        if (chosen)
            for (const auto& g : paygroups::all_groups(s.conn, s.company))
                allowed = allowed || g.id == *chosen;
        if (!allowed) {
            s.problems.push_back("Choose one of the company's pay groups.");
        } else {
            // Only someone already stored can move between groups; a new employee has no earlier
            // group and skips this.
            if (s.emp_id && s.stored) {
                const std::int64_t was = paygroups::id_of((*s.stored)["pay_group_id"]);
                if (was != *chosen) {
                    // Left unset when the group stays the same, which is how pay_group_move knows
                    // it has nothing to do.
                    s.pg_moved_from = was;
                    const auto drafts = paygroups::employee_open_drafts(s.conn, *s.emp_id);
                    // An open draft was figured for the old group, so the move is reported as a
                    // problem. Only the first draft is named even if there are several.
                    if (!drafts.empty())
                        s.problems.push_back(
                            "This employee is in the draft payroll for " +
                            drafts.front().text("period_start") + " to " +
                            drafts.front().text("period_end") + " (pay date " +
                            drafts.front().text("pay_date") +
                            "). Finalize or delete that draft first; the new pay group then "
                            "starts with the next payroll.");
                }
            }
            r["pay_group_id"] = *chosen;
        }
    } else if (!s.emp_id && paygroups::has_groups(s.conn, s.company.integer("id"))) {
        // Reads the pay type again from the record, so a type corrected to hourly above gets the
        // group meant for hourly people.
        r["pay_group_id"] = paygroups::default_group(s.conn, s.company, text_in(r, "pay_type"));
    }

    // A blank box clears the birthday to null. A date that can't be read is refused and the text
    // stays in the record as typed.
    const std::string birth = text::strip(text_in(r, "birth_date"));
    if (birth.empty())
        r["birth_date"] = nullptr;
    else if (auto d = views::typed_date(birth))
        r["birth_date"] = *d;
    else
        refuse_field(s, "birth_date", views::date_refusal("Birthday", birth));
}

// Puts a usable value in the record even for most refused boxes, usually 0 or the default, so the
// later checks can do arithmetic on it; the refusal itself is carried by the field problems.
void benefit_fields(Save& s) {
    json& r = s.rec;
    const int year = this_year(s.today);
    // Tells whether the form had this section at all. Without the test, a form lacking it would
    // read as all blanks and overwrite the stored figures with zeros and defaults.
    if (s.form.has("benefits_shown")) {
        const std::pair<const char*, const Choices*> choices[] = {
            {"ret_catchup", &CATCHUP_CHOICES()},
            {"hsa_coverage", &HSA_COVERAGE()},
            {"w2_retirement_plan", &W2_PLAN()},
            {"min_wage_class", &MIN_WAGE_CLASSES()}};
        for (const auto& [key, list] : choices) {
            // An unknown key falls back to the first entry, so the order of each list matters: its
            // first entry is the default, and the list must not be empty.
            const std::string v = s.form.get_or(key);
            r[key] = is_key(*list, v) ? v : list->front().first;
        }
        const std::pair<const char*, const char*> amounts[] = {
            {"ret_other_ytd", "Deferrals at another employer"},
            {"er_hsa_per_period", "Employer HSA contribution"}};
        // Read as every box of dollars is, each refusal under its box.
        for (const auto& [key, label] : amounts) {
            // A blank box is 0 and no refusal. A refused one also leaves 0 in the record, next to
            // its sentence.
            const auto v = cents::read_box(s.form.get_or(key),
                                           {.label = label, .max = 999999.99, .if_empty = 0.0});
            if (!v)
                refuse_field(s, key, v.sentence);
            r[key] = v.value.value_or(0.0);
        }
        const std::pair<const char*, const char*> years[] = {
            {"ret_other_year", "Year of other-employer deferrals"},
            {"ret_prior_fica_year", "Year of the social security wages for Roth catch-up"}};
        for (const auto& [key, label] : years) {
            // A year is digits alone: "2.026e3" or "+2026" is refused, never read as 2026.
            const std::string typed = text::strip(s.form.get_or(key));
            std::int64_t whole = 0;
            if (!typed.empty()) {
                // 0, as a blank year is drawn, stands for none.
                const std::string sentence = std::string(label) + " must be a year like " +
                                             std::to_string(year) + " (or blank)";
                // The rule admits 0 to 2100 and the next test narrows it to 0 or 1900 and later:
                // 1899 passes the first and is refused by the second, using the same sentence.
                const auto v = web::fields::whole_number(
                    typed, web::fields::WholeNumberRule(0, 2100, sentence).digits_at_most(4));
                if (v && (*v == 0 || *v >= 1900))
                    whole = *v;
                else
                    refuse_field(s, key, v ? sentence : v.error);
            }
            r[key] = whole;
        }
        // An amount typed without a year is taken as this year's.
        if (num_in(r, "ret_other_ytd") != 0 && num_in(r, "ret_other_year") == 0)
            r["ret_other_year"] = year;
        const std::string fica = text::strip(s.form.get_or("ret_prior_fica"));
        // Blank is stored as null, not 0, so "no figure given" stays distinct from wages of zero.
        if (fica.empty()) {
            r["ret_prior_fica"] = nullptr;
        } else {
            // Read as every box of dollars is: this figure decides whether the catch-up must be
            // Roth, so "2.675" or "+500" is refused beside the box, never rounded or signed.
            const auto v = cents::read_box(
                fica, {.label = "Last year's social security wages from you, for Roth catch-up",
                       .max = 99999999.99});
            if (!v)
                refuse_field(s, "ret_prior_fica", v.sentence);
            r["ret_prior_fica"] = v.value ? json(*v.value) : json(nullptr);
            // The wages are last year's by definition of the box, so with no year typed, a save in
            // 2031 records 2030.
            if (num_in(r, "ret_prior_fica_year") == 0)
                r["ret_prior_fica_year"] = year - 1;
        }
    }
    // Read here rather than handed over, so it is the type as pay_fields left it.
    const std::string pay_type = text_in(r, "pay_type");
    if (s.form.has("salary_method")) {
        const std::string v = s.form.get_or("salary_method");
        r["salary_method"] = is_key(SALARY_METHODS(), v) ? v : std::string("fixed");
    }
    if (s.form.has("salary_hours_week")) {
        // Read as every box of hours is, whatever the pay type: what is typed is never dropped.
        const std::string typed = s.form.get_or("salary_hours_week");
        // As in other boxes of hours, only text of up to 400 characters is tested for being blank;
        // longer text goes to read_box.
        const bool blank = typed.size() <= 400 && text::strip(typed).empty();
        const auto v = quantity::read_box(typed, {.unit = quantity::Unit::hours, .most = 80});
        // Three ways through: unreadable or over 80 is refused and 40 put in its place; a number
        // above 0, such as 37.5, is kept; blank or 0 becomes 40.
        if (!blank && !v) {
            refuse_field(s, "salary_hours_week",
                         "Hours the salary covers each week: " + v.sentence);
            r["salary_hours_week"] = 40.0;
        } else if (!blank && *v.value > 0) {
            r["salary_hours_week"] = *v.value;
        } else {
            // Only a nonexempt salary is refused for a blank or 0; for the other pay types 40 is
            // filled in without a word.
            if (pay_type == "salary_nonexempt")
                refuse_field(
                    s, "salary_hours_week",
                    "Hours the salary covers each week must be more than 0 and at most 80");
            r["salary_hours_week"] = 40.0;
        }
    }
    const double rate = num_in(r, "hourly_rate"), salary = num_in(r, "salary_per_period");
    // A box already refused as typed says its one sentence: its 0 is no rate anyone typed.
    auto refused = [&](const char* field) {
        // Looks through the refusals gathered so far, including any added before this method ran,
        // so the order of the checks decides which sentence a box shows.
        for (const auto& [f, sentence] : s.field_problems)
            if (f == field)
                return true;
        return false;
    };
    // Each pay type must have the figure it is paid from: a salary above 0 for both salaried
    // types, an hourly rate above 0 for the rest.
    if (pay_type == "salary_nonexempt") {
        if (salary <= 0 && !refused("salary_per_period"))
            refuse_field(s, "salary_per_period",
                         "Salary per pay period must be greater than zero for a salaried employee");
    } else if (pay_type == "salary_exempt") {
        if (salary <= 0 && !refused("salary_per_period"))
            refuse_field(
                s, "salary_per_period",
                "Salary per pay period must be greater than zero for a salaried exempt employee");
        if (rate < 0)
            refuse_field(s, "hourly_rate", "Hourly rate can't be negative");
    } else if (rate <= 0 && !refused("hourly_rate")) {
        // A rate of -5 is refused here as not above zero; the last check below then finds the box
        // already refused and adds no second sentence.
        refuse_field(s, "hourly_rate", "Hourly rate must be greater than zero");
    }
    // A stored figure is read by every later change of pay type, so neither is below 0 whatever
    // type is chosen today.
    if (salary < 0 && !refused("salary_per_period"))
        refuse_field(s, "salary_per_period", "Salary per pay period can't be negative");
    // Mostly for a salaried nonexempt person, whose rate the branches above don't look at. For an
    // exempt one the negative rate was already refused there.
    if (rate < 0 && !refused("hourly_rate"))
        refuse_field(s, "hourly_rate", "Hourly rate can't be negative");
}

// Explains a change of pay group and, when the two groups pay at different frequencies, converts
// the salary or warns that it wasn't. Without pg_moved_from from pay_fields it only clears the old
// messages.
void pay_group_move(Save& s) {
    // Cleared before any return, so messages from an earlier call can't be left standing or
    // doubled.
    s.pg_move_msgs.clear();
    if (!s.emp_id || !s.pg_moved_from || !s.rec.contains("pay_group_id"))
        return;
    const std::int64_t from = *s.pg_moved_from;
    const std::int64_t to = s.rec["pay_group_id"].get<std::int64_t>();
    // Either group may come back empty; the first message then uses general words, and the
    // conversion is skipped.
    const auto old_group = paygroups::get_group(s.conn, s.company, from);
    const auto new_group = paygroups::get_group(s.conn, s.company, to);
    const std::string first = text_in(s.rec, "first_name"), last = text_in(s.rec, "last_name");
    const std::string name = text::strip(first + " " + last);

    // Finds the last day paid in the old group. Only final runs with gross above 0 count, and
    // bonus runs don't, since a bonus says nothing about days covered. A blank run type is taken
    // as regular and a blank group as 0.
    auto last_paid = s.conn.query_one(
        "SELECT MAX(r.period_end) AS last_end FROM payroll_runs r JOIN pay_lines l ON "
        "l.run_id = r.id WHERE r.company_id = ? AND r.status = 'final' AND "
        "COALESCE(NULLIF(r.run_type, ''), 'regular') != 'bonus' AND "
        "COALESCE(NULLIF(r.pay_group_id, ''), 0) = ? AND l.employee_id = ? AND l.gross > 0",
        {s.company.integer("id"), from, *s.emp_id});
    // MAX gives one row even when no run matched, with NULL in it, so the text has to be tested as
    // well as the row.
    if (last_paid && !last_paid->text("last_end").empty())
        s.pg_move_msgs.emplace_back(
            "success", name + " was last paid through " + dates::us(last_paid->text("last_end")) +
                           " in " + (old_group ? old_group->name : "the old group") + ". " +
                           (new_group ? new_group->name : "The new group") +
                           " payrolls leave out the days already paid (a salary is prorated to "
                           "the days not yet paid), with a note on the payroll.");

    // With equal frequencies every per-paycheck amount still means the same over a year, so there
    // is nothing to convert or go over.
    if (!old_group || !new_group || old_group->pay_frequency == new_group->pay_frequency)
        return;
    const std::string old_freq = old_group->pay_frequency, new_freq = new_group->pay_frequency;
    const double salary = num_in(s.rec, "salary_per_period");
    const double stored_salary =
        s.stored ? db::value_number((*s.stored)["salary_per_period"]).value_or(0.0) : 0.0;
    // Falls back to the stored type in case the record doesn't carry one.
    const std::string pay_type = overlaid_text(s.stored, s.rec, "pay_type");
    if (pay_type.rfind("salary", 0) == 0 && salary > 0) {
        // A difference of half a cent or more from the stored salary means someone typed a new
        // figure, which is taken as already meant for the new schedule. With 2,000.00 stored,
        // 2,000.00 counts as untouched and 2,100.00 as typed.
        const bool typed = std::fabs(salary - stored_salary) >= 0.005;
        // If the page never asked, converting is the default; once it has asked, only "yes"
        // converts.
        const bool wanted =
            !s.form.has("pg_convert_shown") || s.form.get_or("pg_convert_salary") == "yes";
        if (typed) {
            s.pg_move_msgs.emplace_back("warning", "The salary per paycheck you typed (" +
                                                       money::dollars(salary) +
                                                       ") is used as the " + freq_words(new_freq) +
                                                       " amount; it was not converted.");
        } else if (wanted) {
            const double stored_year =
                s.stored ? db::value_number((*s.stored)["salary_per_year"]).value_or(0.0) : 0.0;
            // The salary per check and per year are computed together and both written, so the
            // record holds a matching pair. A missing yearly figure is passed as 0.
            const auto [per_check, yearly] =
                paygroups::convert_salary(salary, stored_year, old_freq, new_freq);
            s.rec["salary_per_period"] = per_check;
            s.rec["salary_per_year"] = yearly;
            // Uses salary, copied before the record was overwritten, so the sentence can show the
            // old amount next to the new one.
            s.pg_move_msgs.emplace_back(
                "success",
                paygroups::salary_move_text(name, salary, per_check, old_freq, new_freq, yearly));
        } else {
            // The per-check amount stays, so the year changes with the number of checks: 2,000 on
            // 52 paychecks comes to 104,000, where 26 gave 52,000.
            s.pg_move_msgs.emplace_back(
                "warning", "The salary per paycheck was left at " + money::dollars(salary) +
                               ", so the yearly salary changes to " +
                               money::dollars(salary * periods_of(new_freq)) + " (paid " +
                               freq_words(new_freq) + ").");
        }
    }
    // Reached for hourly people as well, since withholding and deductions can be fixed per
    // paycheck for anyone. These amounts are only listed and keep their values.
    const auto lines = other_per_paycheck(s.conn, *s.emp_id, s.stored, s.rec);
    if (!lines.empty())
        s.pg_move_msgs.emplace_back("warning", paygroups::review_text(name, lines, new_freq));
}

// Works without a company: the group list is then empty, the business type blank and the defaults
// 0.
json pay_context(db::Connection& conn, const std::optional<db::Row>& company, const json& emp) {
    json ctx = json::object();
    ctx["salary_methods"] = pairs(SALARY_METHODS());
    ctx["catchup_choices"] = pairs(CATCHUP_CHOICES());
    ctx["hsa_coverage"] = pairs(HSA_COVERAGE());
    ctx["w2_plan"] = pairs(W2_PLAN());
    ctx["min_wage_classes"] = pairs(MIN_WAGE_CLASSES());
    ctx["ded_labels"] = pairs(benefits::TYPE_LABELS);
    ctx["garnish_kinds"] = pairs(garnish::KINDS);
    // The same kinds as garnish_kinds, but keyed, so the page can look up one label without going
    // through the list of pairs.
    json labels = json::object();
    for (const auto& [k, label] : garnish::KINDS)
        labels[k] = label;
    ctx["garnish_labels"] = labels;
    json groups = company ? groups_json(conn, *company) : json::array();
    // A single group leaves nothing to choose, so the page gets an empty list, the same as with no
    // company.
    ctx["pay_groups"] = groups.size() > 1 ? groups : json::array();
    const db::Row* co = company ? &*company : nullptr;
    ctx["wc_options"] = pairs(wc_options(co));
    ctx["family_relations"] = pairs(family::RELATIONS());
    json states = json::object();
    for (const auto& [code, name] : family::RECIPROCAL_STATES())
        states[code] = name;
    ctx["recip_states"] = states;
    const std::string business = company ? company->text("business_type") : "";
    ctx["family_partnership"] = family::partnership(business);
    ctx["family_summary"] = family_summary(company, emp);
    // A missing column is treated like a missing company and gives 0, so the row is never indexed
    // by a name it doesn't have.
    auto whole = [&](const char* col) -> std::int64_t {
        if (!company || !company->has(col))
            return 0;
        return numbers::whole_number(db::value_json((*company)[col]));
    };
    ctx["pg_defaults"] = {{"hourly", whole("pg_default_hourly")},
                          {"salary", whole("pg_default_salary")}};
    return ctx;
}

} // namespace tw::views::employees
