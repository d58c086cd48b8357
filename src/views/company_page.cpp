// The Company Setup page as drawn.
#include "views/company_setup.hpp"

namespace tw::views::company_setup {

web::Response company_page(web::Request& rq, const db::Row&, const std::optional<std::string>&,
                           const std::vector<std::string>&, const std::optional<std::string>&,
                           const std::optional<std::string>&) {
    return web::redirect(rq.url_for("main.dashboard"));
}

} // namespace tw::views::company_setup
