#include "output/accountant/journal.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "engine/corrections/cash_wages.hpp"
#include "output/figures/record.hpp"
#include "output/figures/totals.hpp"
#include "store/id_lists.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"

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

// The same sums of many payrolls in one statement a chunk, one row a payroll with lines.
const std::string& sums_by_run_sql() {
    static const std::string sql = [] {
        std::string s = "SELECT run_id";
        for (const char* f : SUM_FIELDS)
            s += fmt::format(", ROUND(COALESCE(SUM({}), 0), 4) AS {}", f, f);
        s += " FROM pay_lines WHERE run_id IN (%IDS%) GROUP BY run_id";
        return s;
    }();
    return sql;
}

// A payroll's sums from its row of either statement; none when it has no pay lines.
std::map<std::string, double> sums_of(const db::Row* row) {
    std::map<std::string, double> out;
    // A sum of noise below zero stays -0.0 as the rounding gives it: the payroll's fingerprint
    // is written from these figures. The entry's lines never carry it.
    for (const char* f : SUM_FIELDS)
        out[f] = row ? r2(db::number_or_zero(*row, f)) : 0.0;
    return out;
}

JournalEntry entry_of(const db::Row& run, std::map<std::string, double> t);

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
    return sums_of(row ? &*row : nullptr);
}

JournalEntry journal_entry(db::Connection& conn, const db::Row& run) {
    return entry_of(run, sums(conn, run.integer("id")));
}

namespace {

JournalEntry entry_of(const db::Row& run, std::map<std::string, double> t) {
    const std::int64_t id = run.integer("id");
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

// The year's paychecks' table (tt_for_span): the rates the booked payrolls were paid on.
taxtables::TableRecord year_table(db::Connection& conn, std::int64_t cid, int year) {
    const auto [first, last] = reports::year_range(year);
    return reports::tt_for_span(conn, {cid}, first, last);
}

// The year's FUTA rate; 0 when no table holds one (the quarter's entry then books it all).
double futa_rate(db::Connection& conn, std::int64_t cid, int year) {
    try {
        return year_table(conn, cid, year).data.at("futa").at("rate").get<double>();
    } catch (const std::exception&) {
        return 0.0;
    }
}

int year_of(const std::string& iso) {
    return std::stoi(iso.substr(0, 4));
}

// A line of an entry made here: a negative amount goes on the other side; nothing is left out.
void book(JournalEntry& e, const char* account, bool debit, double amount) {
    amount = r2(amount);
    if (!(std::abs(amount) >= HALF_CENT))
        return;
    if (amount < 0) {
        amount = -amount;
        debit = !debit;
    }
    e.lines.push_back({account, debit ? amount : 0.0, debit ? 0.0 : amount});
}

// Debits before credits, as a payroll's entry has them.
void debits_first(JournalEntry& e) {
    std::stable_partition(e.lines.begin(), e.lines.end(),
                          [](const JournalLine& l) { return l.debit != 0.0; });
}

// The unemployment tax on wages repaid outside payroll, each rounded on its own as a paycheck's.
struct RepaidTax {
    double futa = 0, suta = 0;
};
RepaidTax repaid_tax(const corrections::CashWages& w, double futa_rate, double suta_rate) {
    return {rounding::r2_times(r2(w.get("futa_wages")), futa_rate),
            rounding::r2_times(r2(w.get("suta_wages")), suta_rate)};
}

JournalEntry repaid_entry(const corrections::CashWages& w, const RepaidTax& tax) {
    JournalEntry e;
    e.date = w.paid_date;
    e.number = fmt::format("RP-{}", w.cash_id);
    e.memo = fmt::format("Wages repaid outside payroll {} (overpayment #{}); the employee's social "
                         "security and Medicare on them go back to the employee",
                         w.paid_date, w.overpayment_id);
    const double wages = w.get("gross");
    const double ee_fica = w.fica_owed_back();
    const double er_tax = r2(w.get("er_ss") + w.get("er_medicare") + tax.futa + tax.suta);
    book(e, "cash", true, wages - ee_fica);
    book(e, "ss", true, w.get("ss") + w.get("er_ss"));
    book(e, "medicare", true, w.get("medicare") + w.get("addl_medicare") + w.get("er_medicare"));
    book(e, "futa", true, tax.futa);
    book(e, "suta", true, tax.suta);
    book(e, "wages", false, wages);
    book(e, "er_taxes", false, er_tax);
    debits_first(e);
    return e;
}

// What the company's finished payrolls of each quarter of a year booked of FUTA and Michigan
// unemployment tax (each payroll's sum rounded to cents, as its entry has it), the Michigan
// taxable wages, and the FUTA wages (to four places, as the return sums them). The books read
// the lines afresh, in one statement for the year; `kept` takes each payroll's sums kept between
// calls instead, as the Dashboard's totals are.
struct Booked {
    double futa = 0, suta = 0, suta_wages = 0, futa_wages = 0;
};
std::array<Booked, 4> booked_by_quarter(db::Connection& conn, std::int64_t company_id, int year,
                                        bool kept) {
    std::array<Booked, 4> out{};
    const std::string first = fmt::format("{:04d}-01-01", year);
    const std::string last = fmt::format("{:04d}-12-31", year);
    const auto add = [&out](const std::string& pay_date, double futa, double suta,
                            double suta_wages, double futa_wages) {
        Booked& b = out[std::size_t(reports::quarter_of(pay_date) - 1)];
        b.futa += r2(futa);
        b.suta += r2(suta);
        b.suta_wages += suta_wages;
        b.futa_wages += futa_wages;
    };
    if (kept) {
        const auto at = [](const reports::RunSums& r, const char* field) {
            const auto it = r.sums.find(field);
            return it == r.sums.end() ? 0.0 : rounding::half_even_on_binary(it->second, 4);
        };
        for (const auto& run : reports::finished_runs_sums(
                 conn, company_id, first, last, {"futa", "suta", "suta_wages", "futa_wages"}))
            add(run.pay_date, at(*run.sums, "futa"), at(*run.sums, "suta"),
                at(*run.sums, "suta_wages"), at(*run.sums, "futa_wages"));
    } else {
        for (const auto& row : conn.query(
                 "SELECT r.pay_date AS pay_date, ROUND(COALESCE(SUM(pl.futa),0),4) AS futa, "
                 "ROUND(COALESCE(SUM(pl.suta),0),4) AS suta, "
                 "ROUND(COALESCE(SUM(pl.suta_wages),0),4) AS suta_wages, "
                 "ROUND(COALESCE(SUM(pl.futa_wages),0),4) AS futa_wages FROM payroll_runs r JOIN "
                 "pay_lines pl ON pl.run_id = r.id WHERE r.company_id = ? AND r.status = 'final' "
                 "AND r.pay_date >= ? AND r.pay_date <= ? GROUP BY r.id",
                 {company_id, first, last}))
            add(db::column_text(row, "pay_date"), db::number_or_zero(row, "futa"),
                db::number_or_zero(row, "suta"), db::number_or_zero(row, "suta_wages"),
                db::number_or_zero(row, "futa_wages"));
    }
    for (Booked& b : out)
        b.futa_wages = rounding::half_even_on_binary(b.futa_wages, 4);
    return out;
}

// A year's figures its entries start from, each read once however many quarters ask.
struct YearFigures {
    double futa_rate = 0, suta_rate = 0;
    bool quarters_read = false;
    std::array<double, 4> futa_owed{}; // each quarter's Form 940 liability
    std::array<Booked, 4> booked{};
};

YearFigures year_figures(db::Connection& conn, const db::Row& company, int year, bool quarters,
                         bool kept) {
    const std::int64_t cid = company.integer("id");
    YearFigures y;
    y.suta_rate = db::suta_rate_for(conn, company, db::Value{std::int64_t{year}});
    if (!quarters) {
        y.futa_rate = futa_rate(conn, cid, year);
        return y;
    }
    // The year's table once, for the rate and the liabilities; none refuses the quarters.
    const auto table = year_table(conn, cid, year);
    const auto& data = table.data;
    y.futa_rate = data.at("futa").at("rate").get<double>();
    y.booked = booked_by_quarter(conn, cid, year, kept);
    std::array<double, 4> wages{};
    for (std::size_t q = 0; q < 4; ++q)
        wages[q] = y.booked[q].futa_wages;
    reports::repaid_futa_wages(conn, {cid}, year, wages);
    y.futa_owed = reports::futa_quarters_of(conn, {cid}, year, wages, &data);
    y.quarters_read = true;
    return y;
}

// The quarter's entry that brings the booked unemployment taxes to the returns' figures; none
// when they agree already.
std::optional<JournalEntry> quarter_entry(int year, int quarter,
                                          const std::vector<corrections::CashWages>& repaid,
                                          const YearFigures& y) {
    const auto [qs, qe] = reports::quarter_range(year, quarter);
    const double futa_owed = y.futa_owed[std::size_t(quarter - 1)];
    const double suta_rate = y.suta_rate;
    Booked b = y.booked[std::size_t(quarter - 1)];
    for (const auto& w : repaid)
        if (w.paid_date >= qs && w.paid_date <= qe) {
            const RepaidTax tax = repaid_tax(w, y.futa_rate, suta_rate);
            b.futa -= tax.futa;
            b.suta -= tax.suta;
            b.suta_wages -= w.get("suta_wages");
        }
    const double suta_owed =
        rounding::r2_times(rounding::half_even_on_binary(b.suta_wages, 4), suta_rate);
    const double futa = r2(futa_owed - r2(b.futa));
    const double suta = r2(suta_owed - r2(b.suta));
    if (!(std::abs(futa) >= HALF_CENT) && !(std::abs(suta) >= HALF_CENT))
        return std::nullopt;
    JournalEntry e;
    e.date = qe;
    e.number = fmt::format("UT-{}-Q{}", year, quarter);
    e.memo = fmt::format("Q{} {} unemployment tax brought to the returns: FUTA owed {:.2f}, "
                         "Michigan UIA owed {:.2f} (the paychecks rounded each check's tax)",
                         quarter, year, futa_owed, suta_owed);
    book(e, "er_taxes", true, futa + suta);
    book(e, "futa", false, futa);
    book(e, "suta", false, suta);
    debits_first(e);
    return e;
}

// The entries no payroll carries, of the period, by date.
std::vector<JournalEntry> period_entries(db::Connection& conn, const db::Row& company,
                                         const Period& p, const std::string& today,
                                         bool kept = false) {
    std::vector<JournalEntry> out;
    if (p.start.size() < 10 || p.end.size() < 10 || p.end < p.start)
        return out;
    // Every figure from one state of the books, read under one lock.
    const db::ReadSnapshot snap(conn);
    const std::int64_t cid = company.integer("id");
    std::map<int, YearFigures> years;
    const auto figures_of = [&](int year, bool quarters) -> const YearFigures& {
        auto it = years.find(year);
        if (it == years.end())
            it = years.emplace(year, year_figures(conn, company, year, quarters, kept)).first;
        else if (quarters && !it->second.quarters_read)
            it->second = year_figures(conn, company, year, true, kept);
        return it->second;
    };
    // Every repayment of the period's years: a quarter's entry counts those of its quarter.
    const auto repaid = corrections::same_year_cash(conn, {cid}, p.start.substr(0, 4) + "-01-01",
                                                    p.end.substr(0, 4) + "-12-31");
    for (const auto& w : repaid)
        if (w.paid_date >= p.start && w.paid_date <= p.end) {
            const YearFigures& y = figures_of(year_of(w.paid_date), false);
            out.push_back(repaid_entry(w, repaid_tax(w, y.futa_rate, y.suta_rate)));
        }
    for (int year = year_of(p.start); year <= year_of(p.end); ++year)
        for (int q = 1; q <= 4; ++q) {
            const std::string qe = reports::quarter_range(year, q).second;
            if (qe < p.start || qe > p.end || !(qe < today))
                continue;
            if (auto e = quarter_entry(year, q, repaid, figures_of(year, true)))
                out.push_back(std::move(*e));
        }
    std::stable_sort(out.begin(), out.end(),
                     [](const JournalEntry& a, const JournalEntry& b) { return a.date < b.date; });
    return out;
}

} // namespace

std::vector<JournalEntry> journal(db::Connection& conn, const db::Row& company,
                                  const std::vector<db::Row>& runs,
                                  const std::optional<Period>& period,
                                  const std::optional<std::string>& today) {
    // Every payroll's sums in one pass, not one statement a payroll.
    std::vector<std::int64_t> ids;
    ids.reserve(runs.size());
    for (const auto& run : runs)
        ids.push_back(run.integer("id"));
    std::map<std::int64_t, db::Row> summed;
    db::for_id_chunks(conn, sums_by_run_sql(), ids, {}, {},
                      [&summed](db::Row& row) { summed.emplace(row.integer("run_id"), row); });
    std::vector<JournalEntry> out;
    out.reserve(runs.size());
    for (const auto& run : runs) {
        const auto found = summed.find(run.integer("id"));
        out.push_back(entry_of(run, sums_of(found == summed.end() ? nullptr : &found->second)));
    }
    if (!period)
        return out;
    auto extra =
        period_entries(conn, company, *period, today ? *today : dates::iso(dates::local_today()));
    // Each after the payrolls of its day and before those of a later one.
    for (auto& e : extra) {
        const auto at = std::upper_bound(
            out.begin(), out.end(), e.date,
            [](const std::string& d, const JournalEntry& x) { return d < x.date; });
        out.insert(at, std::move(e));
    }
    return out;
}

double employer_taxes_outside_payrolls(db::Connection& conn, const db::Row& company,
                                       const Period& period,
                                       const std::optional<std::string>& today) {
    double booked = 0;
    for (const JournalEntry& e :
         period_entries(conn, company, period, today ? *today : dates::iso(dates::local_today())))
        for (const JournalLine& l : e.lines)
            if (l.account == "er_taxes")
                booked += l.debit - l.credit;
    return r2(booked);
}

std::array<double, 4> employer_taxes_outside_payrolls_by_quarter(db::Connection& conn,
                                                                 const db::Row& company, int year,
                                                                 const std::string& today) {
    std::array<double, 4> out{};
    const Period whole{fmt::format("{:04d}-01-01", year), fmt::format("{:04d}-12-31", year), ""};
    for (const JournalEntry& e : period_entries(conn, company, whole, today, true)) {
        const std::size_t q = std::size_t(reports::quarter_of(e.date) - 1);
        for (const JournalLine& l : e.lines)
            if (l.account == "er_taxes")
                out[q] += l.debit - l.credit;
    }
    for (double& v : out)
        v = r2(v);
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
