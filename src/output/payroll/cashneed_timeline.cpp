#include "output/payroll/cashneed_timeline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/next_payroll.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "output/payroll/cashneed.hpp"
#include "output/payroll/snapshot.hpp"
#include "store/row_numbers.hpp"

namespace tw::cashneed {

namespace {

// How many pay periods past a group's last payroll the list looks for the coming ones: ten years
// of weekly payrolls, so a group that stopped paying long ago (or an old demo) still finds today.
constexpr int PERIODS_PASSED = 520;
// Pay dates passed without a payroll are listed for as long as overdue tax payments are: less
// than 400 days late.
constexpr int MISSED_DAYS = 400;

using json = nlohmann::ordered_json;

// An obligation's amount: missing, null or empty text counts as nothing; anything else must be a
// finite number, so a broken record stops the list instead of showing a made-up amount.
double number_of(const json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null() ||
        (it->is_string() && it->get_ref<const std::string&>().empty()))
        return 0.0;
    const auto v = numbers::read_number(*it);
    if (!v || !std::isfinite(*v))
        throw std::invalid_argument(fmt::format("The tax payment's {} is not an amount.", key));
    return *v;
}

std::string text_of(const json& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A field every obligation must carry; its absence fails the list.
std::string required_text(const json& record, const char* key) {
    return record.at(key).get<std::string>();
}

} // namespace

std::vector<Upcoming> upcoming_payrolls(db::Connection& conn, const db::Row& company,
                                        dates::Date today, int n) {
    const std::int64_t cid = company.integer("id");
    const bool demo = db::flag(company, "is_demo");
    bool multi = false;
    try {
        multi = paygroups::has_groups(conn, cid);
    } catch (const db::DatabaseError&) {
        multi = false; // a failing check counts as one pay schedule
    }
    std::map<std::int64_t, int> counts;
    if (multi)
        counts = paygroups::employee_counts(conn, cid);

    std::vector<Upcoming> out;
    for (const auto& group : paygroups::all_groups(conn, company)) {
        const std::int64_t gid = group.id;
        if (multi && counts[gid] <= 0)
            continue;
        const auto base = paygroups::last_regular_run(conn, cid, gid, {"final"});
        if (!base)
            continue;
        const Amounts estimated = totals(conn, *base);
        const std::string name = multi ? group.name : "";
        const std::string base_date = db::column_text(*base, "pay_date");
        for (const auto& draft :
             conn.query("SELECT * FROM payroll_runs WHERE company_id = ? AND status = 'draft' AND "
                        "COALESCE(NULLIF(run_type, ''), 'regular') <> 'bonus' AND "
                        "COALESCE(NULLIF(pay_group_id, ''), 0) = ? "
                        "ORDER BY pay_date, id",
                        {cid, gid})) {
            const Amounts own = totals(conn, draft);
            const bool calculated = own.gross > 0.004;
            out.push_back(
                {db::column_text(draft, "pay_date"), db::column_text(draft, "period_start"),
                 db::column_text(draft, "period_end"), name, draft.integer("id"),
                 calculated ? "draft" : "draft_estimate", calculated ? own : estimated, base_date});
        }
        const auto latest = paygroups::last_regular_run(conn, cid, gid);
        std::optional<engine::LastRun> prev;
        if (latest) {
            prev = engine::read_last_run(*latest);
            prev->before = engine::paid_before(conn, cid, gid, latest->text("period_end"));
        }
        const engine::Company schedule =
            engine::read_company(paygroups::with_frequency(company, group.pay_frequency));
        // The payrolls New payroll would propose, one after another: every one whose pay date
        // has passed without a payroll (less than MISSED_DAYS ago), each a payday someone is
        // owed, then the coming ones. The demo company's payrolls stop on a fixed day and nobody
        // is late paying them: its list starts at today.
        int listed = 0;
        for (int i = 0; listed < n && i < n + PERIODS_PASSED; ++i) {
            const engine::Proposal p = engine::propose_payroll(schedule, prev, today);
            prev = engine::as_last(p);
            const bool past = p.pay_date < today;
            if (past && (demo || (today - p.pay_date).count() >= MISSED_DAYS))
                continue;
            if (!past)
                ++listed;
            out.push_back({dates::iso(p.pay_date), dates::iso(p.period_start),
                           dates::iso(p.period_end), name, std::nullopt, "estimate", estimated,
                           base_date});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Upcoming& a, const Upcoming& b) {
        return std::tie(a.pay_date, a.group) < std::tie(b.pay_date, b.group);
    });
    // Every passed pay date stays; of the coming ones the first `n`.
    const std::string today_iso = dates::iso(today);
    std::vector<Upcoming> kept;
    int coming = 0;
    for (auto& u : out)
        if (u.pay_date < today_iso || coming++ < n)
            kept.push_back(std::move(u));
    return kept;
}

namespace {

// The coming payrolls as dated items.
std::vector<TimelineItem> payroll_items(db::Connection& conn, const db::Row& company,
                                        dates::Date today, int n) {
    const std::string today_iso = dates::iso(today);
    const bool demo = db::flag(company, "is_demo");
    std::vector<TimelineItem> items;
    for (const auto& u : upcoming_payrolls(conn, company, today, n)) {
        TimelineItem it;
        it.date = u.pay_date;
        it.what = fmt::format("Payroll {} \u2013 {}{}", snapshot::short_date(u.period_start),
                              snapshot::short_date(u.period_end),
                              u.group.empty() ? "" : " (" + u.group + ")");
        it.amount = u.amounts.payday;
        it.kind = "payroll";
        it.estimate = u.kind != "draft";
        it.overdue = u.pay_date < today_iso && !demo;
        it.note = u.kind == "draft"
                      ? fmt::format("Draft, calculated. Plus about {} in taxes and deductions "
                                    "later.",
                                    money::whole_dollars(u.amounts.later))
                      : fmt::format("Estimated from the {} payroll. Plus about {} in taxes and "
                                    "deductions later.",
                                    snapshot::short_date(u.base_pay_date),
                                    money::whole_dollars(u.amounts.later));
        if (it.overdue)
            it.note = (u.run_id ? "Pay date passed; not finalized yet. "
                                : "Pay date passed; not run yet. ") +
                      it.note;
        it.run_id = u.run_id;
        items.push_back(std::move(it));
    }
    return items;
}

// Whether a tax payment of that status, amount still owed and due date belongs on the list:
// overdue (less than 400 days late) or due by `horizon`.
bool tax_listed(const std::string& status, double remaining, const std::string& due,
                dates::Date today, const std::string& horizon) {
    if (status != "overdue" && status != "due_soon" && status != "upcoming")
        return false;
    if (!(remaining > 0.004))
        return false;
    if (status != "overdue" && due > horizon)
        return false;
    return (today - dates::parse_date(due)).count() < 400;
}

TimelineItem tax_item(const std::string& due, std::string period, const std::string& kind_label,
                      double remaining, bool overdue, const std::string& kind,
                      const std::string& period_key) {
    if (const auto cut = period.rfind(" - "); cut != std::string::npos) {
        if (kind_label.find(period.substr(cut + 3)) != std::string::npos)
            period = period.substr(0, cut);
    }
    TimelineItem it;
    it.date = due;
    it.what = kind_label + ", " + period;
    it.amount = remaining;
    it.kind = "tax";
    it.overdue = overdue;
    it.tax_kind = kind;
    it.period_key = period_key;
    return it;
}

// By date, a payroll before a tax payment of the same day.
void sort_items(std::vector<TimelineItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const TimelineItem& a, const TimelineItem& b) {
        const int ka = a.kind == "payroll" ? 0 : 1, kb = b.kind == "payroll" ? 0 : 1;
        return std::tie(a.date, ka) < std::tie(b.date, kb);
    });
}

} // namespace

std::vector<TimelineItem> timeline(db::Connection& conn, const db::Row& company, dates::Date today,
                                   const json& obligations, int n, int horizon_days) {
    std::vector<TimelineItem> items = payroll_items(conn, company, today, n);
    const std::string horizon = dates::iso(today + std::chrono::days(horizon_days));
    if (obligations.is_array()) {
        for (const auto& ob : obligations) {
            const std::string status = text_of(ob, "status");
            if (status != "overdue" && status != "due_soon" && status != "upcoming")
                continue;
            const double remaining = number_of(ob, "remaining");
            if (!(remaining > 0.004))
                continue;
            const std::string due = required_text(ob, "due_date");
            if (!tax_listed(status, remaining, due, today, horizon))
                continue;
            std::string period = required_text(ob, "period_label");
            const std::string kind_label = required_text(ob, "kind_label");
            items.push_back(tax_item(due, std::move(period), kind_label, remaining,
                                     status == "overdue", required_text(ob, "kind"),
                                     required_text(ob, "period_key")));
        }
    }
    sort_items(items);
    return items;
}

std::vector<TimelineItem> timeline(db::Connection& conn, const db::Row& company, dates::Date today,
                                   const std::vector<taxpay::Obligation>& obligations, int n,
                                   int horizon_days) {
    std::vector<TimelineItem> items = payroll_items(conn, company, today, n);
    const std::string horizon = dates::iso(today + std::chrono::days(horizon_days));
    for (const auto& ob : obligations) {
        const bool open =
            ob.status == "overdue" || ob.status == "due_soon" || ob.status == "upcoming";
        if (open && !std::isfinite(ob.remaining))
            throw std::invalid_argument("The tax payment's remaining is not an amount.");
        if (!tax_listed(ob.status, ob.remaining, ob.due_date, today, horizon))
            continue;
        items.push_back(tax_item(ob.due_date, ob.period_label, ob.kind_label, ob.remaining,
                                 ob.status == "overdue", ob.kind, ob.period_key));
    }
    sort_items(items);
    return items;
}

} // namespace tw::cashneed
