#include "output/accountant/journal.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "core/rounding.hpp"
#include "store/row_numbers.hpp"

namespace tw::accountant {

namespace {

using rounding::r2;

// The statement is made from the constant column list alone, once.
const std::string& sums_sql() {
    static const std::string sql = [] {
        std::string s = "SELECT ";
        for (std::size_t i = 0; i < SUM_FIELDS.size(); ++i)
            s += fmt::format("{}ROUND(COALESCE(SUM({}), 0), 4) AS {}", i ? ", " : "", SUM_FIELDS[i],
                             SUM_FIELDS[i]);
        s += " FROM pay_lines WHERE run_id = ?";
        return s;
    }();
    return sql;
}

struct Candidate {
    const char* key;
    bool debit;
    double amount;
};

// Half a cent: a line that rounds to nothing is left out.
constexpr double HALF_CENT = 0.005;

} // namespace

std::map<std::string, double> sums(db::Connection& conn, std::int64_t run_id) {
    const auto row = conn.query_one(sums_sql(), {run_id});
    std::map<std::string, double> out;
    // A sum of noise below zero stays -0.0 as the rounding gives it: the payroll's fingerprint
    // is written from these figures. The entry's lines never carry it.
    for (const char* f : SUM_FIELDS)
        out[f] = row ? r2(db::number_or_zero(*row, f)) : 0.0;
    return out;
}

JournalEntry journal_entry(db::Connection& conn, const db::Row& run) {
    const std::int64_t id = run.integer("id");
    auto t = sums(conn, id);
    auto v = [&t](const char* f) { return t.at(f); };

    const double er_tax = r2(v("er_ss") + v("er_medicare") + v("futa") + v("suta"));
    const double ee_tax =
        r2(v("fit") + v("ss") + v("medicare") + v("addl_medicare") + v("mi_tax") + v("city_tax"));
    // The groups stay unrounded until their own line and the listed total.
    const double ret401k = v("ded_401k") + v("ded_roth401k");
    const double ret403b = v("ded_403b") + v("ded_roth403b");
    const double simple = v("ded_simple");
    const double hsa = v("ded_hsa") + v("er_hsa");
    const double sec125 = v("ded_125");
    const double posttax = v("ded_post");
    const double garnish = v("garnish");
    const double listed_ded = r2(ret401k + ret403b + simple + hsa + sec125 + posttax + garnish -
                                 v("er_hsa") + v("tb_in"));

    const Candidate candidates[] = {
        {"wages", true, r2(v("gross") - v("tips_cash") - v("tips_charged"))},
        {"tips", true, v("tips_charged")},
        {"er_taxes", true, er_tax},
        {"er_benefits", true, v("er_hsa")},
        {"reimburse", true, v("reimburse")},
        {"fit", false, v("fit")},
        {"ss", false, r2(v("ss") + v("er_ss"))},
        {"medicare", false, r2(v("medicare") + v("addl_medicare") + v("er_medicare"))},
        {"mi", false, v("mi_tax")},
        {"city", false, v("city_tax")},
        {"futa", false, v("futa")},
        {"suta", false, v("suta")},
        {"ret401k", false, r2(ret401k)},
        {"ret403b", false, r2(ret403b)},
        {"simple", false, r2(simple)},
        {"hsa", false, r2(hsa)},
        {"sec125", false, r2(sec125)},
        {"posttax", false, r2(posttax)},
        {"garnish", false, r2(garnish)},
        {"timebank", false, r2(v("tb_in") - v("tb_out"))},
        {"other", false, r2((v("total_taxes") - ee_tax) + (v("total_deductions") - listed_ded))},
        {"cash", false, v("net")},
    };

    JournalEntry entry;
    for (const auto& c : candidates) {
        if (!(std::abs(c.amount) >= HALF_CENT))
            continue;
        JournalLine line{c.key, c.debit ? c.amount : 0.0, c.debit ? 0.0 : c.amount};
        // A negative amount is booked as a positive one on the other side, in its place.
        if (line.debit < 0 || line.credit < 0)
            line = {line.account, line.credit < 0 ? -line.credit : 0.0,
                    line.debit < 0 ? -line.debit : 0.0};
        entry.lines.push_back(std::move(line));
    }

    double debits = 0.0;
    double credits = 0.0;
    for (const auto& l : entry.lines) {
        debits += l.debit;
        credits += l.credit;
    }
    const double diff = r2(debits - credits);
    if (std::abs(diff) >= HALF_CENT) {
        // The net pay line takes what is left; with none (net pay of nothing) one is added, so
        // no entry leaves the program unbalanced.
        auto cash = entry.lines.end();
        for (auto it = entry.lines.begin(); it != entry.lines.end(); ++it)
            if (it->account == "cash")
                cash = it;
        if (cash != entry.lines.end()) {
            cash->credit = r2(cash->credit + diff);
            if (cash->credit == 0.0) {
                cash->credit = 0.0; // never -0.0
                if (cash->debit == 0.0)
                    entry.lines.erase(cash);
            }
        } else if (diff > 0) {
            entry.lines.push_back({"cash", 0.0, diff});
        } else {
            entry.lines.push_back({"cash", -diff, 0.0});
        }
    }

    const std::string pay_date = db::column_text(run, "pay_date");
    entry.date = pay_date;
    entry.number = fmt::format("PR-{}", id);
    if (db::column_text(run, "run_type") == "imported")
        entry.memo = fmt::format("Payroll paid {} by the old payroll program (Tallyworth #{})",
                                 pay_date, id);
    else
        entry.memo = fmt::format("Payroll {} to {}, paid {} (Tallyworth #{})",
                                 db::column_text(run, "period_start"),
                                 db::column_text(run, "period_end"), pay_date, id);
    entry.totals = std::move(t);
    return entry;
}

std::vector<JournalEntry> journal(db::Connection& conn, const db::Row&,
                                  const std::vector<db::Row>& runs) {
    std::vector<JournalEntry> out;
    out.reserve(runs.size());
    for (const auto& run : runs)
        out.push_back(journal_entry(conn, run));
    return out;
}

namespace {

constexpr std::array<const char*, 12> MONTH_NAMES = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// The first day of month `m` of year `y` and the last day of month `last`, as YYYY-MM-DD.
std::pair<std::string, std::string> months(int y, unsigned first, unsigned last) {
    using namespace std::chrono;
    // Checked before the calendar sees it: a year past its range would wrap, not fail.
    if (y < 1 || y > 9999)
        throw std::invalid_argument("No date of that year can be made.");
    const year_month_day from{year{y}, month{first}, day{1}};
    const year_month_day_last to{year{y}, month_day_last{month{last}}};
    if (!from.ok() || !to.ok())
        throw std::invalid_argument("No date of that year can be made.");
    auto iso = [](const year_month_day& d) {
        return fmt::format("{:04d}-{:02d}-{:02d}", int(d.year()), unsigned(d.month()),
                           unsigned(d.day()));
    };
    return {iso(from), iso(year_month_day{to})};
}

} // namespace

Period period(std::string_view kind, int year, int month, int quarter) {
    if (kind == "month") {
        if (month < 1 || month > 12)
            throw std::invalid_argument("A month is 1 to 12.");
        auto [start, end] = months(year, unsigned(month), unsigned(month));
        return {start, end, fmt::format("{} {}", MONTH_NAMES[std::size_t(month - 1)], year)};
    }
    if (kind == "quarter") {
        if (quarter < 1 || quarter > 4)
            throw std::invalid_argument("A quarter is 1 to 4.");
        auto [start, end] = months(year, unsigned(3 * quarter - 2), unsigned(3 * quarter));
        return {start, end, fmt::format("Q{} {}", quarter, year)};
    }
    // The whole year builds no date, so it is written as the number stands.
    return {fmt::format("{}-01-01", year), fmt::format("{}-12-31", year),
            fmt::format("Year {}", year)};
}

std::vector<db::Row> final_runs(db::Connection& conn, std::int64_t company_id,
                                const std::optional<std::string>& start,
                                const std::optional<std::string>& end, std::int64_t run_id) {
    if (run_id != 0)
        return conn.query("SELECT * FROM payroll_runs WHERE id = ? AND company_id = ? AND "
                          "status = 'final'",
                          {run_id, company_id});
    if (!start || !end)
        return {};
    return conn.query("SELECT * FROM payroll_runs WHERE company_id = ? AND status = 'final' AND "
                      "pay_date >= ? AND pay_date <= ? ORDER BY pay_date, id",
                      {company_id, *start, *end});
}

std::string us_date(std::string_view iso) {
    // Cut by position with no check, each cut clamped to the text.
    auto cut = [iso](std::size_t from, std::size_t to) {
        if (from >= iso.size())
            return std::string();
        return std::string(iso.substr(from, std::min(to, iso.size()) - from));
    };
    return cut(5, 7) + "/" + cut(8, 10) + "/" + cut(0, 4);
}

} // namespace tw::accountant
