#include "output/made_forms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "engine/rules/benefits.hpp"
#include "output/contractors/contractors.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/filings.hpp"
#include "output/w2/copies/forms.hpp"
#include "output/w2/made.hpp"

namespace tw::madeforms {

void merge(Changes& into, Changes more) {
    for (auto& t : more)
        if (std::none_of(into.begin(), into.end(), [&](const Touched& o) {
                return !o.which.empty() && !t.which.empty() ? o.which == t.which : o.what == t.what;
            }))
            into.push_back(std::move(t));
}

std::string names_text(const std::vector<std::string>& names) {
    std::vector<std::string> first(names.begin(),
                                   names.begin() + std::min<std::size_t>(names.size(), 5));
    std::string out = text::join(first, ", ");
    if (names.size() > 5)
        out += " and " + std::to_string(names.size() - 5) + " more";
    return out;
}

namespace {

Touched w2_touched(const w2forms::RunChange& change) {
    const std::string year = std::to_string(change.year);
    const std::string names = names_text(change.names);
    return {"W-2s of " + year + " were already made (" + text::join(change.made, "; ") + ")",
            "the " + year + " W-2 of " + names,
            "each needs a corrected W-2 (Form W-2c), and SSA a Form W-3c",
            "each of those W-2s needs a corrected W-2 (Form W-2c), and SSA a Form W-3c",
            "give " + names + " a corrected " + year + " W-2 (Form W-2c)",
            ""};
}

// Which W-2s a change is of: the company's, of the year, by the kind of change.
std::string w2_which(std::int64_t company_id, int year, const std::string& kind) {
    return fmt::format("w2|{}|{}|{}", company_id, year, kind);
}

const char* const MONTHS[] = {"January",   "February", "March",    "April",
                              "May",       "June",     "July",     "August",
                              "September", "October",  "November", "December"};

// A period key ("2026", "2026-Q1", "2026-01") in words: "2026", "Q1 2026", "January 2026".
std::string period_words(const std::string& key) {
    if (key.size() == 7 && key[5] == 'Q')
        return key.substr(5) + " " + key.substr(0, 4);
    if (key.size() == 7) {
        const int m = std::stoi(key.substr(5, 2));
        if (m >= 1 && m <= 12)
            return std::string(MONTHS[m - 1]) + " " + key.substr(0, 4);
    }
    return key;
}

// Whether the day (YYYY-MM-DD) falls in the period of the key.
bool holds(const std::string& key, const std::string& day) {
    if (day.size() < 10 || key.size() < 4 || key.substr(0, 4) != day.substr(0, 4))
        return false;
    if (key.size() == 4)
        return true;
    const int month = std::stoi(day.substr(5, 2));
    if (key.size() == 7 && key[5] == 'Q')
        return key[6] - '0' == (month - 1) / 3 + 1;
    return key.size() == 7 && key.substr(5, 2) == day.substr(5, 2);
}

// One return marked filed: its name with its period, what it needs now and the tick's part.
struct Return {
    std::string name;    // "the Form 941 of Q1 2026"
    std::string fix;     // "a Form 941-X"
    std::string promise; // "file a Form 941-X for Q1 2026"
};

// The returns a payroll's figures fill, by form key; none for a key that isn't one.
std::optional<Return> payroll_return(const std::string& form, const std::string& key) {
    const std::string p = period_words(key);
    if (form == "941")
        return Return{"the Form 941 of " + p, "a Form 941-X", "file a Form 941-X for " + p};
    if (form == "940")
        return Return{"the " + p + " Form 940", "an amended Form 940",
                      "file an amended " + p + " Form 940"};
    if (form == "mi5080")
        return Return{"the Michigan Form 5080 of " + p, "an amended Form 5080",
                      "file an amended Form 5080 for " + p};
    if (form == "mi5081")
        return Return{"the " + p + " Michigan Form 5081", "an amended Form 5081",
                      "file an amended " + p + " Form 5081"};
    if (form == "uia")
        return Return{"the UIA wage/tax report of " + p, "an adjusted report to UIA",
                      "send UIA an adjusted report for " + p};
    if (form == "city5321" || form == "city_annual")
        return Return{"the " + p + " city withholding reconciliation", "an amended reconciliation",
                      "file an amended " + p + " city reconciliation"};
    return std::nullopt;
}

// Any return the Returns page marks: those a payroll fills, and the W-2s, the Michigan copies
// and the Forms 1099-NEC filed.
Return any_return(const std::string& form, const std::string& key) {
    if (auto r = payroll_return(form, key))
        return *r;
    if (form == "w2")
        return {"the " + key + " W-2s and W-3 filed with SSA",
                "corrected W-2s (Forms W-2c) and a Form W-3c",
                "file corrected " + key + " W-2s (Forms W-2c) and a Form W-3c"};
    if (form == "miw2")
        return {"the " + key + " W-2s filed with Michigan Treasury", "corrected W-2s for Treasury",
                "send Treasury corrected " + key + " W-2s"};
    if (form == "1099")
        return {"the " + key + " Forms 1099-NEC", "corrected Forms 1099-NEC",
                "give the contractors and the IRS corrected " + key + " Forms 1099-NEC"};
    const filings::Form* f = filings::form_of(form);
    const std::string name = "the " + (f ? f->label : form) + " of " + period_words(key);
    return {name, "a corrected return", "file a corrected return for " + period_words(key)};
}

Touched filed_touched(const Return& r, const filings::Filing& f) {
    return {r.name + " was marked filed on " + dates::us(f.filed_date),
            r.name,
            "it needs " + r.fix,
            r.name + " needs " + r.fix,
            r.promise,
            ""};
}

std::string join_and(const std::vector<std::string>& parts) {
    if (parts.size() <= 1)
        return parts.empty() ? "" : parts.front();
    std::vector<std::string> head(parts.begin(), parts.end() - 1);
    return text::join(head, ", ") + " and " + parts.back();
}

} // namespace

Changes of_w2(db::Connection& conn, std::int64_t company_id, const std::vector<Person>& employees,
              int year) {
    // Said by whom it names: two findings of one payroll may name other people of one year.
    if (const auto w2 = w2forms::change_of(conn, company_id, year, employees))
        return {w2_touched(*w2)};
    return {};
}

Touched of_filed(const filings::Filing& mark) {
    return filed_touched(any_return(mark.form, mark.period_key), mark);
}

std::optional<Person> person(db::Connection& conn, std::int64_t company_id,
                             std::int64_t employee_id) {
    const auto e = conn.query_one("SELECT first_name, last_name FROM employees WHERE id = ? AND "
                                  "company_id = ?",
                                  {employee_id, company_id});
    if (!e)
        return std::nullopt;
    return Person{employee_id, e->text("first_name") + " " + e->text("last_name")};
}

Changes of_pay(db::Connection& conn, std::int64_t company_id, const std::vector<Person>& employees,
               const std::string& day) {
    if (day.size() < 10 || employees.empty())
        return {};
    Changes out = of_w2(conn, company_id, employees, std::stoi(day.substr(0, 4)));
    for (const auto& [which, f] : filings::filed(conn, company_id))
        if (holds(which.second, day))
            if (const auto r = payroll_return(which.first, which.second))
                out.push_back(filed_touched(*r, f));
    return out;
}

Changes of_payroll(db::Connection& conn, std::int64_t company_id, std::int64_t run_id) {
    const auto run = conn.query_one("SELECT pay_date FROM payroll_runs WHERE id = ? AND "
                                    "company_id = ?",
                                    {run_id, company_id});
    if (!run)
        return {};
    const std::string day = run->text("pay_date");
    if (day.size() < 10)
        return {};
    const int year = std::stoi(day.substr(0, 4));
    // Whom the payroll pays is read by name only when W-2s of its year were made, which its
    // change names them on; else only whether it pays anyone, as a return marked filed asks.
    const filings::Marks marks = filings::filed(conn, company_id);
    const w2forms::Made m = w2forms::made(conn, company_id, year, marks);
    std::vector<Person> employees;
    if (w2forms::names_anyone(m))
        employees = w2forms::paid_by(conn, run_id);
    else if (!w2forms::pays_anyone(conn, run_id))
        return {};
    if (employees.empty() && w2forms::names_anyone(m))
        return {};
    Changes out;
    if (const auto w2 = w2forms::change_of(m, year, employees))
        out.push_back(w2_touched(*w2));
    for (const auto& [which, f] : marks)
        if (holds(which.second, day))
            if (const auto r = payroll_return(which.first, which.second))
                out.push_back(filed_touched(*r, f));
    return out;
}

Changes of_repayment(db::Connection& conn, std::int64_t company_id, std::int64_t employee_id,
                     const std::string& check_day, const std::string& paid_on) {
    if (check_day.size() < 4 || paid_on.substr(0, 4) != check_day.substr(0, 4))
        return {};
    const auto e = person(conn, company_id, employee_id);
    return e ? of_pay(conn, company_id, {*e}, paid_on) : Changes{};
}

namespace {

// Each year's W-2s already made of the company's employees, as a change to all of them alters
// them.
std::vector<w2forms::RunChange> employer_w2s(db::Connection& conn, std::int64_t company_id) {
    std::map<int, std::vector<Person>> by_year;
    for (const auto& r : conn.query(
             "SELECT DISTINCT substr(r.pay_date, 1, 4) AS y, e.id, e.first_name, e.last_name "
             "FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id JOIN employees e ON "
             "e.id = pl.employee_id WHERE r.company_id = ? AND r.status = 'final' "
             "ORDER BY y, e.last_name, e.first_name",
             {company_id})) {
        const std::string y = r.text("y");
        if (y.size() == 4 && scan::all_digits(y))
            by_year[std::stoi(y)].emplace_back(r.integer("id"),
                                               r.text("first_name") + " " + r.text("last_name"));
    }
    std::vector<w2forms::RunChange> out;
    for (const auto& [year, people] : by_year)
        if (auto w2 = w2forms::change_of(conn, company_id, year, people))
            out.push_back(std::move(*w2));
    return out;
}

// A W-2 change in its own words: what the W-2 carries, what it needs said alone and beside other
// forms, and the tick's part (empty: the corrected W-2 of a change to pay).
Touched worded(const w2forms::RunChange& w2, const std::string& carries, std::string fix,
               std::string fix_named, std::string promise = "") {
    Touched t = w2_touched(w2);
    t.what += carries;
    t.fix = std::move(fix);
    t.fix_named = std::move(fix_named);
    if (!promise.empty())
        t.promise = std::move(promise);
    return t;
}

} // namespace

namespace {

// A change of the employer's part of the company's W-2s of a year, in the one set of words the
// question before a write, the note after it and the watch's findings all use: a new EIN
// (`W2_EIN`), name or address (`W2_BOX_C`), Michigan account number (`W2_BOX_15`), or with
// `kind` empty any of them, as Company Setup says it before anything is typed.
Touched employer_worded(std::int64_t company_id, const w2forms::RunChange& w2,
                        const std::string& kind) {
    const std::string y = std::to_string(w2.year), names = names_text(w2.names);
    Touched t;
    if (kind == W2_EIN)
        t = worded(w2, ", which carries the EIN as it was",
                   "each needs a corrected W-2 (Form W-2c), and SSA a Form W-3c showing the EIN "
                   "filed and the right one",
                   "the " + y +
                       " W-2s need a corrected W-2 (Form W-2c), and SSA a Form W-3c showing the "
                       "EIN filed and the right one");
    else if (kind == W2_BOX_15)
        // Box 15 is the state's: Treasury and the employees get the correction, SSA none.
        t = worded(w2, ", which carries the Michigan account number as it was (box 15)",
                   "each needs a corrected W-2 (Form W-2c) showing the number filed and the right "
                   "one, for the employee and Michigan Treasury; SSA needs none",
                   "the " + y +
                       " W-2s need a corrected W-2 (Form W-2c) for the employees and Michigan "
                       "Treasury",
                   "give " + names + " a corrected " + y +
                       " W-2 (Form W-2c) and send Michigan Treasury its copy");
    else if (kind == W2_BOX_C)
        // A W-2c has no box for the employer's name or address as filed: SSA takes none.
        t = worded(w2, ", which carries the company's name and address as they were (box c)",
                   "SSA takes no Form W-2c for these; if they were right when the W-2s were made, "
                   "nothing is needed, and if they were wrong, give the employees new copies "
                   "marked REISSUED STATEMENT (the W-2 page makes them again with the new ones)",
                   "the " + y +
                       " W-2s need new copies marked REISSUED STATEMENT only if the old name or "
                       "address was wrong",
                   "give " + names + " reissued " + y +
                       " W-2s if the old name or address was wrong");
    else
        t = worded(w2,
                   ", which carries the company's EIN, name, address and Michigan account number "
                   "as they are",
                   "a new EIN or Michigan account number needs a corrected W-2 (Form W-2c) for "
                   "each; a new name or address needs nothing if the old one was right, else new "
                   "copies marked REISSUED STATEMENT",
                   "the " + y + " W-2s need corrected or reissued copies as the change needs",
                   "give " + names + " corrected (Form W-2c) or reissued " + y +
                       " W-2s as the change needs");
    t.which = w2_which(company_id, w2.year, kind.empty() ? "employer" : kind);
    return t;
}

// An EIN as it is written, NN-NNNNNNN.
std::string ein_written(const std::string& ein) {
    const std::string d = w2forms::digits(ein);
    return d.size() == 9 ? d.substr(0, 2) + "-" + d.substr(2) : text::strip(ein);
}

} // namespace

namespace {

// The W-2s of the year marked filed that carry the employer's part a change of `kind` alters:
// the EIN is on every copy filed, box 15 on those of Michigan and the cities, box c on none that
// is corrected for it. Worded as any change of a return marked filed is.
void add_w2s_filed(Changes& out, db::Connection& conn, std::int64_t company_id, int year,
                   const std::string& kind) {
    if (kind != W2_EIN && kind != W2_BOX_15)
        return;
    const auto marks = filings::filed(conn, company_id);
    for (const std::string form : {"w2", "miw2", "city5321", "city_annual"}) {
        if (kind == W2_BOX_15 && form == "w2")
            continue;
        if (const auto m = marks.find({form, std::to_string(year)}); m != marks.end())
            merge(out, {of_filed(m->second)});
    }
}

// A form marked filed that carries the EIN in its boxes (the W-2s, the Forms 1099-NEC' payer's
// TIN): a new EIN changes it, as its own finding says, rather than leaving it as filed.
bool carries_the_ein(const std::string& form) {
    return form == "w2" || form == "miw2" || form == "city5321" || form == "city_annual" ||
           form == "1099";
}

} // namespace

Changes of_w2_employer(db::Connection& conn, std::int64_t company_id,
                       const std::vector<Person>& employees, int year, const std::string& kind) {
    if (const auto w2 = w2forms::change_of(conn, company_id, year, employees))
        return {employer_worded(company_id, *w2, kind)};
    return {};
}

Changes of_employer_ein(db::Connection& conn, std::int64_t company_id) {
    Changes out;
    for (const auto& w2 : employer_w2s(conn, company_id)) {
        out.push_back(employer_worded(company_id, w2, W2_EIN));
        add_w2s_filed(out, conn, company_id, w2.year, W2_EIN);
    }
    // The returns of its employer marked filed were filed under the EIN as it is: they stay as
    // filed (kept for the company under its new EIN, or for the companies left on the old one)
    // and are drawn as filed beside what they read once the EIN is changed.
    const auto company = db::get_company(conn, company_id);
    std::vector<std::string> marked;
    for (const auto& [which, f] : filings::filed(conn, company_id))
        if (!carries_the_ein(f.form))
            marked.push_back(any_return(f.form, f.period_key).name + " on " +
                             dates::us(f.filed_date));
    if (company && !marked.empty()) {
        // Named by the EIN they were filed under, where the company had one.
        const std::string ein = ein_written(company->text("ein"));
        const bool had = w2forms::digits(ein).size() == 9;
        const std::string under =
            had ? "the returns filed under EIN " + ein : std::string("the returns marked filed");
        Touched t;
        t.made = (had ? "returns were marked filed under EIN " + ein
                      : std::string("returns were marked filed")) +
                 " (" + names_text(marked) + ")";
        t.what = under;
        t.fix = "they stay as filed, and are drawn as filed beside what they read after the "
                "change; if the EIN they were filed under was wrong, tell each agency they were "
                "filed with";
        t.fix_named = under + " stay as filed";
        t.promise = "tell the agencies of " + under +
                    (had ? " if it was wrong" : " if the EIN they were filed under was wrong");
        t.which = "filed|ein|" + w2forms::digits(ein);
        out.push_back(std::move(t));
    }
    return out;
}

Changes of_employer(db::Connection& conn, std::int64_t company_id, const std::string& what) {
    Changes out;
    for (const auto& w2 : employer_w2s(conn, company_id)) {
        out.push_back(employer_worded(company_id, w2, what));
        add_w2s_filed(out, conn, company_id, w2.year, what);
    }
    return out;
}

Changes of_repayments(db::Connection& conn, std::int64_t company_id, std::int64_t overpayment_id) {
    Changes out;
    for (const auto& r : conn.query(
             "SELECT o.employee_id, o.orig_pay_date, c.paid_date FROM overpayment_cash c JOIN "
             "overpayments o ON o.id = c.overpayment_id WHERE o.id = ? AND o.company_id = ? "
             "ORDER BY c.paid_date",
             {overpayment_id, company_id}))
        merge(out, of_repayment(conn, company_id, r.integer("employee_id"), r.text("orig_pay_date"),
                                r.text("paid_date")));
    return out;
}

namespace {

// The employee's W-2 of each year they were paid in that was already made, each with its year.
std::vector<std::pair<int, w2forms::RunChange>>
employee_w2s(db::Connection& conn, std::int64_t company_id, const Person& employee) {
    // Only a year the employee was paid in has a W-2 of theirs, and only one whose W-2s were
    // made or filed can change.
    std::vector<int> paid;
    for (const auto& r : conn.query(
             "SELECT DISTINCT substr(r.pay_date, 1, 4) AS y FROM pay_lines pl JOIN payroll_runs r "
             "ON r.id = pl.run_id WHERE pl.employee_id = ? AND r.company_id = ? AND "
             "r.status = 'final' ORDER BY y",
             {employee.first, company_id}))
        if (const std::string y = r.text("y"); y.size() == 4 && scan::all_digits(y))
            paid.push_back(std::stoi(y));
    std::vector<std::pair<int, w2forms::RunChange>> out;
    for (const int year : w2forms::years_made(conn, company_id, paid))
        if (auto w2 = w2forms::change_of(conn, company_id, year, {employee}))
            out.emplace_back(year, std::move(*w2));
    return out;
}

// Whether the employee's box 13 "Retirement plan" of the year is ticked under the answer: "yes"
// ticks it, "no" leaves it, else a retirement deferral of the year does.
bool box13(const std::string& answer, bool deferred) {
    return answer == "yes" || (answer != "no" && deferred);
}

// Whether the employee's lines of the year hold any of these figures, as the W-2 sums them.
bool has_any(db::Connection& conn, std::int64_t company_id, std::int64_t employee_id, int year,
             const std::vector<std::string>& fields) {
    const auto [start, end] = reports::year_range(year);
    for (const auto& rec : reports::employee_records(conn, {company_id}, start, end, fields,
                                                     std::vector{employee_id}, false))
        for (const auto& [field, sum] : rec.sums)
            if (sum > 0.004)
                return true;
    return false;
}

// A W-2 change that needs a corrected W-2 for what its box showed (`box`: "box 13").
Touched box_touched(const w2forms::RunChange& w2, const std::string& box,
                    const std::string& label) {
    const std::string y = std::to_string(w2.year);
    Touched t = w2_touched(w2);
    t.what = box + " (" + label + ") of " + t.what;
    t.fix = "it needs a corrected W-2 (Form W-2c) showing " + box +
            " as filed and as it should be, and SSA a Form W-3c";
    t.fix_named = "the " + y + " W-2 needs a corrected W-2 (Form W-2c), and SSA a Form W-3c";
    return t;
}

} // namespace

Changes of_identity(db::Connection& conn, std::int64_t company_id, const Person& employee,
                    const std::string& what) {
    Changes out;
    for (const auto& [year, w2] : employee_w2s(conn, company_id, employee))
        out.push_back(worded(w2, ", which carries the " + what + " as it was",
                             "it needs a corrected W-2 (Form W-2c) showing the " + what +
                                 " filed and the right one, and SSA a Form W-3c",
                             "the " + std::to_string(year) +
                                 " W-2 needs a corrected W-2 (Form W-2c), and SSA a Form W-3c"));
    return out;
}

Changes of_address(db::Connection& conn, std::int64_t company_id, const Person& employee) {
    Changes out;
    for (const auto& [year, w2] : employee_w2s(conn, company_id, employee)) {
        // Only a copy the employee was given carries the address: the file and Copy A go to
        // SSA, which needs no correction of it.
        const w2forms::Made m = w2forms::made(conn, company_id, year);
        if (m.copies_on.empty() && !m.one_copy.contains(employee.first) &&
            !m.emailed.contains(employee.first))
            continue;
        const std::string y = std::to_string(year);
        out.push_back(worded(
            w2, ", whose copies carry the address as it was",
            "SSA takes no Form W-2c for an address; give the employee a new copy with the new "
            "one, marked REISSUED STATEMENT (the W-2 page makes their copies again; write the "
            "words on them)",
            "the " + y +
                " W-2 needs a new copy for the employee, marked REISSUED STATEMENT, and "
                "SSA nothing",
            "give " + employee.second + " a reissued " + y + " W-2 marked REISSUED STATEMENT"));
    }
    return out;
}

Changes of_retirement_plan(db::Connection& conn, std::int64_t company_id, const Person& employee,
                           const std::string& before, const std::string& after) {
    Changes out;
    if (box13(before, false) == box13(after, false) && box13(before, true) == box13(after, true))
        return out;
    for (const auto& [year, w2] : employee_w2s(conn, company_id, employee)) {
        const bool deferred =
            has_any(conn, company_id, employee.first, year, benefits::RETIREMENT_COLUMNS);
        if (box13(before, deferred) != box13(after, deferred))
            out.push_back(box_touched(w2, "box 13", "Retirement plan"));
    }
    return out;
}

Changes of_tip_codes(db::Connection& conn, std::int64_t company_id, const Person& employee) {
    Changes out;
    for (const auto& [year, w2] : employee_w2s(conn, company_id, employee))
        if (year >= w2forms::NEW_W2_YEAR &&
            has_any(conn, company_id, employee.first, year, {"tips_cash", "tips_charged"}))
            out.push_back(box_touched(w2, "box 14b", "Treasury tipped occupation code"));
    return out;
}

Changes of_employee_page(db::Connection& conn, std::int64_t company_id, const Person& employee) {
    Changes out;
    for (const auto& [year, w2] : employee_w2s(conn, company_id, employee)) {
        const std::string y = std::to_string(year);
        out.push_back(worded(
            w2, ", which carries them as they are",
            "a new SSN, name, box 13 answer or tipped occupation code needs a corrected W-2 (Form "
            "W-2c), and SSA a Form W-3c; a new address alone needs a new copy for the employee, "
            "marked REISSUED STATEMENT",
            "the " + y +
                " W-2 needs a corrected W-2 (Form W-2c), or for an address alone a "
                "reissued copy",
            "give " + employee.second + " a corrected " + y +
                " W-2 (Form W-2c), or for a new address alone a reissued copy"));
    }
    return out;
}

Changes of_contractor(db::Connection& conn, std::int64_t company_id, const std::string& name,
                      int year, const std::string& what) {
    const auto marks = filings::filed(conn, company_id);
    const auto f = marks.find({"1099", std::to_string(year)});
    if (f == marks.end())
        return {};
    const std::string y = std::to_string(year);
    const std::string form = "the " + y + " Form 1099-NEC of " + name;
    return {{"the " + y + " Forms 1099-NEC were marked filed on " + dates::us(f->second.filed_date),
             form + (what.empty() ? "" : ", which carries the " + what + " as it was"),
             "it needs a corrected Form 1099-NEC", "the 1099-NEC needs a corrected one",
             "give " + name + " a corrected " + y + " Form 1099-NEC", ""}};
}

Changes of_contractor_payment(db::Connection& conn, std::int64_t company_id,
                              std::int64_t contractor_id, const std::string& pay_date,
                              const std::string& method) {
    const auto c = contractors::get(conn, company_id, contractor_id);
    if (!c || pay_date.size() < 4 || method == "card" || c->kind == "corporation")
        return {};
    return of_contractor(conn, company_id, c->name, std::stoi(pay_date.substr(0, 4)));
}

Changes of_contractor_identity(db::Connection& conn, std::int64_t company_id,
                               std::int64_t contractor_id, const std::string& name,
                               const std::string& what) {
    Changes out;
    for (const auto& r : conn.query("SELECT DISTINCT substr(pay_date, 1, 4) AS y FROM "
                                    "contractor_payments WHERE company_id = ? AND "
                                    "contractor_id = ? AND COALESCE(method, '') <> 'card' "
                                    "ORDER BY y",
                                    {company_id, contractor_id})) {
        const std::string y = r.text("y");
        if (y.size() != 4 || y.find_first_not_of("0123456789") != std::string::npos)
            continue;
        for (auto& t : of_contractor(conn, company_id, name, std::stoi(y), what))
            out.push_back(std::move(t));
    }
    return out;
}

Changes of_contractor_year(db::Connection& conn, std::int64_t company_id, int year) {
    Changes out = of_contractor(conn, company_id, "each contractor paid", year);
    for (auto& t : out)
        t.promise = "give each contractor whose total changes a corrected " + std::to_string(year) +
                    " Form 1099-NEC";
    return out;
}

namespace {

// A return marked filed whose payments lines a payment changes.
Touched payments_touched(const std::string& form, const std::string& key, const filings::Filing& f,
                         const std::string& lines, bool many) {
    const auto r = payroll_return(form, key);
    return {r->name + " was marked filed on " + dates::us(f.filed_date),
            lines + r->name,
            std::string(many ? "they no longer match" : "it no longer matches") +
                " the return filed, which needs " + r->fix,
            r->name + " needs " + r->fix,
            r->promise,
            ""};
}

// The Michigan returns marked filed that count a withholding payment of the key: a month's is
// on its month's Form 5080 and its quarter's, a quarter's on the quarter's, and every one on the
// year's Form 5081, but for a check of the year itself, sent with the 5081 to pay its balance.
Changes of_mi_payment(const Filed& marks, const std::string& key, const std::string& method) {
    if (key.size() < 4 || !scan::all_digits(key.substr(0, 4)))
        return {};
    const std::string year = key.substr(0, 4);
    std::vector<std::string> on_5080;
    if (key.size() == 7 && key[5] == 'Q') {
        on_5080.push_back(key);
    } else if (key.size() >= 7 && scan::all_digits(key.substr(5, 2))) {
        const int month = std::stoi(key.substr(5, 2));
        if (month < 1 || month > 12)
            return {};
        on_5080.push_back(key.substr(0, 7));
        on_5080.push_back(fmt::format("{}-Q{}", year, (month - 1) / 3 + 1));
    }
    Changes out;
    for (const auto& k : on_5080)
        if (const auto f = marks.find({"mi5080", k}); f != marks.end())
            out.push_back(payments_touched("mi5080", k, f->second,
                                           "line 10 (payments) and the balance of ", true));
    if (key.size() != 4 || method != "check")
        if (const auto f = marks.find({"mi5081", year}); f != marks.end())
            out.push_back(payments_touched("mi5081", year, f->second,
                                           "lines 18 and 21 (payments) and the balance of ", true));
    return out;
}

} // namespace

Filed filed(db::Connection& conn, std::int64_t company_id) {
    return filings::filed(conn, company_id);
}

Changes of_deposit(db::Connection& conn, std::int64_t company_id, const std::string& kind,
                   const std::string& period_key, const std::string& method) {
    return of_deposit(filed(conn, company_id), kind, period_key, method);
}

Changes of_deposit(const Filed& marks, const std::string& kind, const std::string& period_key,
                   const std::string& method) {
    if (kind == "mi_wh")
        return of_mi_payment(marks, period_key, method);
    if (period_key.size() < 7 || (kind != "941" && kind != "940") || method == "check")
        return {};
    // A deposit is keyed by its quarter, month or payday; the 940 is yearly.
    std::string key = period_key.substr(0, 4);
    if (kind == "941")
        key += period_key[5] == 'Q'
                   ? period_key.substr(4, 3)
                   : fmt::format("-Q{}", (std::stoi(period_key.substr(5, 2)) - 1) / 3 + 1);
    const auto f = marks.find({kind, key});
    if (f == marks.end())
        return {};
    const bool many = kind == "941";
    return {payments_touched(kind, key, f->second,
                             many ? "lines 13 and 14 (deposits, balance due) of "
                                  : "line 13 (FUTA deposited) of ",
                             many)};
}

std::string held(db::Connection& conn, const std::string& sql, const db::Params& params) {
    std::string out;
    for (const auto& r : conn.query(sql, params)) {
        for (std::size_t i = 0; i < r.size(); ++i) {
            const std::string& name = r.columns().at(i);
            if (name == "id" || name == "created_at" || name == "updated_at")
                continue;
            out += name + "=" + db::value_text(r[i]) + "\x1f";
        }
        out += "\x1e";
    }
    return out;
}

std::optional<Question> question(const Action& action, const Changes& changes) {
    if (changes.empty())
        return std::nullopt;
    std::vector<std::string> made, what, fix, promise;
    for (const auto& c : changes) {
        made.push_back(c.made);
        what.push_back(c.what);
        fix.push_back(changes.size() == 1 ? c.fix : c.fix_named);
        promise.push_back(c.promise);
    }
    Question q;
    q.said = text::join(made, "; ") + ", and " + action.doing + " changes " + join_and(what) +
             ": " + text::join(fix, "; ") + ".";
    q.tick = action.anyway + ": I'll " + join_and(promise);
    return q;
}

std::string refusal(const Action& action, const Changes& changes, bool ticked) {
    if (ticked)
        return {};
    const auto q = question(action, changes);
    if (!q)
        return {};
    return action.not_done + ": " + q->said + " To " + action.verb + " all the same, tick \"" +
           q->tick + "\" beside the " + action.button + " button.";
}

void ask(const Action& action, const Changes& changes, bool ticked) {
    if (const std::string why = refusal(action, changes, ticked); !why.empty())
        throw UserError(why);
}

std::string done_note(const Changes& changes) {
    if (changes.empty())
        return {};
    std::vector<std::string> what, fix;
    for (const auto& c : changes) {
        what.push_back(c.what);
        fix.push_back(changes.size() == 1 ? c.fix : c.fix_named);
    }
    return "This changed " + join_and(what) + ", already made or filed: " + text::join(fix, "; ") +
           ".";
}

} // namespace tw::madeforms
