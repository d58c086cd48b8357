// The application factory: configuration, secret key and session cookie, then the hooks in the
// one order every request sees (upload limit, guard, connection; help buttons, dates, hardening).
#include <cstdlib>
#include <filesystem>

#include "app/app_factory.hpp"
#include "app/instance_lock.hpp"
#include "core/product.hpp"
#include "core/stored_json.hpp"
#include "engine/prior/prior.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/week_pay.hpp"
#include "engine/timeoff/apply.hpp"
#include "engine/timeoff/decide.hpp"
#include "output/xlsx/report_workbook.hpp"
#include "store/crypto.hpp"
#include "taxes/taxpay/facts.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/timeoff/timeoff.hpp"
#include "tw/version.hpp"
#include "views/runs/new.hpp"
#include "views/shared/pages.hpp"
#include "views/views.hpp"
#include "web/form_text.hpp"
#include "web/frame_hooks.hpp"
#include "web/help_text.hpp"
#include "web/security.hpp"
#include "web/tooltips.hpp"

namespace tw::web {
Response serve_static(Request& rq);
}

namespace tw::app_factory {

using namespace web;
namespace fs = std::filesystem;

std::shared_ptr<Application> build_app(AppOptions options) {
    auto app = std::make_shared<Application>();
    app->services = std::move(options.services);
    const std::string program = options.program_dir.empty() ? "." : options.program_dir;
    app->template_folder = (fs::path(program) / "payroll_app" / "templates").string();
    app->static_folder = (fs::path(program) / "payroll_app" / "static").string();

    std::string db = options.db_path;
    if (db.empty()) {
        const char* env = std::getenv("PAYROLL_DB");
        db = env && *env ? env : options.default_db;
    }
    app->config.db_path = db;
    if (db != ":memory:") {
        const std::string folder = fs::absolute(db).lexically_normal().parent_path().string();
        if (options.make_folder)
            options.make_folder(folder);
        else
            fs::create_directories(folder);
    }
    app->config.testing = options.testing;
    app->config.agreement_required = !options.testing;
    app->config.seed_demo = options.seed_demo;
    app->config.max_content_length = UPLOAD_LIMIT;
    app->config.restore_content_length = RESTORE_UPLOAD_LIMIT;
    app->config.session_cookie_name = "ledgerbay_session";
    app->config.session_cookie_samesite = "Strict";
    app->config.session_cookie_secure = false;
    app->secret_key = crypto::random_bytes(32);
    app->config.startup_notices = nlohmann::ordered_json::array();

    audit::set_session_source(request_author);
    app->add_before("upload_limit", upload_limit);
    app->add_before("query_limit", query_limit);
    app->error_handlers[400] = bad_request;
    app->error_handlers[404] = not_found;
    app->error_handlers[413] = too_large;
    app->server_error = server_error;
    security::init_app(*app);
    if (app->services.resume)
        app->services.resume(db);
    app->add_before("open", open_request);
    app->teardown.push_back(close_request);
    app->context_processors.push_back(page_context);

    Rule stat;
    stat.rule = "/static/<path:filename>";
    stat.methods = {"GET"};
    stat.endpoint = "static";
    stat.handler = serve_static;
    app->router.add(std::move(stat));
    // The running-copy probe, answered to this computer only (the guard hides it from others).
    Rule probe;
    probe.rule = instance_lock::PROBE_PATH;
    probe.methods = {"GET"};
    probe.endpoint = "auth.instance";
    std::function<std::string(const std::string&)> hash = instance_lock::data_hash;
    if (options.data_hash)
        hash = options.data_hash;
    probe.handler = [hash](Request& rq) {
        Response r = json_response(nullptr);
        r.body = stored_json::dumps({{"app", product::CODE_NAME},
                                     {"version", tw::kVersion},
                                     {"data", hash(rq.app.db_path())}});
        return r;
    };
    app->router.add(std::move(probe));

    views::register_all(*app, options.page_modules);
    if (!views::xlsx_builder())
        views::xlsx_builder() = [](const views::json& report) {
            return xlsx::report_workbook(report);
        };
    // A new regular payroll takes the approved time off of its period.
    if (!views::runs::time_off_applier())
        views::runs::time_off_applier() = [](db::Connection& conn, const db::Row& company,
                                             std::int64_t run_id, bool callins_only) {
            const timeoff::Pass pass =
                timeoff::apply_to_run(conn, company, run_id, std::nullopt, callins_only);
            views::runs::TimeOffResult out;
            for (const auto& a : pass.added) {
                const std::string unit = a.request.text("unit");
                out.added.push_back({a.request.text("first_name"), a.request.text("last_name"),
                                     unit.empty() ? "hours" : unit,
                                     timeoff::kind_label(a.request.text("kind")), a.amount});
            }
            if (!pass.not_figured.empty())
                out.warning = timeoff::not_figured_text(run_id, pass.not_figured);
            return out;
        };
    // A UIA rate saved for a past year changes the capped wages of pay before this program.
    if (!db::hooks().refigure_company)
        db::hooks().refigure_company = [](db::Connection& conn, const db::Row& company) {
            prior::refigure_company(conn, company);
        };
    // An upgrade that takes repeated time off back out of a draft figures the draft again.
    if (!db::hooks().refigure_draft)
        db::hooks().refigure_draft = [](db::Connection& conn, std::int64_t run_id) {
            engine::compute_run(conn, run_id);
        };
    // Checks finished before they kept what they paid by workweek get their rows once.
    if (!db::hooks().fill_week_pay)
        db::hooks().fill_week_pay = [](db::Connection& conn) { engine::fill_week_pay(conn); };
    // An upgrade that adds the stored week converts every employee whose older columns say one.
    if (!db::hooks().schedule_convert_all)
        db::hooks().schedule_convert_all = [](db::Connection& conn) {
            return schedule::convert_all(conn);
        };
    // The "?" help of each Agency details box tells its default and where it comes from.
    std::vector<help_text::Fact> help_facts;
    for (const auto& f : taxpay::FACTS)
        help_facts.push_back({f.key, f.default_value, f.label, f.source});
    help_text::set_facts(std::move(help_facts));
    tooltips::init_app(*app);
    return app;
}

} // namespace tw::app_factory
