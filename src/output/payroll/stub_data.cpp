#include "output/payroll/stub_data.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/scan.hpp"
#include "engine/base/printed.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/ytd.hpp"
#include "engine/line/pay_line.hpp"
#include "engine/prior/imported.hpp"
#include "engine/prior/imported_plan.hpp"
#include "engine/rules/benefits.hpp"
#include "store/fieldcrypt.hpp"
#include "store/row_numbers.hpp"
#include "store/schema.hpp"

namespace tw::services {

namespace {

// The salaried non-exempt parts a stub shows year to date.
constexpr const char* SN_PARTS[] = {"salary", "extra_straight", "ot_premium"};

// The employees whose stubs are asked for, as a sub-query taking the payroll's id and the lowest
// and highest line id: a single stub (the e-mail sends one per person) sums one person's year.
constexpr const char* RUN_PEOPLE =
    "(SELECT employee_id FROM pay_lines WHERE run_id = ? AND id BETWEEN ? AND ?)";

// The payroll and the lines of it asked for.
struct Asked {
    std::int64_t run_id = 0;
    std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t highest = std::numeric_limits<std::int64_t>::max();
};

// The stretch of the year a stub sums: January 1 of the pay date's year through the pay date,
// and December 31 for the pay before this program, which counts whatever its date.
struct Stretch {
    std::string first, pay_date, last;
};

Stretch stretch_of(const db::Row& run) {
    const std::string pay_date = run.text("pay_date");
    const std::string year = std::to_string(
        static_cast<int>(std::chrono::year_month_day(dates::parse_date(pay_date)).year()));
    return {year + "-01-01", pay_date, year + "-12-31"};
}

// A payroll as the stubs' year to date orders them.
struct Placed {
    std::int64_t id = 0, replaces = 0;
    std::string pay_date, status, finalized_at, voided_at;
};

Placed placed_of(const db::Row& r) {
    Placed p;
    p.id = r.integer("id");
    p.replaces = db::number_or_zero(r, "replaces_run_id") != 0 ? r.integer("replaces_run_id") : 0;
    p.pay_date = r.text("pay_date");
    p.status = r.text("status");
    p.finalized_at = db::column_text(r, "finalized_at");
    p.voided_at = db::column_text(r, "voided_at");
    return p;
}

constexpr const char* PLACED_COLUMNS =
    "SELECT id, replaces_run_id, pay_date, status, finalized_at, voided_at FROM payroll_runs";

// The payrolls whose checks a stub of `run` counts in its year to date, as ",id,id," for an
// instr() test: the checks before it, which are those of earlier pay dates of the year and, of
// its own pay date, those finished before it. A correction stands in the place of the check it
// corrects (the first of the chain), so a reprint of any stub says what it said, whichever of
// the chain is the one that stands. A stub that is not finished yet comes after every finished
// check. A voided payroll's stub counts what stood when it was finished (finished by then, not
// yet voided), as it printed then; any other stub counts the finished payrolls.
std::string counted_runs(db::Connection& conn, const db::Row& run, const Stretch& s) {
    std::map<std::int64_t, Placed> runs;
    for (const auto& r : conn.query(std::string(PLACED_COLUMNS) +
                                        " WHERE company_id = ? AND pay_date >= ? AND pay_date <= ?",
                                    {run.integer("company_id"), s.first, s.pay_date}))
        runs.emplace(r.integer("id"), placed_of(r));
    const auto find = [&](std::int64_t id) -> const Placed* {
        if (const auto it = runs.find(id); it != runs.end())
            return &it->second;
        const auto r = conn.query_one(std::string(PLACED_COLUMNS) + " WHERE id = ?", {id});
        return r ? &runs.emplace(id, placed_of(*r)).first->second : nullptr;
    };
    // the first payroll of a chain of corrections (a loop in damaged rows ends it)
    const auto first_of = [&](const Placed& p) {
        const Placed* at = &p;
        for (int hops = 0; at->replaces != 0 && hops < 100; ++hops) {
            const Placed* up = find(at->replaces);
            if (!up)
                break;
            at = up;
        }
        return at;
    };
    // where a check of `pay_date` finished as `first` finished stands among its pay date's
    struct Place {
        std::string pay_date;
        bool finished = false;
        std::string finalized_at;
        std::int64_t id = 0;
        bool operator<(const Place& o) const {
            if (pay_date != o.pay_date)
                return pay_date < o.pay_date;
            if (finished != o.finished)
                return finished; // a check not finished yet comes after every finished one
            return std::tie(finalized_at, id) < std::tie(o.finalized_at, o.id);
        }
    };
    const auto place_of = [&](const Placed& p) {
        const Placed* first = first_of(p);
        const bool finished = first->status == "final" || first->status == "void";
        return Place{p.pay_date, finished, finished ? first->finalized_at : "", first->id};
    };
    const Placed stub = placed_of(run);
    const Place at = place_of(stub);
    const std::int64_t chain = first_of(stub)->id;
    // a voided payroll of no finishing time (an old row) counts what is finished, as any other
    const bool as_printed = stub.status == "void" && !stub.finalized_at.empty();
    std::string out = ",";
    for (const auto& [id, p] : std::map<std::int64_t, Placed>(runs)) {
        if (p.pay_date < s.first || p.pay_date > s.pay_date || first_of(p)->id == chain ||
            !(place_of(p) < at))
            continue;
        const bool stood = as_printed ? (p.status == "final" || p.status == "void") &&
                                            p.finalized_at <= stub.finalized_at &&
                                            (p.voided_at.empty() || p.voided_at > stub.finalized_at)
                                      : p.status == "final";
        if (stood)
            out += std::to_string(id) + ",";
    }
    return out;
}

// Each employee's lines of the payrolls counted (`counted`, counted_runs) and pay before this
// program, summed by figure.
std::map<std::int64_t, engine::PayLine> earlier_figures(db::Connection& conn, const Asked& a,
                                                        const Stretch& s,
                                                        const std::string& counted) {
    static const std::string sql = [] {
        std::string q = "SELECT pl.employee_id AS stub_employee";
        for (std::string_view f : db::PAY_LINE_NUM_FIELDS) {
            const std::string name(f);
            q += ", COALESCE(SUM(pl." + name + "),0) AS " + name;
        }
        q += " FROM " + engine::all_lines_sql() + " pl WHERE pl.employee_id IN " + RUN_PEOPLE +
             " AND pl.pay_date >= ? AND ((pl.is_prior = 0 AND pl.pay_date <= ? AND "
             "instr(?, ',' || pl.run_id || ',') > 0) OR (pl.is_prior = 1 AND pl.status = 'final' "
             "AND pl.pay_date <= ?)) GROUP BY pl.employee_id";
        return q;
    }();
    std::map<std::int64_t, engine::PayLine> out;
    for (const auto& row :
         conn.query(sql, {a.run_id, a.lowest, a.highest, s.first, s.pay_date, counted, s.last})) {
        const engine::PayLine sums = engine::read_figures(row);
        for (auto member : engine::PAY_LINE_MEMBERS)
            if (!std::isfinite(sums.*member))
                throw std::runtime_error(
                    "A year-to-date sum of a pay stub is not a finite number.");
        out.emplace(row.integer("stub_employee"), sums);
    }
    return out;
}

// Each employee's pay before this program of the year: gross, tips, taxes withheld and the
// deductions by the pay-line column of their type, and its after-tax deductions of no kind.
struct BeforeFigures {
    stubs::StubData::Before sums;
    std::map<std::string, double> deductions;
    double other = 0.0;
};

// The deduction types pay before this program keeps, by their pay-line column: its after-tax
// deductions are those no box names, of no kind, as an old-program check's are.
std::vector<std::pair<std::string, std::string>> before_deduction_types() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [type, column] : benefits::TYPE_COLUMN)
        if (type != "posttax" && std::find(db::PRIOR_STORED.begin(), db::PRIOR_STORED.end(),
                                           column) != db::PRIOR_STORED.end())
            out.emplace_back(type, column);
    return out;
}

std::map<std::int64_t, BeforeFigures> before_figures(db::Connection& conn, const Asked& a,
                                                     const Stretch& s) {
    static const std::string sql = [] {
        std::string taxes;
        for (std::string_view column : db::PRIOR_TAXES)
            taxes += (taxes.empty() ? "" : " + ") + std::string(column);
        std::string q = "SELECT employee_id, COALESCE(SUM(gross),0) AS gross, "
                        "COALESCE(SUM(tips_cash + tips_charged),0) AS tips, COALESCE(SUM(" +
                        taxes + "),0) AS taxes, COALESCE(SUM(ded_post),0) AS other";
        for (const auto& [type, column] : before_deduction_types())
            q += ", COALESCE(SUM(" + column + "),0) AS " + column;
        return q + " FROM prior_wages WHERE employee_id IN " + RUN_PEOPLE +
               " AND through_date >= ? AND through_date <= ? GROUP BY employee_id";
    }();
    const auto finite = [](double v) {
        if (!std::isfinite(v))
            throw std::runtime_error("A year-to-date sum of a pay stub is not a finite number.");
        return money::r2(v);
    };
    std::map<std::int64_t, BeforeFigures> out;
    for (const auto& row : conn.query(sql, {a.run_id, a.lowest, a.highest, s.first, s.last})) {
        BeforeFigures b;
        b.sums.gross = finite(row.real("gross"));
        b.sums.tips = finite(row.real("tips"));
        b.sums.taxes = finite(row.real("taxes"));
        double deductions = 0.0;
        for (const auto& [type, column] : before_deduction_types()) {
            const double amount = finite(row.real(column));
            if (amount != 0.0)
                b.deductions[column] = amount;
            deductions += amount;
        }
        b.other = finite(row.real("other"));
        b.sums.deductions = money::r2(deductions + b.other);
        out.emplace(row.integer("employee_id"), std::move(b));
    }
    return out;
}

// Puts the deductions of earlier pay, by the pay-line column of their type, into the stub's year
// to date: under this check's first deduction of each type, whatever either is named (the old
// payroll's "Section 125" is this check's "Health insurance"), else as a row of the type's own.
// The old program's deductions of no kind (`by_name`) go under this check's deduction of their
// name, else in a row of their own under it.
void add_earlier_deductions(const std::map<std::string, double>& by_column,
                            const std::map<std::string, double>& by_name, const stubs::json& detail,
                            stubs::StubData& s) {
    std::map<std::string, double> left = by_column, named = by_name;
    if (const stubs::json& list = stubs::entry(detail, "deductions"); list.is_array())
        for (const auto& d : list) {
            if (!d.is_object() || !d.contains("name") || !d.contains("type") ||
                !d["type"].is_string())
                continue;
            const auto column = benefits::type_column(d["type"].get<std::string>());
            const auto it = column ? left.find(*column) : left.end();
            const std::string name =
                d["name"].is_string() ? d["name"].get<std::string>() : d["name"].dump();
            if (const auto same = named.find(name); same != named.end()) {
                s.ytd_deductions[name] += same->second;
                named.erase(same);
            }
            if (it == left.end())
                continue;
            s.ytd_deductions[name] += it->second;
            left.erase(it);
        }
    for (const auto& [type, column] : benefits::TYPE_COLUMN)
        if (const auto it = left.find(column); it != left.end() && std::fabs(it->second) >= 0.005)
            s.before.deduction_rows.emplace_back(benefits::type_label(type).value_or(column) +
                                                     " before Tallyworth",
                                                 money::r2(it->second));
    for (const auto& [name, amount] : named)
        if (std::fabs(amount) >= 0.005)
            s.before.deduction_rows.emplace_back(name, money::r2(amount));
}

using ByName = std::map<std::string, double>;

std::string text_of(const stubs::json& v) {
    return v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump();
}

// What the details of an employee's earlier lines add up to: the deductions by name and the
// salaried non-exempt parts; the old program's checks kept as past payrolls add their deductions
// by the pay-line column of their type instead, as pay before this program does, since the old
// program named them its own way. Their deductions of no kind of their own ("posttax", or a type
// none knows) stay by name, apart, so one this check doesn't take still has its row.
struct FromDetails {
    ByName deductions, salary_parts;
    std::map<std::string, double> earlier_kinds;
    ByName earlier_named;
};

// The column an old-program deduction of `type` is joined by, or nothing to keep it by name.
std::optional<std::string> earlier_kind(std::string_view type) {
    if (type == "posttax")
        return std::nullopt;
    return benefits::type_column(type);
}

// The sums of one detail's deductions by name.
void add_deductions(const stubs::json& detail, ByName& into) {
    const stubs::json& list = stubs::entry(detail, "deductions");
    if (!list.is_array())
        return;
    for (const auto& d : list)
        if (d.is_object() && d.contains("name"))
            into[text_of(d["name"])] += stubs::number_of(stubs::entry(d, "amount"));
}

void add_salary_parts(const stubs::json& detail, ByName& into) {
    const stubs::json& sn = stubs::entry(detail, "salary_nonexempt");
    for (const char* part : SN_PARTS)
        into[part] += stubs::number_of(stubs::entry(sn, part));
}

// The end of the JSON value starting at `at` (an object, array, text or plain word), or npos
// when the text ends first.
std::size_t value_end(std::string_view t, std::size_t at) {
    int depth = 0;
    bool in_text = false;
    for (std::size_t i = at; i < t.size(); ++i) {
        const char c = t[i];
        if (in_text) {
            if (c == '\\')
                ++i;
            else if (c == '"') {
                in_text = false;
                if (depth == 0)
                    return i + 1;
            }
        } else if (c == '"') {
            in_text = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return i; // the end of the enclosing object: a plain word ends here
            if (--depth == 0)
                return i + 1;
        } else if (depth == 0 && c == ',') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The text of the value of `key` among the members of the JSON object `t`, or nothing: a
// line's detail is read for two of its members only, without reading the rest into values,
// since a year of lines holds thousands of details.
std::optional<std::string_view> member(std::string_view t, std::string_view key) {
    std::size_t i = t.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos || t[i] != '{')
        return std::nullopt;
    ++i;
    while (i < t.size()) {
        i = t.find_first_not_of(" \t\r\n,", i);
        if (i == std::string_view::npos || t[i] != '"')
            return std::nullopt;
        const std::size_t name_end = value_end(t, i);
        if (name_end == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = t.substr(i + 1, name_end - i - 2);
        i = t.find_first_not_of(" \t\r\n", name_end);
        if (i == std::string_view::npos || t[i] != ':')
            return std::nullopt;
        i = t.find_first_not_of(" \t\r\n", i + 1);
        if (i == std::string_view::npos)
            return std::nullopt;
        const std::size_t end = value_end(t, i);
        if (end == std::string_view::npos)
            return std::nullopt;
        if (name == key) {
            std::string_view v = t.substr(i, end - i);
            while (!v.empty() && scan::space(v.back()))
                v.remove_suffix(1);
            return v;
        }
        i = end;
    }
    return std::nullopt;
}

// A number written in JSON (or as a JSON text holding one); 0 for anything else.
double number_in(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    const auto n = numbers::read_decimal(v);
    return n && std::isfinite(*n) ? *n : 0.0;
}

// A deduction's name as the stub prints it: a JSON text unescaped, anything else as written.
std::string name_in(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"' &&
        v.find('\\') == std::string_view::npos)
        return std::string(v.substr(1, v.size() - 2));
    const auto parsed = stubs::json::parse(v.begin(), v.end(), nullptr, false);
    return parsed.is_discarded() ? std::string(v) : text_of(parsed);
}

// Adds a detail's deductions (by name, or by kind for an old-program check) and salaried
// non-exempt parts, read from its text.
void add_from_text(std::string_view detail, bool old_program, FromDetails& into) {
    if (const auto list = member(detail, "deductions"); list && list->starts_with('[')) {
        std::size_t i = 1;
        while (i < list->size()) {
            i = list->find_first_not_of(" \t\r\n,", i);
            if (i == std::string_view::npos || (*list)[i] == ']')
                break;
            const std::size_t end = value_end(*list, i);
            if (end == std::string_view::npos)
                break;
            const std::string_view one = list->substr(i, end - i);
            const double amount = number_in(member(one, "amount").value_or(""));
            const auto type = member(one, "type");
            const auto kind =
                old_program && type ? earlier_kind(name_in(*type)) : std::optional<std::string>{};
            if (kind)
                into.earlier_kinds[*kind] += amount;
            else if (const auto name = member(one, "name"))
                (old_program ? into.earlier_named : into.deductions)[name_in(*name)] += amount;
            i = end;
        }
    }
    const auto sn = member(detail, "salary_nonexempt");
    for (const char* part : SN_PARTS)
        into.salary_parts[part] += sn ? number_in(member(*sn, part).value_or("")) : 0.0;
}

// Each employee's lines of the payrolls counted (counted_runs), read from their details; a
// detail that isn't readable JSON adds nothing.
std::map<std::int64_t, FromDetails> earlier_details(db::Connection& conn, const Asked& a,
                                                    const Stretch& s, const std::string& counted) {
    static const std::string sql =
        std::string("SELECT p.employee_id AS stub_employee, p.detail AS detail, (CASE WHEN ") +
        imported::IS_IMPORTED +
        " THEN 1 ELSE 0 END) AS old_program FROM pay_lines p JOIN payroll_runs r ON r.id = "
        "p.run_id WHERE instr(?, ',' || p.run_id || ',') > 0 AND r.pay_date >= ? AND r.pay_date "
        "<= ? AND p.employee_id IN " +
        RUN_PEOPLE +
        " AND (instr(p.detail, '\"deductions\"') > 0 OR instr(p.detail, "
        "'\"salary_nonexempt\"') > 0) ORDER BY r.pay_date, r.id, p.id";
    std::map<std::int64_t, FromDetails> out;
    for (const auto& row :
         conn.query(sql, {counted, s.first, s.pay_date, a.run_id, a.lowest, a.highest})) {
        // Summed in one fixed order, so the same payroll always gives the same cents; a detail
        // that isn't whole JSON counts as empty, as it does when the line itself is read.
        const std::string detail = row.text("detail");
        if (stubs::json::accept(detail))
            add_from_text(detail, row.integer("old_program") != 0,
                          out[row.integer("stub_employee")]);
    }
    return out;
}

// The number of each line's latest issued check, by the highest check id.
std::map<std::int64_t, std::int64_t> latest_check_numbers(db::Connection& conn,
                                                          std::int64_t run_id) {
    std::map<std::int64_t, std::int64_t> out;
    for (const auto& c : conn.query("SELECT line_id, check_number FROM checks WHERE status = "
                                    "'issued' AND check_number IS NOT NULL AND line_id IN (SELECT "
                                    "id FROM pay_lines WHERE run_id = ?) ORDER BY id DESC",
                                    {run_id}))
        out.emplace(c.integer("line_id"), c.integer("check_number"));
    return out;
}

// The deposits of a detail with their account as its last four only: the stub never holds the
// number itself, nor the routing number.
void mask_deposits(db::Connection& conn, stubs::json& detail) {
    const auto it = detail.find("deposits");
    if (it == detail.end() || !it->is_array())
        return;
    for (auto& d : *it) {
        if (!d.is_object())
            continue;
        std::string last4;
        if (const auto kept = d.find("account_last4"); kept != d.end() && kept->is_string())
            last4 = kept->get<std::string>();
        if (const auto account = d.find("account");
            last4.empty() && account != d.end() && account->is_string())
            last4 =
                fieldcrypt::last4(fieldcrypt::open_(conn, db::Value(account->get<std::string>())));
        if (last4.size() > 4)
            last4 = last4.substr(last4.size() - 4);
        d["account_last4"] = last4;
        d["account"] = "";
        d.erase("routing");
    }
}

} // namespace

std::string masked_ssn(std::string_view ssn) {
    std::string digits;
    for (char c : ssn)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits.size() < 4 ? "" : "XXX-XX-" + digits.substr(digits.size() - 4);
}

std::vector<LineStub> stub_data(db::Connection& conn, const db::Row& /*company*/,
                                const db::Row& run, std::optional<std::int64_t> line_id) {
    const std::int64_t run_id = run.integer("id");
    const Stretch stretch = stretch_of(run);
    std::string sql = "SELECT l.* FROM pay_lines l WHERE l.run_id = ?";
    db::Params params{run_id};
    if (line_id) {
        sql += " AND l.id = ?";
        params.emplace_back(*line_id);
    }
    const auto lines = conn.query(sql + " ORDER BY l.id", params);
    if (lines.empty())
        return {};
    // Who each check paid and for which company as its stub prints them: as they stood when it
    // was figured, never today's record.
    const auto printed = engine::printed_lines(conn, run_id, line_id);

    Asked asked{run_id};
    if (line_id)
        asked.lowest = asked.highest = *line_id;
    // one set of checks before this one for every figure of the year to date
    const std::string counted = counted_runs(conn, run, stretch);
    const auto earlier = earlier_figures(conn, asked, stretch, counted);
    const auto before_program = before_figures(conn, asked, stretch);
    const auto details = earlier_details(conn, asked, stretch, counted);
    const auto checks = latest_check_numbers(conn, run_id);

    std::vector<LineStub> out;
    out.reserve(lines.size());
    for (const auto& row : lines) {
        LineStub made;
        made.line_id = row.integer("id");
        stubs::StubData& s = made.stub;
        const std::int64_t employee = row.integer("employee_id");
        const auto p = printed.find(made.line_id);
        if (p == printed.end())
            continue; // its employee was removed meanwhile
        const engine::Printed::Employee& who = p->second.employee;
        const engine::Printed::Company& firm = p->second.company;
        s.company = {firm.name, firm.address, firm.city, firm.state, firm.zip};
        s.employee.first_name = who.first_name;
        s.employee.last_name = who.last_name;
        s.employee.employee_number = who.employee_number;
        s.employee.pay_type = who.pay_type;
        s.employee.salary_per_period = who.salary_per_period;
        s.employee.filing_status = who.filing_status;
        s.employee.step2 = who.step2;
        s.employee.mi_exemptions = who.mi_exemptions;
        s.ssn_masked = masked_ssn(who.ssn_last4);
        s.line = engine::read_figures(row);
        s.city_name = db::column_text(row, "city_name");
        s.detail = engine::line_detail(row);
        mask_deposits(conn, s.detail);
        s.period_start = run.text("period_start");
        s.period_end = run.text("period_end");
        s.pay_date = stretch.pay_date;

        const auto before = earlier.find(employee);
        const engine::PayLine none;
        const engine::PayLine& prior = before == earlier.end() ? none : before->second;
        for (auto member : engine::PAY_LINE_MEMBERS)
            s.ytd.*member = money::r2(prior.*member + s.line.*member);

        // The deductions of earlier pay, typed, uploaded or kept as the old program's checks,
        // by kind.
        std::map<std::string, double> earlier_kinds;
        ByName earlier_named;
        const auto before_details = details.find(employee);
        if (before_details != details.end()) {
            s.ytd_deductions = before_details->second.deductions;
            s.sn_ytd = before_details->second.salary_parts;
            earlier_kinds = before_details->second.earlier_kinds;
            earlier_named = before_details->second.earlier_named;
        }
        add_deductions(s.detail, s.ytd_deductions);
        if (const auto b = before_program.find(employee); b != before_program.end()) {
            s.before = b->second.sums;
            for (const auto& [column, amount] : b->second.deductions)
                earlier_kinds[column] += amount;
            if (b->second.other != 0.0)
                earlier_named[imported::OTHER_DED_NAME] += b->second.other;
        }
        add_earlier_deductions(earlier_kinds, earlier_named, s.detail, s);
        add_salary_parts(s.detail, s.sn_ytd);
        for (auto& [name, sum] : s.ytd_deductions)
            sum = money::r2(sum);
        for (auto& [part, sum] : s.sn_ytd)
            sum = money::r2(sum);

        if (const auto c = checks.find(made.line_id); c != checks.end())
            s.check_number = c->second;
        out.push_back(std::move(made));
    }
    // In the order the stubs print, by the names they print.
    std::stable_sort(out.begin(), out.end(), [](const LineStub& a, const LineStub& b) {
        return std::tie(a.stub.employee.last_name, a.stub.employee.first_name) <
               std::tie(b.stub.employee.last_name, b.stub.employee.first_name);
    });
    return out;
}

} // namespace tw::services
