#include "engine/prior/imported_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/printed.hpp"
#include "engine/prior/imported.hpp"
#include "engine/prior/prior.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/schema.hpp"
#include "store/transaction.hpp"

namespace tw::imported {

const std::array<DedColumn, 7> DED_COLUMNS{{
    {"ded_401k", "pretax_401k", "401(k)"},
    {"ded_403b", "pretax_403b", "403(b)"},
    {"ded_simple", "simple_ira", "SIMPLE IRA"},
    {"ded_roth401k", "roth_401k", "Roth 401(k)"},
    {"ded_roth403b", "roth_403b", "Roth 403(b)"},
    {"ded_hsa", "hsa_pretax", "HSA"},
    {"ded_125", "pretax_125", "Section 125"},
}};

namespace {

// A difference of net pay smaller than this is no difference (the figures are whole cents).
constexpr double NET_TOLERANCE = 0.004;

double get(const std::map<std::string, double>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? 0.0 : it->second;
}

} // namespace

std::map<std::string, std::optional<double>>
with_ss_tips(const std::map<std::string, std::optional<double>>& a) {
    auto out = a;
    if (const auto it = out.find("ss_tips"); it != out.end() && it->second)
        return out;
    // The tips are part of the gross, and so of the social security wages: the one completing
    // of a period's blank boxes says how much of them are social security tips.
    prior::Period given;
    for (const auto& [key, amount] : a)
        if (amount)
            given.amounts[key] = *amount;
    const double tips = prior::fill_defaults(given).amounts.at("ss_tips");
    if (tips > 0)
        out["ss_tips"] = tips;
    return out;
}

LineValues line_values(const std::map<std::string, std::optional<double>>& a,
                       const std::map<std::string, double>& extra, const std::string& city) {
    using tw::money::r2;
    prior::Period given;
    given.city_name = city;
    for (const auto& [key, amount] : with_ss_tips(a))
        if (amount && std::find(prior::INPUT_KEYS.begin(), prior::INPUT_KEYS.end(), key) !=
                          prior::INPUT_KEYS.end())
            given.amounts[key] = *amount;
    LineValues out;
    out.values = prior::fill_defaults(given).amounts;
    auto& v = out.values;
    const double gross = get(v, "gross");

    const double total_taxes = r2(get(v, "fit") + get(v, "ss") + get(v, "medicare") +
                                  get(v, "addl_medicare") + get(v, "mi_tax") + get(v, "city_tax"));
    double total_deductions = 0.0;
    for (const auto& col : DED_COLUMNS) {
        const double amount = r2(get(v, std::string(col.key)));
        if (amount == 0.0)
            continue;
        out.deductions.push_back({std::string(col.name), std::string(col.type), amount});
        total_deductions = r2(total_deductions + amount);
    }
    double net = r2(gross - total_taxes - total_deductions);
    double ded_post = 0.0;

    const double tips = r2(get(v, "tips_cash") + get(v, "tips_charged"));
    const auto charged_cell = a.find(TIPS_CHARGED);
    const auto file_net_cell = extra.find("net");
    double charged = 0.0;
    if (charged_cell != a.end() && charged_cell->second)
        charged = r2(*charged_cell->second);
    else if (file_net_cell != extra.end() && tips > 0)
        charged = r2(tips - std::clamp(r2(net - file_net_cell->second), 0.0, tips));
    const double cash = r2(tips - charged);
    v["tips_cash"] = cash;
    v["tips_charged"] = charged;
    net = r2(net - cash);

    if (file_net_cell != extra.end()) {
        const double file_net = file_net_cell->second;
        const std::string matched = cash > 0 ? "the taxes, deductions and cash tips matched"
                                             : "the taxes and deductions matched";
        const double diff = r2(net - file_net);
        if (diff > NET_TOLERANCE) {
            // A smaller net pay than the figures explain: an after-tax deduction the file
            // doesn't name, so that net = gross - taxes - deductions - cash tips holds on the
            // line.
            ded_post = diff;
            out.deductions.push_back({OTHER_DED_NAME, "posttax", diff});
            total_deductions = r2(total_deductions + diff);
            net = r2(file_net);
            out.warnings.push_back("net pay " + tw::money::dollars(file_net) + " is " +
                                   tw::money::dollars(diff) + " less than gross minus " + matched +
                                   "; the difference is saved as \"" + OTHER_DED_NAME + "\"");
        } else if (diff < -NET_TOLERANCE) {
            out.warnings.push_back("net pay " + tw::money::dollars(file_net) + " is " +
                                   tw::money::dollars(-diff) + " more than gross minus " + matched +
                                   " (" + tw::money::dollars(net) + "), so " +
                                   tw::money::dollars(net) +
                                   " is used: is a tax or deduction column missing or negative?");
        }
    }

    // The tips, cash and charged, are part of the gross but no pay for the hours: regular pay is
    // the rest, and the rate the hours earned is that over the hours (a tipped server's $5.49,
    // not the gross over the hours).
    const double regular = std::max(0.0, r2(gross - tips));
    const double hours = get(extra, "hours");
    double rate = get(extra, "rate");
    if (rate == 0.0)
        rate = hours != 0.0 ? rounding::r2_over(regular, hours) : 0.0;

    v["reg_hours"] = r2(hours);
    v["rate"] = r2(rate);
    v["reg_pay"] = regular;
    v["ded_post"] = ded_post;
    v["total_taxes"] = total_taxes;
    v["total_deductions"] = total_deductions;
    v["net"] = net;
    v["check_amount"] = net > 0 ? net : 0.0;
    v["dd_amount"] = 0.0;
    return out;
}

} // namespace tw::imported

// ---- Saving the planned checks as finished old-program payrolls ----

namespace tw::imported {

namespace {

// The first words of every old-program payroll's note, and the source named in a line's detail.
constexpr const char* LABEL = "Old payroll program";

// The recap counts this program's finished paychecks first (prior::program_use): they are never
// figured again, so the old checks take what they left of each base.
constexpr const char* LATER_NOTE =
    "Tallyworth already paid this employee in the same year (%s). Those finalized paychecks were "
    "figured before these checks were saved and stay as they are: these checks' social security, "
    "FUTA and UIA wages count only up to what those paychecks left of the year's wage bases.";

// A stored pay group id with NULL and empty text read as the main group, for SQL.
constexpr const char* RUN_GROUP = "COALESCE(NULLIF(r.pay_group_id,''),0)";

std::string quarter_label(int year, int q) {
    return fmt::format("{} Q{}", year, q);
}

int year_of(dates::Date d) {
    return int(std::chrono::year_month_day{d}.year());
}

// One planned check waiting to be written, with what orders it.
struct Queued {
    std::string date;
    std::string name;
    int line = 0;
    std::int64_t employee_id = 0;
    std::int64_t group = 0;
    const PlannedCheck* check = nullptr;
};

// What the first pass over one person keeps for the writing and the result.
struct Person {
    std::vector<std::string> saved;
    std::vector<std::string> kept;
    std::vector<int> years; // of the saved quarters, ascending, each once
    int checks = 0;
};

std::string run_note(const std::string& file_name) {
    return fmt::format("{}: {}", LABEL,
                       file_name.empty() ? std::string("uploaded file")
                                         : text::truncate(file_name, 80));
}

// The old-program payroll of the pay date, period and group that doesn't yet hold a check of the
// employee, made when there is none. Its period is the one the file gives, or none (empty): a
// period made up from the pay date would show days the check may never have paid.
std::int64_t run_for(db::Connection& conn, std::int64_t company_id, std::int64_t gid,
                     const PlannedCheck& check, std::int64_t emp_id, const std::string& file_name) {
    const auto found = conn.query_one(
        fmt::format("SELECT r.id FROM payroll_runs r WHERE r.company_id=? AND r.status='final' "
                    "AND {} AND {}=? AND r.pay_date=? AND r.period_start=? AND r.period_end=? "
                    "AND NOT EXISTS (SELECT 1 FROM pay_lines pl WHERE pl.run_id=r.id AND "
                    "pl.employee_id=?) ORDER BY r.id LIMIT 1",
                    IS_IMPORTED, RUN_GROUP),
        {company_id, gid, check.date, check.period_start, check.period_end, emp_id});
    if (found)
        return found->integer("id");
    conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                 "status, note, finalized_at, run_type, pay_group_id) VALUES (?, ?, ?, ?, "
                 "'final', ?, CURRENT_TIMESTAMP, ?, ?)",
                 {company_id, check.period_start, check.period_end, check.date, run_note(file_name),
                  std::string(RUN_TYPE), gid == paygroups::MAIN ? db::Value{} : db::Value{gid}});
    return conn.last_insert_rowid();
}

void insert_line(db::Connection& conn, std::int64_t run_id, std::int64_t emp_id,
                 const std::map<std::string, double>& vals, const PlannedCheck& chk,
                 const std::string& file_name) {
    using tw::money::r2;
    auto figure = [&](const char* key) {
        auto it = vals.find(key);
        return it == vals.end() ? 0.0 : r2(it->second);
    };
    nlohmann::ordered_json deductions = nlohmann::ordered_json::array();
    for (const auto& d : chk.deductions)
        deductions.push_back({{"name", d.name}, {"type", d.type}, {"amount", d.amount}});
    const nlohmann::ordered_json detail = {
        {"imported",
         {{"source", LABEL},
          {"file", text::truncate(file_name, 120)},
          {"line", chk.line},
          {"check_no", chk.check_no},
          {"ss_subject", figure("ss_wages")},
          {"futa_base", figure("futa_subject")}}},
        {"deductions", deductions},
        {"warnings", nlohmann::ordered_json::array()},
    };

    std::string names = "run_id, employee_id, city_name, tax_table_version, detail";
    std::string marks = "?, ?, ?, ?, ?";
    db::Params params{run_id, emp_id, chk.city, std::string(), stored_json::dumps(detail)};
    for (std::string_view column : db::PAY_LINE_NUM_FIELDS) {
        auto it = vals.find(std::string(column));
        if (it == vals.end())
            continue;
        // A figure that is no number would be stored as NULL and read back as 0 everywhere.
        if (!std::isfinite(it->second))
            throw std::invalid_argument("The check on line " + std::to_string(chk.line) +
                                        " has a figure that is not a number.");
        names += ", " + std::string(column);
        marks += ", ?";
        params.emplace_back(r2(it->second) + 0.0);
    }
    conn.execute("INSERT INTO pay_lines (" + names + ") VALUES (" + marks + ")", params);
    // Its stub prints the employee as the check is brought in.
    engine::fill_printed(conn, conn.last_insert_rowid());
}

// Whether a payroll of this program paying the person (any record of the same person at the
// employer) in the year is being finalized: it pays lines figured on the wage bases as they
// stood, so old checks saved now would take the same room again. Read under the write lock.
bool being_finalized(db::Connection& conn, const db::Row& company, std::int64_t emp_id, int year) {
    std::string marks;
    db::Params params;
    for (std::int64_t id : employer::same_person_ids(conn, company, emp_id)) {
        marks += marks.empty() ? "?" : ", ?";
        params.emplace_back(id);
    }
    if (marks.empty()) {
        marks = "?";
        params.emplace_back(emp_id);
    }
    params.emplace_back(fmt::format("{:04d}-01-01", year));
    params.emplace_back(fmt::format("{:04d}-12-31", year));
    return conn
        .query_one("SELECT 1 AS x FROM payroll_runs r JOIN pay_lines pl ON pl.run_id=r.id WHERE "
                   "pl.employee_id IN (" +
                       marks + ") AND r.status='finalizing' AND r.pay_date BETWEEN ? AND ? LIMIT 1",
                   params)
        .has_value();
}

std::string later_note(const std::vector<std::string>& dates_iso) {
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < dates_iso.size() && i < 6; ++i)
        shown.push_back(dates::us(dates_iso[i]));
    std::string list = text::join(shown, ", ");
    if (dates_iso.size() > 6)
        list += ", ...";
    std::string note = LATER_NOTE;
    note.replace(note.find("%s"), 2, list);
    return note;
}

} // namespace

std::vector<SavedPerson> save_plan(db::Connection& conn, const db::Row& company,
                                   const std::vector<PlanPerson>& people, const std::string& mode,
                                   const std::string& file_name, const dates::Date& today) {
    const std::int64_t company_id = company.integer("id");
    const bool fill = mode == "fill";
    const int last_year = year_of(today) + 1;

    db::Transaction tx(conn);

    // First every quarter is cleared, so no check of the file is written next to what it
    // replaces.
    std::vector<Person> kept_for(people.size());
    std::vector<Queued> queue;
    for (std::size_t i = 0; i < people.size(); ++i) {
        const PlanPerson& p = people[i];
        Person& out = kept_for[i];
        const auto emp = conn.query_one("SELECT company_id, pay_group_id FROM employees WHERE id=?",
                                        {p.employee_id});
        // Another company's employee would be paid on this company's payrolls.
        if (emp && emp->integer("company_id") != company_id)
            throw UserError("An employee in this file belongs to another company, so nothing was "
                            "saved; upload the file again.");
        const std::int64_t group = emp ? paygroups::id_of((*emp)["pay_group_id"]) : paygroups::MAIN;
        for (const PlanQuarter& q : p.quarters) {
            const std::string label = quarter_label(q.year, q.q);
            if (q.error)
                continue;
            // What the quarter holds now, under the write lock: a save that committed since the
            // plan was made (another tab, a double click) is kept as "fill" promises.
            if (fill && quarter_held(conn, p.employee_id, q.year, q.q)) {
                out.kept.push_back(label);
                continue;
            }
            if (q.year < FIRST_YEAR || q.year > last_year)
                throw UserError(fmt::format("Checks can be saved as past payrolls only for the "
                                            "years {} to {}; correct the pay dates in the file.",
                                            FIRST_YEAR, last_year));
            const auto [first, last] = dates::quarter_bounds(q.year, q.q);
            for (const PlannedCheck& c : q.checks) {
                const dates::Date d = dates::parse_date(c.date);
                // A check outside its quarter would stand beside pay that was never cleared.
                if (d < first || d > last)
                    throw std::invalid_argument("The check on line " + std::to_string(c.line) +
                                                " is not paid in " + label + ".");
            }
            conn.execute("DELETE FROM prior_wages WHERE employee_id=? AND year=? AND quarter=?",
                         {p.employee_id, std::int64_t{q.year}, std::int64_t{q.q}});
            remove_employee_quarter(conn, p.employee_id, q.year, q.q);
            out.saved.push_back(label);
            if (std::find(out.years.begin(), out.years.end(), q.year) == out.years.end())
                out.years.push_back(q.year);
            for (const PlannedCheck& c : q.checks) {
                queue.push_back({c.date, p.name, c.line, p.employee_id, group, &c});
                ++out.checks;
            }
        }
        std::sort(out.years.begin(), out.years.end());
        for (int year : out.years)
            if (being_finalized(conn, company, p.employee_id, year))
                throw UserError(fmt::format("A payroll paying {} in {} is being finalized, so "
                                            "nothing was saved. Save the checks again once it is "
                                            "finished.",
                                            p.name, year));
    }

    // In pay-date order, as the payrolls list them.
    std::stable_sort(queue.begin(), queue.end(), [](const Queued& a, const Queued& b) {
        return std::tie(a.date, a.name, a.line) < std::tie(b.date, b.name, b.line);
    });
    for (const Queued& q : queue) {
        std::map<std::string, double> vals = q.check->vals;
        vals["er_ss"] = vals.count("ss") ? vals["ss"] : 0.0;
        vals["er_medicare"] = vals.count("medicare") ? vals["medicare"] : 0.0;
        const std::int64_t run_id =
            run_for(conn, company_id, q.group, *q.check, q.employee_id, file_name);
        insert_line(conn, run_id, q.employee_id, vals, *q.check, file_name);
    }

    std::map<int, YearBases> figures;
    std::map<std::int64_t, std::string> later;
    for (std::size_t i = 0; i < people.size(); ++i) {
        const PlanPerson& p = people[i];
        const Person& out = kept_for[i];
        if (out.saved.empty())
            continue;
        for (int year : out.years) {
            auto it = figures.find(year);
            if (it == figures.end())
                it = figures.emplace(year, bases(conn, company, year)).first;
            prior::recap_year(conn, company, p.employee_id, year, it->second);
        }
        audit::Entry e;
        e.company_id = company_id;
        e.entity = "payroll";
        e.employee_id = p.employee_id;
        e.note = fmt::format("{} saved as past payrolls from {}: {}",
                             text::counted(out.checks, "old-program check"), file_name,
                             text::join(out.saved, ", "));
        audit::log(conn, "import", e);
        const auto dates_in_app = later_in_app(conn, p.employee_id, out.years);
        if (!dates_in_app.empty() && !later.count(p.employee_id))
            later[p.employee_id] = later_note(dates_in_app);
    }

    const auto leave = save_leave(conn, company, people, today, file_name);

    // Each employee's notes: the warning first, then the leave messages; written to the history
    // in the order the leave step made them, then the employees with the warning alone.
    std::map<std::int64_t, std::vector<std::string>> notes;
    std::vector<std::int64_t> order;
    auto add_entry = [&](std::int64_t id) {
        if (notes.count(id))
            return;
        std::vector<std::string> texts;
        if (auto w = later.find(id); w != later.end())
            texts.push_back(w->second);
        if (auto l = leave.find(id); l != leave.end())
            texts.insert(texts.end(), l->second.begin(), l->second.end());
        if (texts.empty())
            return;
        notes[id] = std::move(texts);
        order.push_back(id);
    };
    for (const PlanPerson& p : people)
        if (leave.count(p.employee_id))
            add_entry(p.employee_id);
    for (const PlanPerson& p : people)
        add_entry(p.employee_id);
    for (std::int64_t id : order) {
        audit::Entry e;
        e.company_id = company_id;
        e.entity = "employee";
        e.entity_id = id;
        e.employee_id = id;
        e.note = text::join(notes[id], "; ");
        audit::log(conn, "import", e);
    }

    tx.commit();

    std::vector<SavedPerson> result;
    for (std::size_t i = 0; i < people.size(); ++i) {
        const PlanPerson& p = people[i];
        Person& out = kept_for[i];
        SavedPerson s{p.name, std::move(out.saved), std::move(out.kept), out.checks, {}, {}};
        if (auto it = notes.find(p.employee_id); it != notes.end())
            s.leave_notes = it->second;
        result.push_back(std::move(s));
    }
    return result;
}

} // namespace tw::imported

// ---- Removing a whole old-program payroll ----

namespace tw::imported {

namespace {

constexpr const char* ONLY_OLD_PROGRAM =
    "Only a payroll from your old payroll program can be removed this way.";

// A year from the first four characters of a stored date.
int year_of(const std::string& iso) {
    if (iso.size() < 4 || !std::all_of(iso.begin(), iso.begin() + 4,
                                       [](unsigned char c) { return c >= '0' && c <= '9'; }))
        throw std::invalid_argument("A pay date without a year: " + iso);
    return std::stoi(iso.substr(0, 4));
}

} // namespace

std::string removed_note(const std::string& dates) {
    std::string note = REMOVED_NOTE;
    note.replace(note.find("%s"), 2, dates);
    return note;
}

RemovedRun remove_run(db::Connection& conn, std::int64_t company_id, std::int64_t run_id,
                      const engine::InsideWrite& check) {
    // The write lock before the check: nothing can change the payroll between them.
    db::Transaction tx(conn);
    const auto run = conn.query_one("SELECT * FROM payroll_runs WHERE id=? AND company_id=?",
                                    {run_id, company_id});
    // Old-program payrolls are born finished; one in any other state is none of them.
    if (!run || !is_imported(*run) || run->text("status") != "final")
        throw UserError(ONLY_OLD_PROGRAM);
    const std::string pay_date = run->text("pay_date");
    if (check)
        check(conn);

    const auto sums = conn.query_one(
        "SELECT COUNT(*) AS n, COALESCE(SUM(gross),0) AS gross FROM pay_lines WHERE run_id=?",
        {run_id});
    const std::int64_t checks = sums->integer("n");
    const double gross = db::number_or_zero(*sums, "gross");

    RemovedRun out;
    for (const auto& l : conn.query(
             "SELECT DISTINCT employee_id FROM pay_lines WHERE run_id=? ORDER BY employee_id",
             {run_id}))
        out.employees.push_back(l.integer("employee_id"));

    tx.execute("DELETE FROM pay_lines WHERE run_id=?", {run_id});
    if (tx.execute("DELETE FROM payroll_runs WHERE id=? AND company_id=? AND status='final' AND "
                   "run_type=?",
                   {run_id, company_id, std::string(RUN_TYPE)}) != 1)
        throw UserError(ONLY_OLD_PROGRAM);

    const auto company = db::get_company(conn, company_id);
    if (!company)
        throw std::runtime_error("The payroll's company is missing.");
    const int year = year_of(pay_date);
    const YearBases figures = bases(conn, *company, year);
    std::set<std::string> later;
    for (auto emp : out.employees) {
        prior::recap_year(conn, *company, emp, year, figures);
        for (auto& d : later_in_app(conn, emp, {year}))
            later.insert(std::move(d));
    }
    out.later_dates.assign(later.begin(), later.end());

    audit::Entry e;
    e.company_id = company_id;
    e.entity = "payroll";
    e.entity_id = run_id;
    e.note = "Old-program payroll #" + std::to_string(run_id) + " of " + pay_date +
             " removed: " + text::counted(checks, "check") + ", gross " + tw::money::dollars(gross);
    audit::log(conn, "import", e);
    tx.commit();
    return out;
}

} // namespace tw::imported
