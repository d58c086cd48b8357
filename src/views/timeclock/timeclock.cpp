// The time clock import page and the lookups the time clock pages share.
#include "views/timeclock/timeclock.hpp"

#include <algorithm>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/pay_schedule.hpp"
#include "files/timeclock_file.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/entries.hpp"
#include "timekeeping/timeclock/layouts.hpp"
#include "timekeeping/timeclock/waiting.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "web/security.hpp"

namespace tw::views::timeclock_views {

namespace {

constexpr const char* NO_FILE = "Choose the file you exported from your time clock (CSV or Excel).";
constexpr const char* NO_PERIOD =
    "Pick the draft payroll, or enter the pay period's first and last day.";
constexpr const char* BAD_PERIOD = "The pay period must be 1 to 31 days long.";
constexpr std::size_t FILE_NAME_CHARS = 120;
constexpr int RECENT_IMPORTS = 30;

std::int64_t company_id(const web::Request& rq) {
    return rq.g.company->integer("id");
}

json sources_json(web::Request& rq, const std::string& chosen) {
    json out = json::array();
    for (const auto& s : timeclock::mappings(*rq.g.conn, company_id(rq)))
        out.push_back(
            {{"id", s.id}, {"name", s.name}, {"selected", std::to_string(s.id) == chosen}});
    return out;
}

json imports_json(web::Request& rq) {
    json out = json::array();
    for (const auto& i : timeclock::imports(*rq.g.conn, company_id(rq), RECENT_IMPORTS)) {
        // Only an applied import's hours are in the payroll it names; a replaced one keeps the
        // link but pays nothing, and one under review was only meant for it.
        const bool in_run = i.status == "applied";
        out.push_back(
            {{"id", i.id},
             {"file_name", i.file_name},
             {"source_name", i.source_name},
             {"status", i.status},
             {"period_start", i.period_start},
             {"period_end", i.period_end},
             {"n", i.n},
             {"total", hrs(i.total)},
             {"pay_date", in_run ? i.pay_date : ""},
             {"run_status", in_run && !i.run_status.empty() ? run_status(i.run_status) : ""},
             {"replaced", i.status == "superseded"},
             {"created_at", views::local_time(i.created_at)},
             {"url", rq.url_for("timeclock.review", {{"iid", i.id}})}});
    }
    return out;
}

// The page, after a refused upload with what was typed (`form`) and the sentence beside each
// pay period box that didn't read (`said`: the start's and the end's).
web::Response page(web::Request& rq, const json& ds, const web::MultiDict* form,
                   std::pair<std::string, std::string> said = {}) {
    static const web::MultiDict none;
    const web::MultiDict& f = form ? *form : none;
    const bool had_error = !f.empty();
    std::optional<std::int64_t> sel_run;
    if (had_error)
        sel_run = digits(f.get("time_run")).value_or(0);
    else
        sel_run = digits(rq.args.get("run"));
    const auto [ps, pe] = next_pay_period(rq);
    json drafts_view = json::array();
    for (auto d : ds) {
        d["selected"] = sel_run && d["id"].get<std::int64_t>() == *sel_run;
        drafts_view.push_back(std::move(d));
    }
    const auto sel_source = f.get("time_source");
    const json imports = imports_json(rq);
    return rq.render("timeclock.html",
                     {{"tc_menu", menu(rq, "timeclock.index")},
                      {"drafts", drafts_view},
                      {"sel_run", sel_run ? json(*sel_run) : json(nullptr)},
                      {"sources", sources_json(rq, sel_source.value_or(""))},
                      {"imports", imports},
                      {"has_imports", !imports.empty()},
                      {"company_name", rq.g.company->text("name")},
                      {"period_start", f.get("time_period_start").value_or(ps)},
                      {"period_end", f.get("time_period_end").value_or(pe)},
                      {"period_start_said", said.first},
                      {"period_end_said", said.second},
                      {"had_error", had_error},
                      {"sel_source", sel_source ? json(*sel_source) : json(nullptr)},
                      {"upload_url", rq.url_for("timeclock.index")},
                      {"settings_url", rq.url_for("timeclock.settings")},
                      {"max_mb", timeclock::MAX_BYTES / 1048576}});
}

web::Response index(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    // Files set aside to make room go before the list shows them.
    timeclock::waiting::sweep(*rq.g.conn);
    const json ds = drafts(rq);
    if (rq.method != "POST")
        return page(rq, ds, nullptr);
    const web::MultiDict& form = rq.form();
    const auto& files = rq.files();
    const auto file = files.find("time_file");
    if (file == files.end() || file->second.filename.empty()) {
        rq.flash(NO_FILE, "error");
        return web::redirect(rq.url_for("timeclock.index"));
    }

    std::optional<std::int64_t> run_id;
    std::pair<std::string, std::string> period;
    if (const auto wanted = digits(form.get("time_run")))
        for (const auto& d : ds)
            if (d["id"].get<std::int64_t>() == *wanted) {
                run_id = *wanted;
                period = {d["period_start"].get<std::string>(), d["period_end"].get<std::string>()};
                break;
            }
    if (!run_id) {
        const auto a = dates::read_typed(form.get_or("time_period_start"));
        const auto b = dates::read_typed(form.get_or("time_period_end"));
        if (!a || !b) {
            // Each box that didn't read says why beside it.
            auto said = [&](const auto& read, const char* label, const char* field) {
                return read ? std::string() : dates::typed_refusal(label, form.get_or(field));
            };
            rq.flash(NO_PERIOD, "error");
            return page(rq, ds, &form,
                        {said(a, "Pay period first day", "time_period_start"),
                         said(b, "Last day", "time_period_end")});
        }
        const auto days = (*b - *a).count();
        if (days < 0 || days > 30) {
            rq.flash(BAD_PERIOD, "error");
            return page(rq, ds, &form);
        }
        period = {dates::iso(*a), dates::iso(*b)};
    }

    Grid rows;
    try {
        rows = timeclock::read_file(file->second.filename,
                                    file->second.read(timeclock::MAX_BYTES + 1));
    } catch (const timeclock::ImportError_& e) {
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("timeclock.index"));
    }

    std::optional<timeclock::SavedLayout> source;
    if (const auto sid = digits(form.get("time_source")); sid && *sid != 0)
        source = timeclock::get_mapping(*rq.g.conn, company_id(rq), *sid);

    timeclock::NewImport more;
    more.run_id = run_id;
    more.period = period;
    if (source) {
        more.mapping_id = source->id;
        more.source_name = source->name;
    }
    // The import and the form's claim are one write: the file sent twice is read in once.
    db::Transaction tx(*rq.g.conn);
    if (!form_once::claim(rq, "time_import")) {
        rq.flash(form_once::again("file"), "info");
        return web::redirect(rq.url_for("timeclock.index"));
    }
    std::int64_t iid = 0;
    try {
        iid = timeclock::create_import(*rq.g.conn, company_id(rq),
                                       text::truncate(file->second.filename, FILE_NAME_CHARS), rows,
                                       more);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("timeclock.index"));
    }
    tx.commit();
    // Waiting for its columns, it counts among what is kept between pages.
    timeclock::waiting::count(*rq.g.conn, company_id(rq), iid);
    const std::string columns_url = rq.url_for("timeclock.mapping", {{"iid", iid}});
    if (!source || !timeclock::validate_mapping(source->layout.cfg).empty())
        return web::redirect(columns_url);
    try {
        timeclock::build_entries(*rq.g.conn, *rq.g.company, iid, source->layout.cfg);
    } catch (const timeclock::ImportError_& e) {
        rq.flash(e.what(), "error");
        return web::redirect(columns_url);
    }
    rq.flash("Read " + std::to_string(rows.size()) + " rows with the saved columns for " +
                 source->name + ".",
             "success");
    // The heading row is all the warning reads: the rows down to it, never a copy of the file.
    timeclock::FileRows top;
    for (std::size_t r = 0;
         r < rows.size() &&
         std::int64_t(r) <= std::max<std::int64_t>(source->layout.cfg.skip_rows, 0);
         ++r)
        top.push_back(rows.row(r));
    if (const auto warning = timeclock::header_warning(source->layout, top, source->name);
        !warning.empty())
        rq.flash(warning, "warning");
    return web::redirect(rq.url_for("timeclock.review", {{"iid", iid}}));
}

} // namespace

// The first and last day of the company's next pay period on its own schedule: after its latest
// payroll that isn't void or brought in from elsewhere.
std::pair<std::string, std::string> next_pay_period(web::Request& rq) {
    const auto latest = rq.g.conn->query_one(
        "SELECT period_end, pay_date FROM payroll_runs WHERE company_id = ? AND status <> 'void' "
        "AND COALESCE(run_type, 'regular') <> 'imported' ORDER BY period_end DESC, id DESC LIMIT 1",
        {company_id(rq)});
    std::optional<engine::LastRun> last;
    if (latest) {
        const auto pe = dates::read_date(latest->text("period_end"));
        const auto pd = dates::read_date(latest->text("pay_date"));
        if (pe && pd)
            last = engine::LastRun{*pe, *pd};
    }
    const auto [ps, pe, pay] =
        engine::next_period(engine::read_company(*rq.g.company), last, today_of(rq));
    (void)pay;
    return {dates::iso(ps), dates::iso(pe)};
}

json menu(web::Request& rq, std::string_view here) {
    json out = json::array();
    for (const auto& [endpoint, label] : {std::pair{"timeclock.index", "Import a clock's file"},
                                          {"timeclock.builtin", "Built-in time clock"},
                                          {"timeclock.settings", "Time settings"}}) {
        if (!rq.app.router.has_endpoint(endpoint) || !security::can_open(rq, endpoint))
            continue;
        out.push_back(
            {{"href", rq.url_for(endpoint)}, {"label", label}, {"here", here == endpoint}});
    }
    return out.empty() ? json(nullptr) : json{{"items", out}};
}

std::optional<std::int64_t> digits(const std::optional<std::string>& text) {
    return text ? numbers::read_id(*text) : std::nullopt;
}

timeclock::Import imp_of(web::Request& rq, std::int64_t iid, bool with_rows) {
    if (timeclock::waiting::set_aside(*rq.g.conn, company_id(rq), iid))
        throw SetAside(timeclock::waiting::SET_ASIDE);
    auto imp = timeclock::get_import(*rq.g.conn, company_id(rq), iid, with_rows);
    if (!imp)
        throw web::HttpError(404);
    return std::move(*imp);
}

json drafts(web::Request& rq) {
    json out = json::array();
    for (const auto& r : rq.g.conn->query(
             "SELECT id, period_start, period_end, pay_date FROM payroll_runs WHERE company_id = ? "
             "AND status = 'draft' AND COALESCE(run_type, 'regular') <> 'bonus' "
             "ORDER BY period_start DESC, id DESC",
             {company_id(rq)}))
        out.push_back({{"id", r.integer("id")},
                       {"period_start", r.text("period_start")},
                       {"period_end", r.text("period_end")},
                       {"pay_date", r.text("pay_date")}});
    return out;
}

json emps(web::Request& rq) {
    json out = json::array();
    for (const auto& r : rq.g.conn->query(
             "SELECT id, first_name, last_name, timeclock_id, employee_number, active "
             "FROM employees WHERE company_id = ? ORDER BY active = 1 DESC, last_name, "
             "first_name, id",
             {company_id(rq)}))
        out.push_back({{"id", r.integer("id")},
                       {"first_name", r.text("first_name")},
                       {"last_name", r.text("last_name")},
                       {"timeclock_id", r.text("timeclock_id")},
                       {"employee_number", r.text("employee_number")},
                       {"active", r.integer("active") == 1 ? 1 : 0}});
    return out;
}

void index_routes(web::Blueprint& bp) {
    bp.route("/", {"GET", "POST"}, "index", index);
}

void register_routes(web::Blueprint& bp) {
    index_routes(bp);
    columns_routes(bp);
    review_routes(bp);
    action_routes(bp);
    send_routes(bp);
    settings_routes(bp);
    builtin_routes(bp);
    // Every page of one import tells of a file set aside in its sentence, never a missing page.
    for (auto& rule : bp.rules())
        rule.handler = [inner = std::move(rule.handler)](web::Request& rq) {
            try {
                return inner(rq);
            } catch (const SetAside& e) {
                rq.flash(e.what(), "error");
                return web::redirect(rq.url_for("timeclock.index"));
            }
        };
}

} // namespace tw::views::timeclock_views
