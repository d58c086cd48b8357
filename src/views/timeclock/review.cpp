// The review page: one import's rows with the exceptions that concern each, the exceptions
// counted by kind, each employee's hours per week of the pay period and the company's workweek.
// It only reads.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/rounding.hpp"
#include "engine/base/paygroups.hpp"
#include "timekeeping/timeclock.hpp"
#include "timekeeping/timeclock_apply.hpp"
#include "timekeeping/timeclock_exceptions.hpp"
#include "timekeeping/timeclock_settings.hpp"
#include "timekeeping/timeclock_terms.hpp"
#include "views/shared/pages.hpp"
#include "views/timeclock/timeclock.hpp"

namespace tw::views::timeclock_views {

namespace {

// The last blank-separated word of a name; "" for a name of blanks only.
std::string last_word(const std::string& name) {
    const auto end = name.find_last_not_of(' ');
    if (end == std::string::npos)
        return "";
    const auto blank = name.rfind(' ', end);
    const std::size_t start = blank == std::string::npos ? 0 : blank + 1;
    return name.substr(start, end - start + 1);
}

// "starts Sunday 12:00 a.m. (America/Detroit)": midnight in words, any other time on the
// 24-hour clock.
std::string workweek_label(const timeclock::Workweek& ww, const db::Row& company) {
    const std::string time = ww.hour == 0 && ww.minute == 0
                                 ? std::string("12:00 a.m.")
                                 : fmt::format("{:02}:{:02}", ww.hour, ww.minute);
    const std::string zone =
        company.text("tz_name").empty() ? timeclock::DEFAULT_TZ : company.text("tz_name");
    return fmt::format("starts {} {} ({})", timeclock::WEEKDAY_NAMES[((ww.day % 7) + 7) % 7], time,
                       zone);
}

std::string opt(const std::optional<std::string>& v) {
    return v.value_or("");
}

web::Response review(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t iid = rq.arg_int("iid");
    const auto imp = imp_of(rq, iid, false);
    if (imp.status == "mapping")
        return web::redirect(rq.url_for("timeclock.mapping", {{"iid", iid}}));
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;

    const auto exs = timeclock::exceptions(conn, company, imp, [&](std::int64_t gid) {
        return paygroups::group_name(conn, company, gid);
    });
    const auto ents = timeclock::entries(conn, iid);

    std::map<std::int64_t, json> by_entry;
    json exs_view = json::array(), open_view = json::array();
    std::vector<std::string> kind_order;
    std::map<std::string, std::pair<int, int>> kinds;
    for (const auto& x : exs) {
        json v = {{"key", x.key},
                  {"kind", x.kind},
                  {"label", x.label},
                  {"detail", x.detail},
                  {"name", x.name},
                  {"week", x.week},
                  {"approved", x.approved},
                  {"approved_note", x.approved_note},
                  {"approvable", x.approvable},
                  {"anchor", "ex-" + x.key}};
        for (const auto id : x.entries) {
            auto& list = by_entry[id];
            if (list.is_null())
                list = json::array();
            list.push_back({{"label", x.label}, {"approved", x.approved}, {"anchor", v["anchor"]}});
        }
        if (!kinds.count(x.kind))
            kind_order.push_back(x.kind);
        auto& pair = kinds[x.kind];
        (x.approved ? pair.second : pair.first) += 1;
        if (!x.approved)
            open_view.push_back(v);
        exs_view.push_back(std::move(v));
    }
    json kinds_view = json::array();
    for (const auto& k : kind_order) {
        const auto* known = timeclock::kind(k);
        kinds_view.push_back({{"kind", k},
                              {"label", known ? known->label : k.c_str()},
                              {"open", kinds[k].first},
                              {"approved", kinds[k].second}});
    }

    std::map<std::int64_t, std::string> names;
    const json people = emps(rq);
    for (const auto& e : people)
        names[e["id"].get<std::int64_t>()] =
            e["first_name"].get<std::string>() + " " + e["last_name"].get<std::string>();
    struct Line {
        std::string name;
        std::int64_t id;
        timeclock::WeekTotals hours;
    };
    std::vector<Line> summary;
    for (const auto& t : timeclock::totals(conn, imp)) {
        const auto n = names.find(t.employee_id);
        summary.push_back({n == names.end() ? std::string("?") : n->second, t.employee_id, t});
    }
    std::stable_sort(summary.begin(), summary.end(), [](const Line& a, const Line& b) {
        const auto ka = last_word(a.name), kb = last_word(b.name);
        return ka != kb ? ka < kb : a.name < b.name;
    });
    const bool biweekly = company.text("pay_frequency") == "biweekly";
    json summary_view = json::array();
    for (const auto& l : summary)
        summary_view.push_back(
            {{"name", l.name},
             {"id", l.id},
             {"wk1", hrs(l.hours.wk1)},
             {"wk2", hrs(l.hours.wk2)},
             {"total", hrs(rounding::half_even_on_binary(l.hours.wk1 + l.hours.wk2, 2))}});

    json ents_view = json::array();
    for (const auto& e : ents) {
        const std::string name = e.employee_id && !(e.first_name + e.last_name).empty()
                                     ? e.first_name + " " + e.last_name
                                     : e.raw_employee;
        const auto found = by_entry.find(e.id);
        ents_view.push_back(
            {{"id", e.id},
             {"row_no", e.row_no},
             {"name", name},
             {"matched", e.employee_id.has_value()},
             {"raw_employee", e.raw_employee},
             {"work_date", opt(e.work_date)},
             {"time_in", opt(e.time_in)},
             {"time_out", opt(e.time_out)},
             {"hours", e.hours ? hrs(*e.hours) : std::string()},
             {"excluded", e.excluded},
             {"fixed", e.fixed},
             {"note", e.note},
             {"exceptions", found == by_entry.end() ? json::array() : found->second},
             {"focus", rq.args.get_or("show") == std::to_string(e.id)}});
    }

    std::optional<std::int64_t> choose;
    if (const auto c = rq.args.get("choose")) {
        const bool neg = !c->empty() && c->front() == '-';
        if (auto n = digits(neg ? c->substr(1) : *c))
            choose = neg ? -*n : *n;
    }
    return rq.render(
        "timeclock_review.html",
        {{"imp",
          {{"id", imp.id},
           {"file_name", imp.file_name},
           {"source_name", imp.source_name},
           {"status", imp.status},
           {"period_start", opt(imp.period_start)},
           {"period_end", opt(imp.period_end)},
           {"in_review", imp.status == "review"}}},
         {"ww_label", workweek_label(timeclock::workweek_setting(conn, company), company)},
         {"exs", exs_view},
         {"open_", open_view},
         {"open_count", open_view.size()},
         {"ents", ents_view},
         {"summary", summary_view},
         {"drafts", drafts(rq)},
         {"kinds", kinds_view},
         {"focus", rq.args.get_or("show")},
         {"biweekly", biweekly},
         {"choose", choose ? json(*choose) : json(nullptr)},
         {"tc_notices", timeclock::settings_notices(&company)},
         {"columns_url", rq.url_for("timeclock.mapping", {{"iid", iid}})},
         {"index_url", rq.url_for("timeclock.index")}});
}

} // namespace

void review_routes(web::Blueprint& bp) {
    bp.route("/<int:iid>", {"GET"}, "review", review);
}

} // namespace tw::views::timeclock_views
