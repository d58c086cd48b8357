// The demo company: start the practice over with fresh sample data, or take it away.
#include "views/main/main.hpp"

#include "core/log.hpp"
#include "engine/base/demo.hpp"
#include "output/demo_company.hpp"
#include "output/made_forms_watch.hpp"
#include "output/reports/filings.hpp"
#include "views/shared/pages.hpp"
#include "web/session.hpp"

namespace tw::views::main {

namespace {

db::Connection& conn_of(web::Request& rq) {
    if (!rq.g.conn)
        throw web::HttpError(403);
    return *rq.g.conn;
}

web::Response reset_demo(web::Request& rq) {
    auto& conn = conn_of(rq);
    const std::int64_t id = seed::reset_demo(conn);
    // The fresh sample's past payments and returns look paid and filed, as after an unlock:
    // the Dashboard only reads them.
    try {
        if (const auto company = db::get_company(conn, id)) {
            filings::settle_demo(conn, *company, today_of(rq));
            madeforms::keep_now(conn, id, today_of(rq));
        }
    } catch (...) {
        if (conn.in_transaction())
            conn.rollback();
        tw::log_ignored("Settling the new demo company's tax payments and returns");
    }
    rq.session.set(web::session_keys::COMPANY_ID, id);
    rq.flash("Demo company reset with fresh sample data.", "success");
    return web::redirect(rq.url_for("main.dashboard"));
}

web::Response remove_demo(web::Request& rq) {
    if (demo::remove_all(conn_of(rq)) == 0) {
        rq.flash("There is no demo company to remove. Nothing was changed.", "info");
        return web::redirect(rq.url_for("main.companies"));
    }
    rq.session.erase(web::session_keys::COMPANY_ID);
    rq.flash("Demo company and all demo data removed.", "success");
    return web::redirect(rq.url_for("main.companies"));
}

} // namespace

void demo_routes(web::Blueprint& bp) {
    bp.route("/demo/reset", {"POST"}, "reset_demo", reset_demo);
    bp.route("/demo/remove", {"POST"}, "remove_demo", remove_demo);
}

} // namespace tw::views::main
