// The review page: one import's rows with the exceptions that concern each, the exceptions
// counted by kind, each employee's hours per week of the pay period and the company's workweek.
// It only reads.
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/line/workweeks.hpp"
#include "engine/timeclock/apply.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/punchclock/import.hpp"
#include "timekeeping/timeclock/apply.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timeclock/settings.hpp"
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

std::string typed_or(const Typed& t, const std::string& field, const std::string& fallback) {
    const auto it = t.values.find(field);
    return it == t.values.end() ? fallback : it->second;
}

// The company's employees for a select, the one picked marked.
json employee_options(const json& people, const std::string& picked) {
    json out = json::array();
    for (const auto& e : people) {
        const std::string id = std::to_string(e["id"].get<std::int64_t>());
        out.push_back(
            {{"id", id},
             {"name", e["first_name"].get<std::string>() + " " + e["last_name"].get<std::string>()},
             {"inactive", e["active"].get<int>() != 1},
             {"selected", id == picked}});
    }
    return out;
}

// The fix form of one row: the row as it stands, or what a refused fix typed.
json fix_form(web::Request& rq, const timeclock::Entry& e, const json& people,
              const ReviewForms& forms) {
    static const Typed none;
    const Typed& t = forms.fix_row == e.id ? forms.fix : none;
    json readings = json::array();
    if ((e.problem == "dst_ambiguous" || e.problem == "dst_invalid") && !e.hours_alt.empty()) {
        const auto alt = stored_json::loads(e.hours_alt);
        if (alt.is_array())
            for (const auto& r : alt)
                if (r.is_object() && r.contains("hours") && r["hours"].is_number()) {
                    const std::string value = timeclock::short_hours(r["hours"].get<double>());
                    readings.push_back({{"value", value},
                                        {"label", r.value("label", std::string())},
                                        {"checked", typed_or(t, "dst_hours", "") == value}});
                }
    }
    json errors = json::object();
    for (const auto& [field, sentence] : t.errors)
        errors[field] = sentence;
    return {{"url", rq.url_for("timeclock.fix", {{"iid", e.import_id}, {"eid", e.id}})},
            {"row_no", e.row_no},
            {"unmatched", !e.employee_id.has_value()},
            {"raw_employee", e.raw_employee},
            {"employees", employee_options(people, typed_or(t, "fix_employee", ""))},
            {"remember", !typed_or(t, "fix_remember", "").empty()},
            {"date", typed_or(t, "fix_date", opt(e.work_date))},
            {"time_in", typed_or(t, "fix_in", opt(e.time_in))},
            {"time_out", typed_or(t, "fix_out", opt(e.time_out))},
            {"hours", typed_or(t, "fix_hours", "")},
            {"hours_now", e.hours ? hrs(*e.hours) : std::string()},
            {"note", typed_or(t, "fix_note", e.note)},
            {"readings", readings},
            {"has_readings", !readings.empty()},
            {"err", errors}};
}

web::Response review(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t iid = rq.arg_int("iid");
    const auto imp = imp_of(rq, iid, false);
    if (imp.status == "mapping")
        return web::redirect(rq.url_for("timeclock.mapping", {{"iid", iid}}));
    return review_page(rq, imp);
}

} // namespace

std::vector<timeclock::ImportException>
review_exceptions(db::Connection& conn, const db::Row& company, const timeclock::Import& imp) {
    // The sister companies' hours count in the weeks as the payroll counts them; what approving
    // someone without hours does is said once the payroll is known.
    return timeclock::exceptions(
        conn, company, imp,
        [&](std::int64_t gid) { return paygroups::group_name(conn, company, gid); },
        [&](const db::Row& e, const std::set<std::string>& wks) {
            return engine::sibling_hours(conn, company, e, wks);
        },
        imp.run_id ? timeclock::HeldFn([&](std::int64_t emp_id) {
            return timeclock::held_hours(conn, company, *imp.run_id, emp_id);
        })
                   : timeclock::HeldFn{});
}

web::Response review_page(web::Request& rq, const timeclock::Import& imp,
                          const ReviewForms& forms) {
    const std::int64_t iid = imp.id;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;

    const auto exs = review_exceptions(conn, company, imp);
    const auto ents = timeclock::entries(conn, iid);
    // An applied import pays its payroll: its rows and approvals are shown, never changed.
    const bool can_change = imp.status != "applied";
    std::int64_t shown = forms.fix_row;
    if (!shown)
        shown = digits(rq.args.get("show")).value_or(0);

    std::map<std::int64_t, json> by_entry;
    json exs_view = json::array(), open_view = json::array(), approved_view = json::array();
    std::vector<std::string> kind_order;
    std::map<std::string, std::pair<int, int>> kinds;
    std::map<std::string, int> bulk; // open exceptions of a kind that one click may approve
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
        if (!x.approved && x.approvable)
            bulk[x.kind] += 1;
        if (!x.approved)
            open_view.push_back(v);
        else
            approved_view.push_back(v);
        exs_view.push_back(std::move(v));
    }
    json kinds_view = json::array();
    for (const auto& k : kind_order) {
        const auto* known = timeclock::kind(k);
        kinds_view.push_back(
            {{"kind", k},
             {"label", known ? known->label : k.c_str()},
             {"open", kinds[k].first},
             {"approved", kinds[k].second},
             {"bulk", known && !known->no_bulk && bulk[k] > 0 ? json(bulk[k]) : json(nullptr)}});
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
        const bool focus = shown == e.id;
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
             {"focus", focus},
             {"fix_url",
              can_change ? rq.url_for("timeclock.fix", {{"iid", iid}, {"eid", e.id}}) : ""},
             {"show_url", rq.url_for("timeclock.review", {{"iid", iid}, {"show", e.id}}) + "#row-" +
                              std::to_string(e.id)},
             {"fix", focus && can_change ? fix_form(rq, e, people, forms) : json(nullptr)}});
    }

    // The payroll the import was sent to (or last tried for) is the one offered first.
    json drafts_view = json::array();
    for (auto d : drafts(rq)) {
        d["selected"] = imp.run_id && d["id"].get<std::int64_t>() == *imp.run_id;
        drafts_view.push_back(std::move(d));
    }
    const Typed& add = forms.add;
    json add_errors = json::object();
    for (const auto& [field, sentence] : add.errors)
        add_errors[field] = sentence;
    const json add_view = {
        {"employees", employee_options(people, typed_or(add, "add_employee", ""))},
        {"date", typed_or(add, "add_date", "")},
        {"hours", typed_or(add, "add_hours", "")},
        {"note", typed_or(add, "add_note", "")},
        {"err", add_errors},
        {"url", rq.url_for("timeclock.add", {{"iid", iid}})}};
    std::optional<std::int64_t> paid_by;
    bool paid_final = false;
    if (imp.status == "applied" && imp.run_id) {
        paid_by = imp.run_id;
        // A finished payroll's hours stand until it is voided: neither a delete nor a file sent
        // again can change them, so neither is offered.
        const auto run =
            conn.query_one("SELECT status FROM payroll_runs WHERE id = ? AND company_id = ?",
                           {*imp.run_id, company.integer("id")});
        paid_final = run && db::column_text(*run, "status") == "final";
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
           {"in_review", imp.status == "review"},
           {"open", can_change},
           {"paid_by", paid_by ? json(*paid_by) : json(nullptr)},
           {"paid_final", paid_final},
           {"paid_url", paid_by ? rq.url_for("runs.edit_run", {{"run_id", *paid_by}}) : ""}}},
         {"ww_label", workweek_label(timeclock::workweek_setting(conn, company), company)},
         {"exs", exs_view},
         {"open_", open_view},
         {"open_count", open_view.size()},
         {"has_open", !open_view.empty()},
         {"has_approved", !approved_view.empty()},
         {"has_kinds", !kinds_view.empty()},
         {"has_summary", !summary_view.empty()},
         {"has_drafts", !drafts_view.empty()},
         {"approved_", approved_view},
         {"approve_url", rq.url_for("timeclock.approve", {{"iid", iid}})},
         {"apply_url", rq.url_for("timeclock.apply", {{"iid", iid}})},
         {"delete_url", rq.url_for("timeclock.delete", {{"iid", iid}})},
         {"from_clock", imp.source_name == punchclock::SOURCE && !imp.mapping_id},
         {"timesheet_url", rq.url_for("timeclock.to_timesheet", {{"iid", iid}})},
         {"builtin_url", rq.url_for("timeclock.builtin")},
         {"add", add_view},
         {"ents", ents_view},
         {"summary", summary_view},
         {"drafts", drafts_view},
         {"kinds", kinds_view},
         {"focus", rq.args.get_or("show")},
         {"new_run_url", rq.url_for("runs.new_run")},
         {"biweekly", biweekly},
         {"choose", choose ? json(*choose) : json(nullptr)},
         {"tc_notices", timeclock::settings_notices(&company)},
         {"columns_url", rq.url_for("timeclock.mapping", {{"iid", iid}})},
         {"index_url", rq.url_for("timeclock.index")},
         {"review_url", rq.url_for("timeclock.review", {{"iid", iid}})}});
}

void review_routes(web::Blueprint& bp) {
    bp.route("/<int:iid>", {"GET"}, "review", review);
}

} // namespace tw::views::timeclock_views
