/*
 * Settles which pay frequency applies to a company, a payroll or an employee, and carries salaries
 * over when a group changes schedule. The main group is built from the company record and the
 * others from pay_groups rows, and both come out as the same Group. A group's frequency travels as
 * a copy of the company record with pay_frequency replaced, so a calculation that reads the
 * company needs no knowledge of groups. A change of schedule uses schedule_lock to look for open
 * drafts, and convert_group to rewrite salaries and collect messages. Group ids stored as NULL or
 * '' are read as 0 in the SQL here, in line with id_of.
 */
#include "engine/base/paygroups.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "core/log.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "store/audit.hpp"
#include "timekeeping/timeclock/apply.hpp"

#include "store/id_lists.hpp"
#include <fmt/format.h>

namespace tw::paygroups {
namespace {

// A record without the column and one with a blank value both give weekly, so main_of doesn't hand
// out an empty frequency.
std::string freq_of(const db::Row& company) {
    std::string f = company.has("pay_frequency") ? company.text("pay_frequency") : "";
    return f.empty() ? "weekly" : f;
}

// Text is true whenever it isn't empty, so the text "0" counts as true while the number 0 doesn't.
// A value with no numeric reading is false.
bool truthy(const db::Value& v) {
    if (const auto* s = std::get_if<std::string>(&v))
        return !s->empty();
    return db::value_number(v).value_or(0.0) != 0.0;
}

// The id, active and main fields keep the defaults of Group, which already describe the main
// group. A stored name made of spaces is stripped to nothing and gets the fallback name, which
// depends on `multi`.
Group main_of(const db::Row& company, bool multi) {
    Group g;
    g.company_id = company.integer("id");
    g.name = text::strip(company.has("pay_group_name") ? company.text("pay_group_name") : "");
    if (g.name.empty())
        g.name = multi ? MAIN_NAME_MULTI : MAIN_NAME;
    g.pay_frequency = freq_of(company);
    return g;
}

// The frequency is copied as stored: a blank one stays blank here, unlike in main_of, and
// with_frequency then leaves the company's own frequency in place. `main` has to be cleared
// because Group starts out as a main group.
Group extra_of(const db::Row& r, std::int64_t company_id) {
    Group g;
    g.id = r.integer("id");
    g.company_id = company_id;
    g.name = r.text("name");
    g.pay_frequency = r.text("pay_frequency");
    g.active = r.integer("active", 0) != 0;
    g.main = false;
    g.sort = r.integer("sort", 0);
    g.created_at = r.text("created_at");
    return g;
}

// A missing column and a value that isn't a number both read as 0, which lets callers treat "not
// set" and "zero" alike.
double number_of(const db::Row& row, const char* column) {
    return row.has(column) ? db::value_number(row[column]).value_or(0.0) : 0.0;
}

// Tells a real 52 paychecks a year from the 52 that periods_of falls back to. Blank is looked up
// as weekly in both, so the two must keep the same reading of blank.
bool known_frequency(const std::string& freq) {
    return engine::FREQ_PERIODS().count(freq.empty() ? "weekly" : freq) > 0;
}

// To the cent on the stored binary value (ties to even), as these figures have always been
// made; `nudge` lifts a decimal half cent (2.675) to the cent above.
double to_cent(double x, bool nudge) {
    // An exact tie such as 0.125 goes to the even cent, 0.12, without the nudge and to 0.13 with
    // it.
    return rounding::half_even_on_binary(nudge ? x + 0.000000001 : x, 2);
}

// Prefers the kept yearly figure because a paycheck rounded to the cent no longer multiplies back
// to it. A year of 50,000.00 paid weekly is 961.54 a paycheck, which computes to 50,000.08; that
// is within 1.00, so 50,000.00 is returned. If the paycheck was since raised to 1,000.00, the
// computed 52,000.00 is too far off and replaces the outdated year. Half a cent over 52 paychecks
// is 0.26, so rounding alone stays inside the limit.
double yearly_from(double salary_per_period, double salary_per_year, const std::string& freq) {
    const double computed = to_cent(salary_per_period * periods_of(freq), false);
    if (salary_per_year > 0 && std::fabs(salary_per_year - computed) <= 1.0)
        return to_cent(salary_per_year, false);
    return computed;
}

} // namespace

// Hands over to the time clock's reading, so that both parts place an employee in the same group.
std::int64_t id_of(const db::Value& v) {
    return timeclock::group_id_of(v);
}

std::int64_t employee_group(const db::Row& emp) {
    return emp.has("pay_group_id") ? id_of(emp["pay_group_id"]) : MAIN;
}

db::Rows extra_groups(db::Connection& conn, std::int64_t company_id, bool active_only) {
    // The id breaks ties between equal sort numbers, so the order of the list is the same on each
    // call.
    return conn.query(std::string("SELECT * FROM pay_groups WHERE company_id=?") +
                          (active_only ? " AND active=1" : "") + " ORDER BY sort, id",
                      {company_id});
}

// The flag affects just the fallback name; a company with its own pay_group_name shows that name
// either way.
Group main_group(const db::Row& company) {
    return main_of(company, company.has("_has_groups") && truthy(company["_has_groups"]));
}

bool has_groups(db::Connection& conn, std::int64_t company_id) {
    return conn
        .query_one("SELECT 1 FROM pay_groups WHERE company_id=? AND active=1 LIMIT 1", {company_id})
        .has_value();
}

// The main group has no pay_groups row, so id 0 is answered from the company record, with one
// query to choose its fallback name.
std::optional<Group> get_group(db::Connection& conn, const db::Row& company, std::int64_t gid) {
    const std::int64_t cid = company.integer("id");
    if (gid == MAIN)
        return main_of(company, has_groups(conn, cid));
    // The company is part of the condition, so an id belonging to another company gives nothing,
    // just as a deleted group does.
    auto row = conn.query_one("SELECT * FROM pay_groups WHERE id=? AND company_id=?", {gid, cid});
    if (!row)
        return std::nullopt;
    return extra_of(*row, cid);
}

std::string group_name(db::Connection& conn, const db::Row& company, std::int64_t gid) {
    auto g = get_group(conn, company, gid);
    return g ? g->name : "(removed group)";
}

db::Row with_frequency(const db::Row& company, const std::string& freq) {
    if (freq.empty())
        return company;
    // An existing column can be overwritten in the copy. A record without one has to be rebuilt
    // with a column more, since names and values are held in two parallel lists.
    if (company.has("pay_frequency")) {
        db::Row copy = company;
        copy.at("pay_frequency") = freq;
        return copy;
    }
    // The names are copied into a new list, so adding one leaves the record passed in as it was.
    // The name and its value must both go last, or the later values would sit under the wrong
    // names.
    auto columns = std::make_shared<std::vector<std::string>>(company.columns());
    std::vector<db::Value> values;
    for (std::size_t i = 0; i < company.size(); ++i)
        values.push_back(company[i]);
    columns->push_back("pay_frequency");
    values.emplace_back(freq);
    return db::Row(std::move(columns), std::move(values));
}

std::optional<std::int64_t> run_group(const db::Row& run) {
    return timeclock::run_pay_group(run);
}

// Looks up the company first, then the payroll's group, and swaps in that group's frequency. A
// company that was asked for by id and isn't there throws, while a group that isn't there falls
// back to the company's own frequency.
db::Row company_for_run(db::Connection& conn, const db::Row& run,
                        const std::optional<db::Row>& company) {
    db::Row co;
    if (company) {
        co = *company;
    } else {
        auto read = db::get_company(conn, run.integer("company_id"));
        if (!read)
            throw std::invalid_argument("the payroll's company does not exist");
        co = *read;
    }
    auto gid = run_group(run);
    // A bonus payroll for everyone has no one schedule to apply, so the record stays as it is;
    // company_for_employee settles the frequency person by person.
    if (!gid || *gid == MAIN)
        return co;
    auto g = get_group(conn, co, *gid);
    if (!g)
        return co;
    return with_frequency(co, g->pay_frequency);
}

// The cache is keyed by group id alone, so one map must serve a single company and must not
// outlive a change of a group's frequency. Main group employees return before the cache is
// touched.
db::Row company_for_employee(db::Connection& conn, const db::Row& company, const db::Row& emp,
                             std::map<std::int64_t, db::Row>& cache) {
    const std::int64_t gid = employee_group(emp);
    if (gid == MAIN)
        return company;
    if (auto hit = cache.find(gid); hit != cache.end())
        return hit->second;
    auto g = get_group(conn, company, gid);
    // A group that no longer exists is cached too, as the unchanged company, which saves repeating
    // the failed lookup for each of its employees.
    db::Row co = g ? with_frequency(company, g->pay_frequency) : company;
    cache.emplace(gid, co);
    return co;
}

// No group and group 0 differ: no group adds no condition and takes in everyone, while 0 selects
// the main group. The text begins with AND, so it has to follow an existing condition, and its one
// value has to be bound at that place in the order. The alias goes into the SQL as written, while
// the id is bound.
std::pair<std::string, db::Params> member_sql(std::optional<std::int64_t> gid,
                                              const std::string& alias) {
    if (!gid)
        return {"", {}};
    return {" AND COALESCE(NULLIF(" + alias + ".pay_group_id,''),0)=?", {*gid}};
}

std::optional<db::Row> last_regular_run(db::Connection& conn, std::int64_t company_id,
                                        std::int64_t gid,
                                        const std::vector<std::string>& statuses) {
    // Without a status the IN list would have no placeholders, and no payroll could match anyway.
    if (statuses.empty())
        return std::nullopt;
    // The values are pushed in the order of the question marks in the text: company, statuses,
    // group. Moving a condition in the SQL means moving its value here.
    db::Params params{company_id};
    params.insert(params.end(), statuses.begin(), statuses.end());
    params.push_back(gid);
    // A blank run_type counts as regular, and types other than bonus and imported pass as well.
    // The id decides between two payrolls with the same period_end.
    return conn.query_one(
        "SELECT * FROM payroll_runs WHERE company_id=? AND status IN (" +
            db::placeholders(statuses.size()) +
            ") AND COALESCE(NULLIF(run_type,''),'regular') NOT IN ('bonus','imported') AND "
            "COALESCE(NULLIF(pay_group_id,''),0)=? ORDER BY period_end DESC, id DESC LIMIT 1",
        params);
}

// The cache holds names by group id and one answer about having several schedules, so it must be
// kept to one company.
std::string run_label(db::Connection& conn, const db::Row& company, const db::Row& run,
                      LabelCache& cache) {
    const std::int64_t cid = company.integer("id");
    // A past payroll of an extra group is enough to turn labels on, even when no extra group is
    // active any more; otherwise old payrolls of a closed group would be listed with nothing to
    // tell them apart. The answer is found once and reused for the rest of the list.
    if (!cache.multi)
        cache.multi = has_groups(conn, cid) ||
                      conn.query_one("SELECT 1 FROM payroll_runs WHERE company_id=? AND "
                                     "COALESCE(NULLIF(pay_group_id,''),0)<>0 LIMIT 1",
                                     {cid})
                          .has_value();
    if (!*cache.multi)
        return "";
    auto gid = run_group(run);
    // A payroll without a group covers everyone, so it takes this fixed wording even where the
    // company has named its main group.
    if (!gid)
        return MAIN_NAME;
    auto it = cache.names.find(*gid);
    if (it == cache.names.end())
        it = cache.names.emplace(*gid, group_name(conn, company, *gid)).first;
    return it->second;
}

// Looks for the prefix at position 0, so "salary" and longer types beginning with it both count.
// default_group makes the same test and has to stay in step with this one.
bool is_salaried(const db::Row& emp) {
    std::string t = emp.has("pay_type") ? emp.text("pay_type") : "";
    if (t.empty())
        t = "hourly";
    return t.rfind("salary", 0) == 0;
}

std::vector<Group> all_groups(db::Connection& conn, const db::Row& company, bool active_only) {
    const std::int64_t cid = company.integer("id");
    std::vector<Group> extras;
    bool multi = false;
    for (const auto& r : extra_groups(conn, cid, active_only)) {
        // Looks at the rows' own active flag, because with `active_only` false the list can hold
        // turned-off groups, and those alone must not give the main group its multi-schedule name.
        multi = multi || truthy(r["active"]);
        extras.push_back(extra_of(r, cid));
    }
    // The main group goes first but is made last, since its name depends on what the loop found.
    std::vector<Group> out{main_of(company, multi)};
    out.insert(out.end(), extras.begin(), extras.end());
    return out;
}

std::int64_t default_group(db::Connection& conn, const db::Row& company,
                           const std::string& pay_type) {
    const char* column =
        pay_type.rfind("salary", 0) == 0 ? "pg_default_salary" : "pg_default_hourly";
    const std::int64_t want =
        numbers::whole_number(db::value_json(company.has(column) ? company[column] : db::Value()));
    if (want == MAIN)
        return MAIN;
    // Checked again at each use, because the stored default can outlive its group or point outside
    // the company.
    auto row =
        conn.query_one("SELECT id FROM pay_groups WHERE id = ? AND company_id = ? AND active = 1",
                       {want, company.integer("id")});
    return row ? want : MAIN;
}

// Goes by run_inputs rather than by the payroll's group, so a draft is found even when its group
// isn't the one the employee is in now.
db::Rows employee_open_drafts(db::Connection& conn, std::int64_t emp_id) {
    return conn.query("SELECT r.* FROM payroll_runs r JOIN run_inputs ri ON ri.run_id=r.id WHERE "
                      "ri.employee_id=? AND r.status='draft' ORDER BY r.period_start, r.id",
                      {emp_id});
}

const std::map<std::string, std::string>& FREQ_WORDS() {
    static const std::map<std::string, std::string> m = {{"weekly", "weekly"},
                                                         {"biweekly", "every two weeks"},
                                                         {"semimonthly", "twice a month"},
                                                         {"monthly", "monthly"}};
    return m;
}

// The fallback of 52 gives callers something to multiply and divide by, but it also hides an
// unknown frequency. Conversions therefore ask known_frequency first.
int periods_of(const std::string& freq) {
    auto it = engine::FREQ_PERIODS().find(freq.empty() ? "weekly" : freq);
    return it == engine::FREQ_PERIODS().end() ? 52 : it->second;
}

// An unknown frequency is shown as its own text, and a blank one stays blank rather than becoming
// weekly.
std::string freq_words(const std::string& freq) {
    auto it = FREQ_WORDS().find(freq);
    return it == FREQ_WORDS().end() ? freq : it->second;
}

// With 52 and 26 paychecks a year, 100.00 weekly becomes 100 * 52 / 26 = 200.00. An unknown
// frequency must not reach that sum, where it would be taken as 52 and change the amount.
double convert_per_period(double amount, const std::string& old_freq, const std::string& new_freq) {
    if (!known_frequency(old_freq) || !known_frequency(new_freq))
        return to_cent(amount, false);
    return to_cent(amount * periods_of(old_freq) / periods_of(new_freq), true);
}

double yearly_salary(const db::Row& emp, const std::string& freq) {
    return yearly_from(number_of(emp, "salary_per_period"), number_of(emp, "salary_per_year"),
                       freq);
}

// Divides the yearly salary rather than the old paycheck, so cents aren't lost on the way back.
// 2,200.00 twice a month is 52,800.00 a year and 1,015.38 weekly. Going back, 1,015.38 * 52 is
// 52,799.76, close enough to the kept 52,800.00, which gives 2,200.00 again; from 52,799.76 it
// would be 2,199.99.
std::pair<double, double> convert_salary(double salary_per_period, double salary_per_year,
                                         const std::string& old_freq, const std::string& new_freq) {
    const double yearly = yearly_from(salary_per_period, salary_per_year, old_freq);
    if (!known_frequency(old_freq) || !known_frequency(new_freq))
        return {to_cent(salary_per_period, false), yearly};
    return {to_cent(yearly / periods_of(new_freq), true), yearly};
}

std::pair<double, double> convert_salary(const db::Row& emp, const std::string& old_freq,
                                         const std::string& new_freq) {
    return convert_salary(number_of(emp, "salary_per_period"), number_of(emp, "salary_per_year"),
                          old_freq, new_freq);
}

// The database groups by the stored value, while id_of can read several stored values as the main
// group. The counts are therefore added up per id instead of assigned, or one row would replace
// another.
std::map<std::int64_t, int> employee_counts(db::Connection& conn, std::int64_t company_id) {
    std::map<std::int64_t, int> out;
    for (const auto& r : conn.query("SELECT COALESCE(NULLIF(pay_group_id,''),0) AS gid, COUNT(*) "
                                    "AS n FROM employees WHERE company_id=? AND active=1 GROUP BY "
                                    "COALESCE(NULLIF(pay_group_id,''),0)",
                                    {company_id}))
        out[id_of(r["gid"])] += static_cast<int>(r.integer("n"));
    return out;
}

// Without the COALESCE a NULL run_type would make the comparison NULL and drop the draft from the
// result. Imported drafts are included here, unlike in last_regular_run.
db::Rows drafts_in_group(db::Connection& conn, std::int64_t company_id, std::int64_t gid) {
    return conn.query("SELECT * FROM payroll_runs WHERE company_id=? AND status='draft' AND "
                      "COALESCE(NULLIF(pay_group_id,''),0)=? AND "
                      "COALESCE(NULLIF(run_type,''),'regular')<>'bonus' ORDER BY id",
                      {company_id, gid});
}

std::optional<std::string> schedule_lock(db::Connection& conn, std::int64_t company_id,
                                         std::int64_t gid, const std::string& schedule) {
    const db::Rows drafts = drafts_in_group(conn, company_id, gid);
    if (drafts.empty())
        return std::nullopt;
    std::vector<std::string> named;
    for (const auto& d : drafts)
        named.push_back(fmt::format("#{} ({} to {})", d.integer("id"),
                                    engine::long_date(d.text("period_start")),
                                    engine::long_date(d.text("period_end"))));
    const bool one = drafts.size() == 1;
    // The last draft is taken off before the others are joined, which gives "#4 (...), #5 (...)
    // and #7 (...)". A single draft is used as it is.
    std::string list = named.back();
    if (!one) {
        named.pop_back();
        list = text::join(named, ", ") + " and " + list;
    }
    return schedule + " can't change while it has a draft payroll. Finish or delete the " +
           (one ? "draft first: payroll " : "drafts first: payrolls ") + list + ".";
}

// Collects amounts fixed per paycheck, which stay the same figure when the number of paychecks
// changes and so add up to another yearly total. Zero and missing amounts produce no line.
std::vector<std::string> other_per_paycheck(db::Connection& conn, const db::Row& emp) {
    std::vector<std::string> out;
    if (double v = number_of(emp, "step4c"); v != 0)
        out.push_back("extra federal withholding (W-4 step 4(c)) " + money::dollars(v));
    if (double v = number_of(emp, "mi_additional"); v != 0)
        out.push_back("extra Michigan withholding " + money::dollars(v));
    if (double v = number_of(emp, "er_hsa_per_period"); v != 0)
        out.push_back("employer HSA contribution " + money::dollars(v));
    if (emp.has("vac_method") && emp.text("vac_method") == "per_period")
        if (double v = number_of(emp, "vac_rate"); v != 0)
            out.push_back(fmt::format("vacation earned per paycheck ({:.4g} hours)", v));
    const std::int64_t emp_id = emp.integer("id");
    // The list is a reminder: what can't be read or worded is left out rather than stop the
    // change of schedule.
    try {
        // A percentage follows the size of the paycheck by itself, so a deduction is listed just
        // when it has an amount and no percentage.
        for (const auto& d : conn.query("SELECT name, amount, percent FROM deductions WHERE "
                                        "employee_id = ? ORDER BY id",
                                        {emp_id}))
            if (number_of(d, "amount") != 0 && number_of(d, "percent") == 0)
                out.push_back("deduction \u201c" + d.text("name") + "\u201d " +
                              money::dollars(number_of(d, "amount")));
        for (const auto& g :
             conn.query("SELECT kind, name, amount, percent, levy_exempt FROM garnishments WHERE "
                        "employee_id = ? AND active = 1 ORDER BY id",
                        {emp_id})) {
            const std::string name = g.text("name");
            // A levy is listed even when its exempt amount is 0, because that figure depends on
            // the pay period whatever is stored.
            if (g.text("kind") == "levy")
                out.push_back(
                    "IRS levy \u201c" + (name.empty() ? std::string("Form 668-W") : name) +
                    "\u201d exempt amount " + money::dollars(number_of(g, "levy_exempt")) +
                    " per pay period \u2014 look up the new figure in IRS Pub 1494 for "
                    "the new pay schedule");
            else if (number_of(g, "amount") != 0 && number_of(g, "percent") == 0)
                out.push_back("court order \u201c" + (name.empty() ? g.text("kind") : name) +
                              "\u201d " + money::dollars(number_of(g, "amount")));
        }
    } catch (const std::exception&) {
        // Lines added before the failure are still returned. A failure among the deductions also
        // skips the garnishments, as both loops share this try.
        tw::log_ignored("Listing an employee's per-paycheck amounts for review");
    }
    return out;
}

std::string salary_move_text(const std::string& name, double old_salary, double new_salary,
                             const std::string& old_freq, const std::string& new_freq,
                             std::optional<double> yearly) {
    // The fallback can be some cents off a kept yearly salary: 1,015.38 weekly gives 52,799.76
    // where 52,800.00 is kept. That is why convert_group passes the year it stored.
    const double year = yearly ? *yearly : to_cent(old_salary * periods_of(old_freq), false);
    return name + "'s salary per paycheck changed from " + money::dollars(old_salary) + " (" +
           freq_words(old_freq) + ") to " + money::dollars(new_salary) + " (" +
           freq_words(new_freq) + "), keeping " + money::dollars(year) + " a year.";
}

std::string review_text(const std::string& name, const std::vector<std::string>& lines,
                        const std::string& new_freq) {
    return "Check " + name +
           "'s other per-paycheck amounts, which don't change by themselves now that they are "
           "paid " +
           freq_words(new_freq) + ": " + text::join(lines, "; ") + ".";
}

// Goes through the group's employees once, handling the salary first and the other per-paycheck
// amounts after it, so each person's notes stand together. The warning about salaries left alone
// comes last because it names everyone concerned in one sentence.
std::vector<Note> convert_group(db::Connection& conn, std::int64_t company_id, std::int64_t gid,
                                const std::string& old_freq, const std::string& new_freq,
                                bool convert) {
    std::vector<Note> notes;
    // A blank old frequency gives no schedule to convert from, so nothing is changed or reported.
    if (old_freq.empty() || old_freq == new_freq)
        return notes;
    std::vector<std::string> kept;
    for (const auto& emp :
         conn.query("SELECT * FROM employees WHERE company_id=? AND "
                    "COALESCE(NULLIF(pay_group_id,''),0)=? ORDER BY last_name, first_name",
                    {company_id, gid})) {
        // An inactive salaried employee is converted too (silently), or a rehire would be paid
        // the old schedule's salary per paycheck.
        const bool active = truthy(emp["active"]);
        const std::string name = text::strip(emp.text("first_name") + " " + emp.text("last_name"));
        const double salary = number_of(emp, "salary_per_period");
        if (is_salaried(emp) && salary > 0) {
            if (!convert) {
                if (active)
                    kept.push_back(name);
            } else {
                // Both figures are stored together: the rounded paycheck needs its yearly salary
                // beside it for a later change back to come out even.
                const auto [per_check, yearly] = convert_salary(emp, old_freq, new_freq);
                conn.execute("UPDATE employees SET salary_per_period=?, salary_per_year=? WHERE "
                             "id=? AND company_id=?",
                             {per_check, yearly, emp.integer("id"), company_id});
                // `emp` is the row as read before the UPDATE, so it still holds the old values to
                // compare with the new ones.
                audit::log_changes(conn, "employee", emp.integer("id"), emp,
                                   {{"salary_per_period", per_check}, {"salary_per_year", yearly}},
                                   {.company_id = company_id,
                                    .employee_id = emp.integer("id"),
                                    .kind_of = &audit::EMP_KINDS(),
                                    .default_kind = "employee",
                                    .note = "Pay schedule changed to " + freq_words(new_freq)});
                if (active)
                    notes.emplace_back("success", salary_move_text(name, salary, per_check,
                                                                   old_freq, new_freq, yearly));
            }
        }
        if (!active)
            continue;
        // Done for hourly employees too, and whether or not salaries were converted, since fixed
        // withholdings and deductions don't depend on the pay type.
        const auto lines = other_per_paycheck(conn, emp);
        if (!lines.empty())
            notes.emplace_back("warning", review_text(name, lines, new_freq));
    }
    if (!kept.empty())
        notes.emplace_back("warning",
                           "Salaries per paycheck were left as they were for " +
                               text::join(kept, ", ") + ", so their yearly pay changes (paid " +
                               freq_words(new_freq) + " now). Check them on their pages.");
    return notes;
}

} // namespace tw::paygroups
