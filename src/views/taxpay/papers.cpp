#include "views/taxpay/papers.hpp"

#include <string>

#include "output/pdf/printing.hpp"
#include "output/taxpay/pdf.hpp"
#include "store/setting_keys.hpp"
#include "taxes/taxpay/facts.hpp"
#include "views/shared/pages.hpp"
#include "views/taxpay/common.hpp"

namespace tw::views::taxpay {

namespace {

namespace tp = tw::taxpay;

// One payment's paper: found by the path's kind and key (a 404 when there is none), drawn from
// the agency details, the picked tax bank account (the slip only) and the date format.
web::Response paper(web::Request& rq, bool slip) {
    if (auto answer = require_company(rq))
        return *answer;
    const std::string kind = rq.view_args.at("kind");
    const std::string key = rq.view_args.at("key");
    const tp::Obligation o = ob(rq, kind, key);
    auto& conn = *rq.g.conn;
    const auto f = tp::facts(conn);
    const tp::Paper p{*rq.g.company,
                      o,
                      f,
                      slip ? picked_bank(rq) : std::nullopt,
                      today_of(rq),
                      pdf::date_style(db::get_setting(conn, setting_keys::DATE_FORMAT))};
    return pdf_response(slip ? tp::slip_pdf(p) : tp::check_pdf(p),
                        tp::paper_name(slip ? "payment_slip" : "check_instructions", kind, key));
}

web::Response slip_pdf(web::Request& rq) {
    return paper(rq, true);
}

web::Response check_pdf(web::Request& rq) {
    return paper(rq, false);
}

} // namespace

void register_paper_routes(web::Blueprint& bp) {
    bp.route("/pay/<kind>/<key>/slip.pdf", {"GET"}, "slip_pdf", slip_pdf);
    bp.route("/pay/<kind>/<key>/check.pdf", {"GET"}, "check_pdf", check_pdf);
}

} // namespace tw::views::taxpay
