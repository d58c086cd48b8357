// Building an upload's plan: the file's records gathered by person and matched to employees,
// duplicates found, amounts split, tested and added up by quarter and month, and the quarters
// completed and compared with what they already hold.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/prior/imported.hpp"
#include "engine/prior/prior.hpp"
#include "files/prior_import.hpp"
#include "store/row_numbers.hpp"

namespace tw::prior_import {

namespace {

using money::r2;

constexpr double BELOW_ZERO = -0.004;
// A tax off its rate by exactly the tolerance is within it: 14.55 against 1,000.00 x 1.45% is
// 0.05 off, though the binary product is a hair below 14.50.
constexpr double BINARY_SLACK = 1e-9;
constexpr double SS_RATE = 0.062;
constexpr double MED_RATE = 0.0145;
// Checks paid before this year get a note: their FUTA and UIA are figured at today's rates.
constexpr int OLD_RATES_BEFORE = 2014;

const char* const OLD_RATES_NOTE =
    "Checks paid before 2014: the employer's FUTA and Michigan UIA shown for them are figured at "
    "today's rates (FUTA 0.6%, without the credit reductions of those years), so they may not "
    "match what was paid then. The employee's pay and withholding are as in the file.";
const char* const KEEP_DUPS_HINT =
    " (tick \u201cKeep checks with the same date and amounts\u201d below if it was really paid "
    "twice)";

// The same paycheck: period, date, check number, and the amounts and per-check values that are
// neither blank nor zero.
using Signature = std::tuple<int, int, std::optional<int>, std::string, std::string, std::string,
                             std::string, std::vector<std::pair<std::string, double>>,
                             std::vector<std::pair<std::string, double>>>;

Signature signature(const Record& r) {
    std::vector<std::pair<std::string, double>> amounts, extra;
    for (const auto& [key, v] : r.amounts)
        if (v && *v != 0)
            amounts.emplace_back(key, *v);
    for (const auto& [key, v] : r.extra)
        if (v != 0)
            extra.emplace_back(key, v);
    return {r.year,       r.quarter,          r.month,         r.date, r.check_no, r.period_start,
            r.period_end, std::move(amounts), std::move(extra)};
}

// One year and quarter of a person while its records are added up.
struct Tally {
    Sums vals;
    std::map<int, PlannedMonth> months;
    int count = 0;
    std::string through;
    bool by_month = true;
    std::string city;
    std::vector<imported::PlannedCheck> checks;
    bool neg = false; // an error of a check kept as a past payroll
};

// What stays the same for every person of one plan.
struct Context {
    db::Connection& conn;
    const db::Row& company;
    std::string layout;
    bool as_runs = false;
    bool keep_dups = false;
    std::optional<std::string> first_app;
    int this_year = 0;
    std::map<int, double> bases; // social security wage base by year, read once a plan
};

double base_of(Context& ctx, int year) {
    auto it = ctx.bases.find(year);
    if (it == ctx.bases.end())
        it = ctx.bases.emplace(year, wage_base(ctx.conn, year, ctx.company)).first;
    return it->second;
}

void fill_empty(Ident& into, const Ident& from) {
    for (auto [to, src] : {std::pair{&into.first, &from.first}, std::pair{&into.last, &from.last},
                           std::pair{&into.num, &from.num}, std::pair{&into.ssn, &from.ssn}})
        if (to->empty() && !src->empty())
            *to = *src;
}

std::string joined_name(const std::string& first, const std::string& last) {
    return text::strip(first + " " + last);
}

imported::LeaveRow leave_row(const Record& r) {
    imported::LeaveRow out;
    out.year = r.year;
    out.date = r.date;
    out.month = r.month;
    out.quarter = r.quarter;
    out.line = r.line;
    for (const char* key : {"sick_used", "sick_left", "vac_left"})
        if (const auto it = r.extra.find(key); it != r.extra.end())
            out.extra.emplace(key, it->second);
    return out;
}

// The person's records in the order they are added up, duplicates left out (step by step as the
// warnings say).
std::vector<const Record*> keep_records(const Context& ctx, PlannedPerson& p) {
    std::vector<const Record*> order;
    for (const auto& r : p.recs)
        order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const Record* a, const Record* b) {
        return std::tie(a->date, a->line) < std::tie(b->date, b->line);
    });
    if (ctx.layout != "paycheck")
        return order;
    std::vector<const Record*> kept;
    std::map<Signature, int> seen; // signature -> the first line that had it
    for (const Record* r : order) {
        auto sig = signature(*r);
        const auto it = seen.find(sig);
        if (it == seen.end()) {
            seen.emplace(std::move(sig), r->line);
            kept.push_back(r);
            continue;
        }
        ++p.dups;
        const char* check_no = r->check_no.empty() ? "" : " and check number";
        if (ctx.keep_dups) {
            p.warnings.push_back(
                fmt::format("Line {} has the same date{} and amounts as line {}; it "
                            "is kept as a second check, as you chose.",
                            r->line, check_no, it->second));
            kept.push_back(r);
        } else {
            p.warnings.push_back(
                fmt::format("Line {} looks like the same paycheck as line {} (same "
                            "date{} and amounts); it was left out{}.",
                            r->line, it->second, check_no, ctx.as_runs ? KEEP_DUPS_HINT : ""));
        }
    }
    return kept;
}

// The labels of the amounts below zero, in the order of the boxes.
std::vector<std::string> negative_labels(const AmountMap& a) {
    std::vector<std::string> out;
    for (std::string_view key : AMOUNT_KEYS)
        if (const auto it = a.find(std::string(key));
            it != a.end() && it->second && *it->second < 0)
            out.push_back(label(key));
    if (const auto it = a.find(imported::TIPS_CHARGED);
        it != a.end() && it->second && *it->second < 0)
        out.push_back(label(imported::TIPS_CHARGED));
    return out;
}

// Wages of a check: the file's column when it has one (zero included), else gross less the
// pre-tax health deductions, never below zero.
double wages_of(const AmountMap& a, const char* key, double gross, double pretax_health) {
    if (const auto it = a.find(key); it != a.end() && it->second)
        return *it->second;
    return std::max(0.0, gross - pretax_health);
}

// A check of a past-payroll plan: its pay line and the reasons its quarter can't be saved.
void plan_check(PlannedPerson& p, Tally& t, const Record& r, imported::LineValues lv,
                const std::vector<std::string>& negatives) {
    const std::string paid = us_date(r.date);
    for (const auto& w : lv.warnings)
        p.warnings.push_back(fmt::format("Line {} (paycheck of {}): {}.", r.line, paid, w));
    const auto net = lv.values.find("net");
    const bool negative_net = net != lv.values.end() && net->second < 0;
    t.checks.push_back(imported::PlannedCheck{r.date, r.line, r.check_no, r.city,
                                              std::move(lv.values), std::move(lv.deductions),
                                              r.period_start, r.period_end});
    if (r.year < imported::FIRST_YEAR) {
        t.neg = true;
        p.errors.push_back(fmt::format(
            "Line {} (paycheck of {}): checks paid before {} can't be kept as past payrolls, so "
            "{} Q{} isn't saved. Take them out of the file.",
            r.line, paid, imported::FIRST_YEAR, r.year, r.quarter));
    } else if (r.year < OLD_RATES_BEFORE) {
        p.warnings.push_back(OLD_RATES_NOTE);
    }
    if (!negatives.empty() || negative_net) {
        t.neg = true;
        const std::string what =
            !negatives.empty()
                ? fmt::format("a negative amount ({}): a voided check or a correction?",
                              text::join(negatives, ", "))
                : std::string("more taxes and deductions than pay");
        p.errors.push_back(fmt::format(
            "Line {} (paycheck of {}) has {}, so {} Q{} isn't saved. Every check as a past "
            "payroll keeps checks as they were paid: take the voided check and its reversing line "
            "out of the file (or fix the amounts), or choose Add them up by month.",
            r.line, paid, what, r.year, r.quarter));
    }
}

// Year-to-date totals all go in the one quarter the user chose: when the quarters before it hold
// nothing, though the employee may have been paid then, the quarterly returns show the whole year
// in it. A note of the plan, since it is the layout's nature and asks for no tick; quarters before
// it that do hold pay are the check page's to tell, with the year's total.
void ytd_note(Context& ctx, const PlannedPerson& p, const PlannedQuarter& pq,
              const std::optional<db::Row>& emp, std::vector<std::string>& notes) {
    if (ctx.layout != "ytd" || !p.employee_id || pq.q < 2)
        return;
    for (int k = 1; k < pq.q; ++k)
        if (existing(ctx.conn, *p.employee_id, pq.year, k))
            return;
    const std::string hired = emp ? db::column_text(*emp, "hire_date") : std::string();
    const std::string first_day = dates::iso(dates::quarter_bounds(pq.year, pq.q).first);
    if (!hired.empty() && hired >= first_day)
        return; // nothing was paid before the quarter
    notes.push_back(fmt::format(
        "{0}: {1} Q{2} takes the whole year to date and the quarters before it hold nothing, so "
        "the quarterly returns show all of it in Q{2}. Upload a file with one row per quarter to "
        "keep each quarter's pay in its place.",
        p.name, pq.year, pq.q));
}

void plan_person(Context& ctx, PlannedPerson& p, std::vector<std::string>& notes) {
    const std::vector<const Record*> kept = keep_records(ctx, p);
    const bool paycheck = ctx.layout == "paycheck";
    const std::optional<db::Row> emp =
        p.employee_id ? ctx.conn.query_one("SELECT * FROM employees WHERE id=?", {*p.employee_id})
                      : std::nullopt;
    std::map<std::pair<int, int>, Tally> tallies;
    std::map<int, std::pair<double, double>> running; // year -> (wage base, wages so far)

    for (const Record* rp : kept) {
        const Record& r = *rp;
        AmountMap a = r.amounts;
        split_fica(a);
        const auto negatives = negative_labels(a);
        if (!ctx.as_runs && !negatives.empty())
            p.warnings.push_back(fmt::format("Line {} has a negative amount ({}): a voided check "
                                             "or a correction? It is subtracted from {} Q{}.",
                                             r.line, text::join(negatives, ", "), r.year,
                                             r.quarter));

        const double pretax_health = amount_of(a, "ded_125") + amount_of(a, "ded_hsa");
        const double gross = amount_of(a, "gross");
        const double ss_wages = wages_of(a, "ss_wages", gross, pretax_health);
        const double med_wages = wages_of(a, "med_wages", gross, pretax_health);

        auto run = running.find(r.year);
        if (run == running.end())
            run = running.emplace(r.year, std::pair{base_of(ctx, r.year), 0.0}).first;
        const double base = run->second.first;
        const double before = run->second.second;
        const double sum = run->second.second = r2(before + ss_wages);

        const double ss_tol = paycheck ? CENTS : std::max(1.0, ss_wages * 0.002);
        const double med_tol = paycheck ? CENTS : std::max(1.0, med_wages * 0.002);
        const std::string check = paycheck && !r.date.empty() ? "paycheck of " + us_date(r.date)
                                                              : fmt::format("line {}", r.line);

        if (const auto ss = a.find("ss");
            ss != a.end() && ss->second && sum <= base && ss_wages > 0 &&
            std::fabs(*ss->second - ss_wages * SS_RATE) > ss_tol + BINARY_SLACK)
            p.warnings.push_back(
                fmt::format("Social security tax on the {} is {}, not 6.2% of {} ({}).", check,
                            money::dollars(*ss->second), money::dollars(ss_wages),
                            money::dollars(rounding::r2_times(ss_wages, SS_RATE))));
        if (before < base && base < sum)
            p.warnings.push_back(fmt::format("Social security wages in {} reach {}, more than the "
                                             "{} wage base; Tallyworth counts only up to the wage "
                                             "base.",
                                             r.year, money::dollars(sum), money::dollars(base)));
        if (const auto med = a.find("medicare");
            med != a.end() && med->second && med_wages > 0 &&
            std::fabs(*med->second - med_wages * MED_RATE) > med_tol + BINARY_SLACK)
            p.warnings.push_back(
                fmt::format("Medicare tax on the {} is {}, not 1.45% of {} ({}).", check,
                            money::dollars(*med->second), money::dollars(med_wages),
                            money::dollars(rounding::r2_times(med_wages, MED_RATE))));

        Tally& t = tallies[{r.year, r.quarter}];
        ++t.count;
        imported::LineValues lv = imported::line_values(a, r.extra, r.city);
        // The boxes of pay before this program hold the check's tips, cash and charged, and its
        // after-tax deductions the file doesn't name as its past payroll would: what the net
        // pay tells of them is kept either way. So do its city wages, figured beside its own
        // city when the file has no column of them: a quarter's checks may not all be of one.
        AmountMap boxes = imported::with_ss_tips(a);
        for (const char* key : {"tips_cash", imported::TIPS_CHARGED, "ded_post", "city_wages"})
            if (const double v = lv.values[key]; v != 0.0 || boxes.count(key))
                boxes[key] = v;
        if (ctx.as_runs)
            plan_check(p, t, r, std::move(lv), negatives);
        else
            for (const auto& w : lv.warnings)
                p.warnings.push_back(fmt::format("Line {}: {}.", r.line, w));
        add(t.vals, boxes);
        if (!r.date.empty())
            t.through = std::max(t.through, r.date);
        if (!r.city.empty())
            t.city = r.city;
        if (r.month) {
            PlannedMonth& m = t.months[*r.month];
            add(m.vals, boxes);
            if (!r.date.empty())
                m.through = std::max(m.through, r.date);
        } else {
            t.by_month = false;
        }
    }

    for (auto& [yq, t] : tallies) {
        const auto [year, q] = yq;
        if (!t.by_month)
            t.months.clear();
        bool unsaved = false;
        for (std::string_view key : prior::INPUT_KEYS) {
            auto under = [&](const Sums& v) {
                const auto it = v.find(std::string(key));
                return it != v.end() && it->second < BELOW_ZERO;
            };
            // Many large rows can add up past what a box of pay before this program holds.
            auto too_large = [&](const Sums& v) {
                const auto it = v.find(std::string(key));
                return it != v.end() && !(it->second < prior::MAX_AMOUNT);
            };
            bool neg = under(t.vals);
            bool large = too_large(t.vals);
            for (const auto& [m, pm] : t.months) {
                neg = neg || under(pm.vals);
                large = large || too_large(pm.vals);
            }
            if (neg) {
                unsaved = true;
                p.errors.push_back(fmt::format("{} Q{}: {} adds up to less than zero, so this "
                                               "quarter isn't saved.",
                                               year, q, label(key)));
            }
            if (large) {
                unsaved = true;
                p.errors.push_back(fmt::format("{} Q{}: {} adds up to {} or more, so this "
                                               "quarter isn't saved.",
                                               year, q, label(key),
                                               money::dollars(prior::MAX_AMOUNT)));
            }
        }

        prior::Period sums;
        for (std::string_view key : prior::INPUT_KEYS)
            if (const auto it = t.vals.find(std::string(key)); it != t.vals.end())
                sums.amounts.emplace(key, it->second);
        sums.city_name = t.city;
        Sums vals = prior::fill_defaults(sums).amounts;
        for (const auto& refused : prior::refusals(prior::fill_defaults(sums))) {
            unsaved = true;
            p.errors.push_back(
                refused.key == "city_name"
                    ? fmt::format("{} Q{}: the file has city wages or tax with no city name, so "
                                  "this quarter isn't saved. Match the column of city names on "
                                  "the previous page, or add one to the file.",
                                  year, q)
                    : fmt::format("{} Q{}: {}, so this quarter isn't saved.", year, q,
                                  refused.sentence));
        }

        if (vals["fit_wages"] > vals["gross"] + 0.005)
            p.warnings.push_back(
                fmt::format("{} Q{}: federal taxable wages are more than gross wages.", year, q));
        // No tax is withheld beyond the wages it is figured on: a quarter that says so holds an
        // amount misread or put in the wrong column, and would file a W-2 no agency accepts.
        for (const prior::Withheld& w : prior::taxes_over_wages(vals))
            p.warnings.push_back(fmt::format("{} Q{}: {} ({}) is more than {} ({}).", year, q,
                                             label(w.tax), money::dollars(vals[std::string(w.tax)]),
                                             label(w.wages),
                                             money::dollars(vals[std::string(w.wages)])));
        const auto run = running.find(year);
        const bool over_base = run != running.end() && run->second.second > run->second.first;
        struct NoTax {
            const char* wages;
            const char* tax;
            const char* label;
            bool skip;
        };
        for (const NoTax& n : {NoTax{"ss_wages", "ss", "social security", over_base},
                               NoTax{"med_wages", "medicare", "Medicare", false}})
            if (vals[n.wages] > 0 && vals[n.tax] == 0 && !n.skip)
                p.warnings.push_back(fmt::format("{} Q{}: wages of {} have no {} tax in the file. "
                                                 "If tax was withheld, match its column on the "
                                                 "previous page.",
                                                 year, q, money::dollars(vals[n.wages]), n.label));
        if (ctx.first_app && !paycheck) {
            const auto [first, last] = dates::quarter_bounds(year, q);
            if (dates::iso(first) <= *ctx.first_app && *ctx.first_app <= dates::iso(last))
                p.warnings.push_back(fmt::format(
                    "{} Q{} includes your first Tallyworth payday ({}): the file's figures for "
                    "it must be only what was paid before that day.",
                    year, q, us_date(*ctx.first_app)));
        }

        PlannedQuarter pq;
        pq.year = year;
        pq.q = q;
        pq.count = t.count;
        pq.vals = std::move(vals);
        pq.through = t.through;
        pq.months = std::move(t.months);
        pq.city = t.city;
        if (p.employee_id)
            pq.existing = existing(ctx.conn, *p.employee_id, year, q);
        pq.error = unsaved || t.neg;
        pq.checks = std::move(t.checks);
        ytd_note(ctx, p, pq, emp, notes);
        p.quarters.push_back(std::move(pq));
    }

    // Earlier pay of a year in which this program's paychecks already used the wage bases: the
    // social security the old payroll withheld on wages the base no longer covers is
    // over-collected, which the owner sees before saving rather than on the returns.
    if (p.employee_id) {
        std::map<int, std::tuple<std::vector<int>, double, double>> by_year;
        for (const auto& q : p.quarters) {
            if (q.error)
                continue;
            auto& [qs, wages, ss] = by_year[q.year];
            qs.push_back(q.q);
            const auto w = q.vals.find("ss_wages");
            const auto t = q.vals.find("ss");
            wages = money::r2(wages + (w == q.vals.end() ? 0.0 : w->second));
            ss = money::r2(ss + (t == q.vals.end() ? 0.0 : t->second));
        }
        for (const auto& [year, sums] : by_year) {
            const auto& [qs, wages, ss] = sums;
            const prior::Overlap o =
                prior::overlap(ctx.conn, ctx.company, *p.employee_id, year, qs, wages, ss);
            if (o.over > 0)
                p.warnings.push_back(fmt::format(
                    "{}: Tallyworth's finished paychecks already used {} of the {} social "
                    "security wage base{}, so only {} of this file's {} of social security wages "
                    "counts, and the {} of social security withheld on it is {} more than 6.2% "
                    "of that. Saving it over-collects {} from the employee and as much again as "
                    "the employer's share, which the 941 and W-2 will show. Save only pay from "
                    "before your first Tallyworth payday, or repay the employee.",
                    year, money::dollars(o.paychecks), money::dollars(o.base),
                    o.others > 0 ? fmt::format(" (and earlier pay already entered {} more)",
                                               money::dollars(o.others))
                                 : std::string(),
                    money::dollars(o.counted), money::dollars(wages), money::dollars(ss),
                    money::dollars(o.over), money::dollars(o.over)));
        }
    }

    // Each warning once, the first in its place.
    std::vector<std::string> once;
    std::set<std::string> seen;
    for (auto& w : p.warnings)
        if (seen.insert(w).second)
            once.push_back(std::move(w));
    p.warnings = std::move(once);

    std::vector<imported::LeaveRow> rows;
    for (const Record* r : kept)
        rows.push_back(leave_row(*r));
    p.leave_info = imported::leave_from_file(rows, ctx.this_year);
    if (emp)
        p.leave = imported::leave_plan(ctx.conn, *emp, p.leave_info, ctx.this_year);
}

// One warning for each column chosen for an amount whose name says tax deposits or payments.
std::vector<std::string> deposit_warnings(const std::vector<std::string>& header,
                                          const Mapping& mapping) {
    std::vector<std::string> out;
    for (const auto& [col, key] : mapping) {
        if (!is_numeric(key) || col < 0 || std::size_t(col) >= header.size())
            continue;
        const std::string& name = header[std::size_t(col)];
        if (names_deposit(emp_import::norm(name)))
            out.push_back(fmt::format("The column \u201c{}\u201d looks like tax deposits, not tax "
                                      "withheld from pay; check that it belongs in {}.",
                                      text::truncate(text::strip(name), 60), label(key)));
    }
    return out;
}

std::optional<int> json_int(const json& extra, const char* key) {
    const auto it = extra.find(key);
    if (it == extra.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<int>();
    if (it->is_string()) {
        const std::string v = text::strip(it->get<std::string>());
        if (!v.empty() && v.size() <= 6 &&
            std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::stoi(v);
    }
    return std::nullopt;
}

bool json_flag(const json& extra, const char* key) {
    const auto it = extra.find(key);
    return it != extra.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

Upload upload_of(const emp_import::Staged& staged) {
    Upload up;
    up.rows = staged.rows;
    const json& extra = staged.extra;
    if (const auto it = extra.find("mapping"); it != extra.end() && it->is_object())
        for (const auto& [col, key] : it->items()) {
            if (!key.is_string() || !is_field(key.get<std::string>()) || col.empty() ||
                col.size() > 4 ||
                !std::all_of(col.begin(), col.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            up.mapping[std::stoi(col)] = key.get<std::string>();
        }
    if (const auto it = extra.find("layout"); it != extra.end() && it->is_string())
        up.layout = it->get<std::string>();
    up.ytd_year = json_int(extra, "ytd_year");
    up.ytd_quarter = json_int(extra, "ytd_quarter");
    up.as_runs = json_flag(extra, "as_runs");
    up.keep_dups = json_flag(extra, "keep_dups");
    return up;
}

json mapping_json(const Mapping& mapping) {
    json out = json::object();
    for (const auto& [col, key] : mapping)
        out[std::to_string(col)] = key;
    return out;
}

Plan build_plan(db::Connection& conn, const db::Row& company, const Upload& upload,
                const dates::Date& today) {
    const std::int64_t company_id = company.integer("id");
    Plan plan;
    plan.layout = upload.layout;
    plan.as_runs = upload.as_runs && upload.layout == "paycheck";
    plan.keep_dups = plan.as_runs && upload.keep_dups;

    const fileread::Grid data = upload.rows ? upload.rows->from(1) : fileread::Grid();

    Context ctx{conn,
                company,
                upload.layout,
                plan.as_runs,
                plan.keep_dups,
                prior::first_app_pay_date(conn, company_id),
                static_cast<int>(std::chrono::year_month_day(today).year()),
                {}};

    ReadResult read = read_rows(data, upload.mapping, upload.layout, today, ctx.first_app,
                                upload.ytd_year, upload.ytd_quarter, plan.as_runs);
    const MatchIndex idx = match_index(conn, company_id);

    // Gathering by group key, in the order each key first comes.
    std::vector<PlannedPerson> gathered;
    std::map<GroupKey, std::size_t> by_key;
    for (auto& r : read.records) {
        auto [it, fresh] = by_key.try_emplace(r.key, gathered.size());
        if (fresh) {
            PlannedPerson p;
            p.key = r.key;
            p.ident = r.ident;
            gathered.push_back(std::move(p));
        }
        PlannedPerson& p = gathered[it->second];
        fill_empty(p.ident, r.ident);
        p.recs.push_back(std::move(r));
    }

    plan.notes = std::move(read.notes);
    for (const auto& lp : read.problems) {
        const Person who_is = person({{"emp_number", lp.ident.num},
                                      {"ssn", lp.ident.ssn},
                                      {"first_name", lp.ident.first},
                                      {"last_name", lp.ident.last}});
        const auto it = who_is.key ? by_key.find(*who_is.key) : by_key.end();
        if (it != by_key.end())
            gathered[it->second].warnings.push_back(fmt::format("Line {}: {}.", lp.line, lp.text));
        else
            plan.notes.push_back(fmt::format("Line {} ({}): {}.", lp.line, who(lp.ident), lp.text));
    }

    // Matching; a second group matched to the same employee joins the first.
    std::map<std::int64_t, std::size_t> matched; // employee id -> position in people
    for (auto& p : gathered) {
        const MatchResult m = match(idx, p.ident);
        if (m.warning)
            p.warnings.push_back(*m.warning);
        if (m.employee_id) {
            if (const auto it = matched.find(*m.employee_id); it != matched.end()) {
                PlannedPerson& into = plan.people[it->second];
                std::move(p.recs.begin(), p.recs.end(), std::back_inserter(into.recs));
                std::move(p.warnings.begin(), p.warnings.end(), std::back_inserter(into.warnings));
                continue;
            }
            matched.emplace(*m.employee_id, plan.people.size());
        }
        p.employee_id = m.employee_id;
        p.matched_by = m.how;
        // An SSN column matched to a name shows as its last four, as everywhere else here.
        p.file_name = joined_name(shown_number(p.ident.first), shown_number(p.ident.last));
        if (m.employee_id) {
            const auto e = idx.emps.find(*m.employee_id);
            p.name = e == idx.emps.end() ? p.file_name
                                         : e->second.first_name + " " + e->second.last_name;
        } else {
            p.name = p.file_name.empty() ? "\u2014" : p.file_name;
        }
        p.masked_ssn = emp_import::masked_ssn(p.ident.ssn);
        p.emp_number = p.ident.num;
        plan.people.push_back(std::move(p));
    }

    for (auto& p : plan.people)
        plan_person(ctx, p, plan.notes);

    // Tax deposited is no tax withheld from pay, yet the guess may take a lone deposit column
    // for withholding: saving it asks for the tick, with the column named to everyone.
    const std::vector<std::string> deposit_checks =
        !upload.rows || upload.rows->empty()
            ? std::vector<std::string>()
            : deposit_warnings(upload.rows->front(), upload.mapping);
    for (auto& p : plan.people)
        for (const std::string& w : deposit_checks)
            if (std::find(p.warnings.begin(), p.warnings.end(), w) == p.warnings.end())
                p.warnings.push_back(w);

    // The columns shown: the usual five, and every chosen amount that holds something.
    std::set<std::string> mapped;
    for (const auto& [col, key] : upload.mapping) {
        mapped.insert(key);
        if (key == FICA_COMBINED) {
            mapped.insert("medicare");
            mapped.insert("ss");
        }
    }
    static const std::set<std::string_view> ALWAYS{"gross", "fit", "ss", "medicare", "mi_tax"};
    for (std::string_view key : prior::INPUT_KEYS) {
        bool show = ALWAYS.count(key) > 0;
        // the net pay can tell charged tips and an unnamed deduction with no column of theirs
        const bool worked_out = key == imported::TIPS_CHARGED || key == "ded_post";
        if (!show && (worked_out || mapped.count(std::string(key))))
            for (const auto& p : plan.people)
                for (const auto& q : p.quarters)
                    if (const auto it = q.vals.find(std::string(key));
                        it != q.vals.end() && std::fabs(it->second) > 0.004)
                        show = true;
        if (show)
            plan.shown.emplace_back(key);
    }

    for (std::size_t i = 0; i < plan.people.size(); ++i) {
        const PlannedPerson& p = plan.people[i];
        if (!p.employee_id) {
            plan.missing.push_back(i);
            continue;
        }
        plan.found.push_back(i);
        plan.dups += p.dups;
        plan.warnings += static_cast<int>(p.warnings.size());
        bool savable = false;
        for (const auto& q : p.quarters)
            if (!q.error) {
                savable = true;
                plan.checks += static_cast<int>(q.checks.size());
            }
        plan.savable += savable ? 1 : 0;
    }
    if (upload.rows && !upload.rows->empty()) {
        const std::vector<std::string> header = upload.rows->front();
        plan.deposits = deposit_columns(header);
        for (std::size_t col = 0; col < header.size(); ++col) {
            if (!names_deposit(emp_import::norm(header[col])))
                continue;
            const auto chosen = upload.mapping.find(int(col));
            if (chosen == upload.mapping.end())
                plan.deposits_left.push_back(header[col]);
            else
                plan.deposits_taken.push_back(
                    fmt::format("\u201c{}\u201d as {}", header[col], label(chosen->second)));
        }
    }
    return plan;
}

} // namespace tw::prior_import
