#include "output/certified/week.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/corrections/paid_with.hpp"
#include "output/pdf/page_writer.hpp"
#include "timekeeping/certified/overtime.hpp"
#include "timekeeping/certified/prevailing.hpp"

namespace tw::certpay {
namespace {

using rounding::r2;

// Hours to two places as they always have been: ties to even on the binary value.
double places2(double x) {
    return rounding::half_even_on_binary(x, 2);
}

// Rates to four places as the classification rates are: ties to even on the binary value.
double places4(double x) {
    return rounding::half_even_on_binary(x, 4);
}

double column(const db::Row& row, std::string_view name) {
    return row.has(name) ? numbers::number_or_zero(db::value_json(row[name])) : 0.0;
}

// The worker as prevailing wage pay reads one: id, pay type and hourly rate.
db::Row worker(std::int64_t id, const std::string& pay_type, std::optional<double> rate) {
    auto names = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"id", "pay_type", "hourly_rate"});
    return db::Row(names, {db::Value(id), db::Value(pay_type),
                           rate ? db::Value(*rate) : db::Value(std::string())});
}

AllWork all_work(const db::Row& line) {
    AllWork a;
    a.gross = r2(column(line, "gross"));
    a.tax = r2(column(line, "fit") + column(line, "mi_tax") + column(line, "city_tax"));
    a.fica = r2(column(line, "ss") + column(line, "medicare") + column(line, "addl_medicare"));
    a.other = r2(column(line, "total_deductions"));
    a.total = r2(a.tax + a.fica + a.other);
    a.net = r2(column(line, "net"));
    a.period = line.text("period_start") + " to " + line.text("period_end");
    return a;
}

std::string period_of(const db::Row& run) {
    return run.text("period_start") + " to " + run.text("period_end");
}

// The rate and plan credits a worker's week is figured with.
struct PayTerms {
    std::optional<double> own; // nothing for a salaried worker
    Credits credits;
    bool kept = false; // the credits are the paycheck's own
};

// A finished paycheck keeps what it was paid with, so a week it paid reads the same after a
// raise or a new credit; a week no finished paycheck paid is figured with the worker of today.
PayTerms terms_of(db::Connection& conn, const HourRow& e, const Paycheck& pc) {
    db::Row now = worker(e.employee_id, e.pay_type, e.hourly_rate);
    PayTerms t;
    if (!pc.paid) {
        t.own = own_rate(now);
        t.credits = credits(conn, e.employee_id);
        return t;
    }
    db::Row then = now;
    paid_with::put_on(then, paid_with::of_line(*pc.paid, now));
    t.own = own_rate(then);
    json detail = json::object();
    if (pc.paid->has("detail")) {
        try {
            detail = stored_json::loads(pc.paid->text("detail"));
        } catch (const std::invalid_argument&) {
            // an unreadable detail kept no credits
        }
    }
    if (auto kept = kept_credits(detail)) {
        t.credits = std::move(*kept);
        t.kept = true;
    } else {
        // figured before paychecks kept their credits: the worker's of today are all there is
        t.credits = credits(conn, e.employee_id);
    }
    return t;
}

// The weighted regular rate a finished paycheck paid the overtime of the workweek overlapping
// `start` .. `end` on (as its detail keeps it), with the overtime multiplier; none when it paid
// that week's overtime at each classification's own rate.
struct WeightedRate {
    double regular = 0, multiplier = 1.5;
};
std::optional<WeightedRate> weighted_rate(const db::Row& line, dates::Date start, dates::Date end) {
    if (!line.has("detail"))
        return std::nullopt;
    json detail;
    try {
        detail = stored_json::loads(line.text("detail"));
    } catch (const std::invalid_argument&) {
        return std::nullopt; // an unreadable detail kept nothing
    }
    if (!detail.is_object() || !detail.contains(WEIGHTED_WEEKS) ||
        !detail[WEIGHTED_WEEKS].is_array())
        return std::nullopt;
    for (const auto& wk : detail[WEIGHTED_WEEKS]) {
        if (!wk.is_object() || !wk.contains("week") || !wk["week"].is_string())
            continue;
        const auto first = dates::read_date(wk["week"].get<std::string>());
        const double regular = numbers::number_or_zero(wk.value("regular", json()));
        const double multiplier = numbers::number_or_zero(wk.value("multiplier", json()));
        if (first && *first <= end && *first + std::chrono::days{6} >= start && regular > 0 &&
            multiplier > 1)
            return WeightedRate{regular, multiplier};
    }
    return std::nullopt;
}

// A row's overtime as the paycheck paid it on the weighted regular rate: each overtime hour its
// straight-time rate and (multiplier - 1) times the regular rate on top, so the rows add up to
// what the paycheck paid for them.
void on_weighted_rate(RowPay& p, double rate, double st, double ot, const WeightedRate& w) {
    if (!(ot > 0))
        return;
    const double rate_ot = rate + (w.multiplier - 1) * w.regular;
    p.rate_ot = places4(rate_ot);
    // Each part on its exact decimal value, far below a cent, and the row rounded once.
    using rounding::exact;
    p.gross = r2(exact(8, {st, rate}) + exact(8, {ot, rate}) +
                 exact(8, {ot, w.multiplier - 1, w.regular}) + p.cash);
}

// A group of hours records: one worker in one classification.
struct Group {
    HourRow worker; // the first record met
    std::array<double, 7> st{}, ot{};
};

} // namespace

std::string worker_no(const HourRow& w) {
    const std::string own = text::strip_spaces(w.cp_worker_no);
    if (!own.empty())
        return text::truncate(own, 12);
    std::string digits;
    for (char c : w.ssn)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits.size() >= 4 ? digits.substr(digits.size() - 4) : std::string();
}

Paycheck paycheck(db::Connection& conn, std::int64_t employee_id, dates::Date week_end,
                  dates::Date week_start) {
    const std::string end = dates::iso(week_end), start = dates::iso(week_start);
    Paycheck out;
    // A paycheck whose period ends in the week reports all of its pay here, also when its
    // period began a week earlier, so no paycheck is split between two forms.
    const db::Rows ending =
        conn.query("SELECT l.*, r.period_start, r.period_end, r.pay_date FROM pay_lines l "
                   "JOIN payroll_runs r ON r.id = l.run_id "
                   "WHERE l.employee_id = ? AND r.status = 'final' "
                   "AND COALESCE(NULLIF(r.run_type, ''), 'regular') = 'regular' "
                   "AND r.period_end >= ? AND r.period_end <= ? "
                   "ORDER BY r.period_end DESC, r.id DESC, l.id DESC",
                   {employee_id, start, end});
    if (!ending.empty()) {
        out.line = ending.front();
        out.paid = out.line;
        for (std::size_t i = 1; i < ending.size(); ++i)
            out.others.push_back(period_of(ending[i]));
        return out;
    }
    const auto covering = conn.query_one(
        "SELECT l.*, r.period_start, r.period_end, r.pay_date, r.status AS run_status "
        "FROM pay_lines l JOIN payroll_runs r ON r.id = l.run_id "
        "WHERE l.employee_id = ? AND r.status IN ('final', 'finalizing', 'draft') "
        "AND r.period_start <= ? AND r.period_end > ? "
        "ORDER BY CASE r.status WHEN 'final' THEN 0 WHEN 'finalizing' THEN 1 ELSE 2 END, "
        "r.period_end DESC, r.id DESC LIMIT 1",
        {employee_id, end, end});
    out.note = covering
                   ? "paid with the paycheck for the period ending " + covering->text("period_end")
                   : "not paid yet";
    if (covering && covering->text("run_status") == "final")
        out.paid = covering;
    return out;
}

WeekRecord week(db::Connection& conn, const db::Row& company, const Project& project,
                std::string_view week_end) {
    const auto days = week_days(week_end); // refuses anything but YYYY-MM-DD
    return week(conn, company, project, days.back());
}

WeekRecord week(db::Connection& conn, const db::Row& company, const Project& project,
                dates::Date week_end) {
    WeekRecord w;
    w.project = project;
    w.days = week_days(week_end);
    w.start = w.days.front();
    w.end = w.days.back();

    std::vector<Group> groups;
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> at;
    for (auto& h : hours(conn, project.id, w.start, w.end)) {
        const auto key = std::make_pair(h.employee_id, h.class_id);
        auto found = at.find(key);
        if (found == at.end()) {
            found = at.emplace(key, groups.size()).first;
            groups.push_back(Group{h, {}, {}});
        }
        Group& g = groups[found->second];
        const auto slot = (dates::parse_date(h.work_date) - w.start).count();
        if (slot < 0 || slot > 6)
            continue;
        g.st[static_cast<std::size_t>(slot)] += h.st;
        g.ot[static_cast<std::size_t>(slot)] += h.ot;
    }
    // Character-code order; workers with equal names keep the order they were first met.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return std::tie(a.worker.last_name, a.worker.first_name, a.worker.class_name) <
               std::tie(b.worker.last_name, b.worker.first_name, b.worker.class_name);
    });

    std::map<std::int64_t, int> entries;
    std::map<std::int64_t, Paycheck> paychecks;
    std::map<std::int64_t, PayTerms> terms;
    for (const Group& g : groups) {
        const HourRow& e = g.worker;
        WeekRow r;
        auto [entry, fresh] = entries.emplace(e.employee_id, static_cast<int>(entries.size()) + 1);
        r.entry = entry->second;
        r.employee_id = e.employee_id;
        r.class_id = e.class_id;
        r.last = e.last_name;
        r.first = e.first_name;
        r.mi = text::truncate(e.middle_name, 1);
        r.worker_no = worker_no(e);
        r.status = e.cp_apprentice ? "RA" : "J";
        r.appr_level = e.cp_appr_level;
        r.appr_program = e.cp_appr_program;
        r.appr_reg = e.cp_appr_reg;
        r.cls = e.class_name;
        r.st_days = g.st;
        r.ot_days = g.ot;
        double st = 0, ot = 0;
        for (std::size_t i = 0; i < 7; ++i) {
            st += g.st[i];
            ot += g.ot[i];
        }
        r.st = places2(st);
        r.ot = places2(ot);
        if (!paychecks.count(e.employee_id))
            paychecks[e.employee_id] = paycheck(conn, e.employee_id, w.end, w.start);
        const Paycheck& pc = paychecks[e.employee_id];
        if (!terms.count(e.employee_id))
            terms[e.employee_id] = terms_of(conn, e, pc);
        const PayTerms& t = terms[e.employee_id];
        r.credits = t.credits;
        double credit = 0;
        for (const auto& [plan, hourly] : r.credits)
            credit += hourly;
        r.pay = row_pay(e.base_rate, e.fringe_rate, t.own.value_or(0.0), credit, r.st, r.ot);
        if (pc.paid)
            if (const auto wr = weighted_rate(*pc.paid, w.start, w.end))
                on_weighted_rate(r.pay, std::max(t.own.value_or(0.0), e.base_rate), r.st, r.ot,
                                 *wr);
        if (!t.own)
            w.problems.push_back(fmt::format(
                "{} {} is salaried: certified payroll is for hourly workers (change How is this "
                "person paid? on their page).",
                r.first, r.last));
        r.line = pc.line;
        r.pnote = pc.note;
        w.rows.push_back(std::move(r));
    }

    std::set<std::int64_t> handled;
    for (WeekRow& r : w.rows) {
        if (handled.count(r.employee_id) || !r.line)
            continue;
        handled.insert(r.employee_id);
        r.all = all_work(*r.line);
        const db::Row& line = *r.line;
        const std::string period_start = line.text("period_start");
        const std::string period_end = line.text("period_end");
        // What the worker's hours on all of the company's certified jobs in the paycheck's whole
        // period call for, at the rate the paycheck used.
        const PayTerms& t = terms[r.employee_id];
        const RequiredPay owed =
            required_pay(conn, company, worker(r.employee_id, "hourly", column(line, "rate")),
                         period_start, period_end, t.kept ? &t.credits : nullptr);
        // The overtime a paycheck pays is the week's hours over 40 in all of its period, so the
        // job overtime is counted over the same period and every job: the first week of a longer
        // period is checked too.
        double job_ot = 0;
        bool only_this_job_and_week = period_start == dates::iso(w.start);
        for (const auto& row : owed.rows) {
            job_ot += numbers::number_or_zero(row["ot"]);
            if (row["project"] != project.name)
                only_this_job_and_week = false;
        }
        job_ot = places2(job_ot);
        const double paid_ot = column(line, "ot_hours");
        if (job_ot > paid_ot + 0.005)
            w.problems.push_back(fmt::format(
                "{} {} has {:.2f} overtime hours {} but the paycheck for {} paid {:.2f} overtime "
                "hours: overtime is the hours over 40 in the workweek. Correct the job's hours or "
                "the payroll's.",
                r.first, r.last, job_ot,
                only_this_job_and_week ? "on the job"
                                       : "on certified jobs in the paycheck's period",
                r.all->period, paid_ot));
        const double paid = r2(column(line, "pw_pay") + column(line, "pw_cash"));
        const double due = r2(owed.pw_pay + owed.pw_cash);
        if (paid + 0.005 < due)
            w.problems.push_back(fmt::format(
                "{} {}'s paycheck for {} paid {} of prevailing wage pay and cash for fringe "
                "benefits; the job's hours call for {}. Pay the difference on the Corrections "
                "page.",
                r.first, r.last, r.all->period, money::dollars(paid), money::dollars(due)));
        const auto& others = paychecks[r.employee_id].others;
        if (!others.empty()) {
            std::string list;
            for (const auto& p : others)
                list += (list.empty() ? "" : ", ") + p;
            w.problems.push_back(fmt::format(
                "{} {} has {} paychecks ending this week (periods {} and {}): the WH-347 shows "
                "the one for {} and names the other in its remarks; check the other's pay and "
                "hours yourself.",
                r.first, r.last, others.size() + 1, r.all->period, list, r.all->period));
            w.notes.push_back(fmt::format(
                "{} {}: this payroll shows the paycheck for {}; the paycheck for {} also ended "
                "this week.",
                r.first, r.last, r.all->period, list));
        }
    }
    for (const WeekRow& r : w.rows)
        if (!r.pnote.empty() && !handled.count(r.employee_id)) {
            w.notes.push_back(fmt::format("{} {}: {}.", r.first, r.last, r.pnote));
            handled.insert(r.employee_id);
        }

    std::set<std::int64_t> said;
    for (std::size_t i = 0; i < w.rows.size(); ++i)
        if (said.insert(w.rows[i].employee_id).second)
            w.overtime.push_back(
                fmt::format("{} {}: {}.", w.rows[i].first, w.rows[i].last,
                            overtime_rule(groups[i].worker.cp_ot_agreed, dates::iso(w.start))));

    for (const WeekRow& r : w.rows) {
        if (r.status != "RA")
            continue;
        const Apprentice a{r.appr_program, r.appr_reg, r.cls};
        if (std::find(w.apprentices.begin(), w.apprentices.end(), a) == w.apprentices.end())
            w.apprentices.push_back(a);
        if (r.appr_program.empty() || (r.appr_reg != "OA" && r.appr_reg != "SAA"))
            w.problems.push_back(fmt::format(
                "{} {} is paid as a registered apprentice: type the apprenticeship program and "
                "whether it is registered with OA or an SAA on their page (Certified payroll).",
                r.first, r.last));
    }

    for (const Plan& p : plans(conn, company.integer("id"))) {
        const bool claimed = std::any_of(w.rows.begin(), w.rows.end(), [&](const WeekRow& r) {
            const auto c = r.credits.find(p.id);
            return c != r.credits.end() && c->second != 0;
        });
        if (claimed)
            w.plans.push_back(p);
    }
    w.week = week_row(conn, project.id, w.end);

    double st = 0, ot = 0, gross = 0;
    for (const WeekRow& r : w.rows) {
        st += r.st;
        ot += r.ot;
        gross += r.pay.gross;
    }
    w.totals = {places2(st), places2(ot), r2(gross)};
    return w;
}

} // namespace tw::certpay
