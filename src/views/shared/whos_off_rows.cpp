#include "views/shared/whos_off_rows.hpp"

#include "web/security.hpp"

namespace tw::views {

nlohmann::ordered_json whos_off_rows(web::Request& rq, const std::vector<whosoff::Row>& rows) {
    const whosoff::LinkMaker link = [&rq](const std::string& endpoint,
                                          const nlohmann::ordered_json& values) {
        return rq.app.router.has_endpoint(endpoint) ? rq.url_for(endpoint, values) : std::string();
    };
    const whosoff::CanOpen may_open = [&rq](const std::string& endpoint) {
        return security::can_open(rq, endpoint);
    };
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& r : rows)
        out.push_back({{"when", r.when},
                       {"who", r.who},
                       {"what", r.what},
                       {"amount", r.amount},
                       {"waiting", r.status == "waiting"},
                       {"today", r.today},
                       {"href", whosoff::link(r, link, may_open)}});
    return out;
}

} // namespace tw::views
