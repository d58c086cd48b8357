#include "views/company_setup.hpp"

namespace tw::views::company_setup {

void set(Vals& vals, const std::string& column, db::Value value) {
    for (auto& [k, v] : vals)
        if (k == column) {
            v = std::move(value);
            return;
        }
    vals.emplace_back(column, std::move(value));
}

const db::Value* find(const Vals& vals, const std::string& column) {
    for (const auto& [k, v] : vals)
        if (k == column)
            return &v;
    return nullptr;
}

// Until the save lands the page only shows the stored settings.
web::Response company_settings(web::Request& rq) {
    if (!rq.g.company)
        return web::redirect(rq.app.router.has_endpoint("main.companies")
                                 ? rq.url_for("main.companies")
                                 : rq.url_for("main.dashboard"));
    return company_page(rq, *rq.g.company);
}

void register_routes(web::Blueprint& bp) {
    bp.route("/company/settings", {"GET"}, "company_settings", company_settings);
}

} // namespace tw::views::company_setup
