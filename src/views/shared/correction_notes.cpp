#include "views/shared/correction_notes.hpp"

#include "core/log.hpp"
#include "engine/run/correction_history.hpp"
#include "views/shared/pages.hpp"

namespace tw::views {

nlohmann::ordered_json correction_notes(web::Request& rq, const db::Row& emp) noexcept {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    try {
        if (!rq.g.conn || !rq.g.company)
            return out;
        const bool linked = rq.app.router.has_endpoint("corrections.record");
        for (const auto& n : corrections::employee_notes(*rq.g.conn, *rq.g.company,
                                                         emp.integer("id"), today_of(rq)))
            out.push_back({{"id", n.id},
                           {"text", n.text},
                           {"href", linked ? rq.url_for("corrections.record", {{"cid", n.id}})
                                           : std::string()}});
    } catch (...) {
        tw::log_ignored("Reading the employee's correction lines");
        return nlohmann::ordered_json::array();
    }
    return out;
}

} // namespace tw::views
