#include "views/history/history.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "core/local_time.hpp"
#include "engine/base/pay_schedule.hpp"
#include "output/csv/history_csv.hpp"
#include "store/audit.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "views/history/filters.hpp"
#include "views/shared/pages.hpp"
#include "web/request.hpp"

namespace tw::views::history {

namespace {

using json = nlohmann::ordered_json;

// Rows read at a time for the download, so the whole history never sits in memory as rows.
constexpr std::int64_t DOWNLOAD_CHUNK = 5000;

FilterRead filters_of(const web::Request& rq) {
    return read_filters(rq.args.get("hist_from"), rq.args.get("hist_to"),
                        rq.args.get("hist_employee"), rq.args.get("hist_kind"));
}

// The filters in force as query values, the empty ones left out.
json query_of(const Filters& f) {
    json q = json::object();
    if (!f.from.empty())
        q["hist_from"] = f.from;
    if (!f.to.empty())
        q["hist_to"] = f.to;
    if (f.employee)
        q["hist_employee"] = *f.employee;
    if (!f.kind.empty())
        q["hist_kind"] = f.kind;
    return q;
}

std::map<std::int64_t, std::string> name_map(const std::vector<EmployeeName>& names) {
    std::map<std::int64_t, std::string> out;
    for (const auto& e : names)
        out.emplace(e.id, e.name);
    return out;
}

web::Response index(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    auto& conn = *rq.g.conn;
    const std::int64_t company = rq.g.company->integer("id");
    const FilterRead read = filters_of(rq);
    const Filters& f = read.filters;
    const std::int64_t page = engine::page_arg(rq.args.get("page"));
    const auto found = audit::rows(conn, company, audit_filter(f, PER_PAGE, page_offset(page)));
    const std::int64_t pages = page_count(found.total);
    const auto emps = employee_names(conn, company);
    const auto names = name_map(emps);

    // A row written before the company's zone last changed is read on the clock it was written
    // on, and shown on today's.
    const audit::ZoneChanges zones = views::company_zones(conn, company);
    json rows = json::array();
    for (const auto& r : found.rows) {
        const Line l = line_of(r, names);
        rows.push_back({{"when", views::history_stamp(zones, r.integer("id"), l.when)},
                        {"who", l.who},
                        {"win_user", l.win_user},
                        {"kind", l.kind},
                        {"employee", l.employee},
                        {"what", l.what},
                        {"field", l.field},
                        {"old_value", l.old_value},
                        {"new_value", l.new_value},
                        {"note", l.note}});
    }
    json employees = json::array();
    bool employee_listed = !f.employee;
    for (const auto& e : emps) {
        const bool chosen = f.employee && *f.employee == e.id;
        employee_listed = employee_listed || chosen;
        employees.push_back({{"id", e.id}, {"name", e.name}, {"selected", chosen}});
    }
    // A filter on an id the list lacks still applies; the choice says so rather than show
    // "Every employee".
    if (!employee_listed)
        employees.push_back({{"id", *f.employee},
                             {"name", "Employee #" + std::to_string(*f.employee)},
                             {"selected", true}});
    json kinds = json::array();
    for (const auto& [code, label] : audit::KINDS())
        kinds.push_back({{"code", code}, {"label", label}, {"selected", code == f.kind}});

    auto field_value = [&](const std::string& name, const std::string& clean) {
        auto typed = read.typed.find(name);
        return typed == read.typed.end() ? clean : typed->second;
    };
    json errors = json::object();
    for (const auto& [name, sentence] : read.errors)
        errors[name] = sentence;

    const json query = query_of(f);
    json view = {{"f",
                  {{"hist_from", field_value("hist_from", f.from)},
                   {"hist_to", field_value("hist_to", f.to)},
                   {"hist_employee", f.employee ? json(*f.employee) : json(nullptr)},
                   {"hist_kind", f.kind}}},
                 {"errors", errors},
                 {"has_errors", !read.errors.empty()},
                 {"rows", rows},
                 {"empty", rows.empty()},
                 {"total", found.total},
                 {"page", page},
                 {"pages", pages},
                 {"employees", employees},
                 {"kinds", kinds},
                 {"filtered", !query.empty()},
                 {"download_href", rq.url_for("history.download", query)},
                 {"clear_href", rq.url_for("history.index")}};
    if (page > 1 && page <= pages) {
        json q = query;
        q["page"] = page - 1;
        view["prev_href"] = rq.url_for("history.index", q);
    }
    if (page < pages) {
        json q = query;
        q["page"] = page + 1;
        view["next_href"] = rq.url_for("history.index", q);
    }
    auto res = rq.render("history.html", view);
    return res;
}

web::Response download(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    auto& conn = *rq.g.conn;
    const std::int64_t company = rq.g.company->integer("id");
    const FilterRead read = filters_of(rq);
    // A file made without a filter the user asked for would hold rows they did not ask for:
    // back to the list, where the refused fields say why.
    if (!read.errors.empty()) {
        rq.flash("The file was not made: mend the filters marked below, then download again.",
                 "error");
        json q = json::object();
        for (const auto& [key, value] : rq.args.items())
            if (key.rfind("hist_", 0) == 0 && !q.contains(key))
                q[key] = value;
        return web::redirect(rq.url_for("history.index", q));
    }
    const auto names = name_map(employee_names(conn, company));
    // Every row's time on today's clock, as the page shows it.
    const audit::ZoneChanges zones = views::company_zones(conn, company);
    std::string body = csv::history_header();
    // Rows written while the file is made come after the newest row counted here.
    auto newest = conn.query_one("SELECT MAX(id) AS n FROM change_log");
    audit::Filter af = audit_filter(read.filters, DOWNLOAD_CHUNK, 0);
    af.max_id = newest && !newest->is_null("n") ? newest->integer("n") : 0;
    std::int64_t written = 0;
    while (written < DOWNLOAD_LIMIT) {
        af.limit = std::min(DOWNLOAD_CHUNK, DOWNLOAD_LIMIT - written);
        const auto chunk = audit::rows(conn, company, af);
        if (!chunk.rows.empty())
            af.max_id = chunk.rows.back().integer("id") - 1;
        for (const auto& r : chunk.rows) {
            const Line l = line_of(r, names);
            const std::string when =
                local_time::restamped(l.when, views::history_zone(zones, r.integer("id")));
            body += csv::history_record({when, l.who, l.win_user, l.kind, l.employee, l.what,
                                         l.field, l.old_value, l.new_value, l.note});
        }
        written += std::int64_t(chunk.rows.size());
        if (std::int64_t(chunk.rows.size()) < af.limit)
            break;
    }
    web::Response res;
    res.body = std::move(body);
    res.set_header("Content-Type", "text/csv; charset=utf-8");
    res.set_header("Content-Disposition", "attachment; filename=change-history.csv");
    res.set_header("Cache-Control", "no-store");
    return res;
}

} // namespace

void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "index", index);
    bp.route("/history.csv", {"GET"}, "download", download);
}

} // namespace tw::views::history
