#include "views/holidays_views.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "engine/holiday_runs.hpp"
#include "web/security.hpp"

namespace tw::views::holidays_views {

int page_year(web::Request& rq) {
    std::int64_t year = 0;
    if (auto raw = rq.args.get("year"))
        year = numbers::whole_number(*raw);
    if (year == 0)
        year = std::stoi(rq.g.today.substr(0, 4));
    return static_cast<int>(std::clamp<std::int64_t>(year, 2000, 2100));
}

std::string back_to(web::Request& rq, const std::string& fallback) {
    if (auto safe = security::safe_next(rq.form().get_or("back")))
        return *safe;
    return fallback;
}

std::vector<std::string> refresh_drafts(web::Request& rq) {
    std::vector<std::string> warnings;
    if (!rq.g.company || !rq.g.conn)
        return warnings;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const db::Rows drafts =
        conn.query("SELECT id FROM payroll_runs WHERE company_id = ? AND status = 'draft' "
                   "ORDER BY id",
                   {company.integer("id")});
    for (const auto& d : drafts) {
        const std::int64_t id = d.integer("id");
        try {
            engine::apply_holidays(conn, company, id);
        } catch (const UserError& e) {
            warnings.push_back("Draft payroll #" + std::to_string(id) +
                               " could not be updated: " + e.what());
        } catch (const std::runtime_error& e) {
            warnings.push_back("Draft payroll #" + std::to_string(id) +
                               " could not be updated: " + e.what());
        }
    }
    return warnings;
}

void flash_warnings(web::Request& rq, const std::vector<std::string>& warnings) {
    for (const auto& w : warnings)
        rq.flash(w, "warning");
}

void year_routes(web::Blueprint& /*bp*/) {}

void register_routes(web::Blueprint& bp) {
    year_routes(bp);
    library_routes(bp);
    rules_routes(bp);
    calc_routes(bp);
    run_routes(bp);
}

} // namespace tw::views::holidays_views
