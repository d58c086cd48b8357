#include "views/taxpay/returns.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "core/errors.hpp"
#include "output/made_forms_watch.hpp"
#include "output/reports/filings.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/report_page.hpp"
#include "views/shared/typed_form.hpp"
#include "web/security.hpp"

namespace tw::views::taxpay_returns {

namespace {

// A refused Mark filed form, kept for the page's next showing, where its row draws it as typed.
constexpr char REFUSED_MARK[] = "returns_mark_filed";

const std::map<std::string, std::string> STATUS_WORDS = {
    {"filed", "Filed"},
    {"overdue", "Overdue"},
    {"due_soon", "Due soon"},
    {"upcoming", "Upcoming"},
};

// The worksheet report of a return, where the reports pages are.
std::string worksheet_href(web::Request& rq, const filings::Item& it) {
    if (!it.link || !rq.app.router.has_endpoint("reports.view"))
        return "";
    return rq.url_for("reports.view", worksheet_args(*it.link));
}

// One return as the page shows it: only these fields. A return filed that reads otherwise now
// says what differs from the one kept as filed and what it needs. The return whose Mark filed
// form was refused draws it as typed, the sentence beside the date box.
json row_view(web::Request& rq, const filings::Item& it, std::size_t n,
              const std::map<std::pair<std::string, std::string>, madeforms::Difference>& found,
              const std::optional<typed_form::Kept>& kept) {
    const bool refused =
        kept && kept->typed("form") == it.form && kept->typed("period_key") == it.period_key;
    auto typed = [&](const char* field, const std::string& otherwise) {
        return refused ? kept->typed(field).value_or("") : otherwise;
    };
    json differs = false;
    if (it.status == "filed")
        if (const auto d = found.find({it.form, it.period_key}); d != found.end())
            differs = {{"lines", d->second.lines}, {"fix", d->second.fix}};
    return {{"n", n},
            {"differs", differs},
            {"form", it.form},
            {"period_key", it.period_key},
            {"label", it.label},
            {"agency", it.agency},
            {"period_label", it.period_label},
            {"due_date", it.due_date},
            {"status", it.status},
            {"status_words", STATUS_WORDS.at(it.status)},
            {"filed", it.status == "filed"},
            {"overdue", it.status == "overdue"},
            {"filed_date", it.filed_date},
            {"confirmation", it.confirmation},
            {"typed",
             {{"date", typed("filed_date", "")},
              {"confirmation", typed("confirmation", it.confirmation)},
              {"note", typed("note", "")}}},
            {"date_said", refused ? kept->beside("filed_date") : ""},
            {"worksheet_href", worksheet_href(rq, it)}};
}

// The returns of the employer as filed: a return just marked is kept as it reads now, one whose
// mark was taken back no longer.
void keep_filed(web::Request& rq) {
    madeforms::keep_now(*rq.g.conn, rq.g.company->integer("id"), today_of(rq));
}

// The place of a return's row on the page, for a known return of a period key of letters,
// digits and dashes; none for anything else, which names no row.
std::string row_anchor(const std::string& form, const std::string& period_key) {
    const bool plain = std::all_of(period_key.begin(), period_key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
    return filings::form_of(form) && plain ? "#return-" + form + "-" + period_key : "";
}

web::Response back(web::Request& rq, const std::string& anchor = "") {
    if (const auto target = security::safe_next(rq.form().get_or("next")))
        return web::redirect(*target + anchor);
    return web::redirect(rq.url_for("taxpay.returns_page") + anchor);
}

web::Response returns_page(web::Request& rq) {
    if (auto r = require_company(rq))
        return *r;
    const auto items =
        filings::returns(*rq.g.conn, *rq.g.company, today_of(rq), LOOK_AHEAD_DAYS, LOOK_BACK_DAYS);
    const auto found = madeforms::differences(*rq.g.conn, *rq.g.company, today_of(rq));
    const auto kept = typed_form::take(rq, REFUSED_MARK);
    json rows = json::array();
    std::size_t open = 0;
    bool drawn = false;
    for (const auto& it : items) {
        rows.push_back(row_view(rq, it, rows.size() + 1, found, kept));
        open += it.status == "filed" ? 0 : 1;
        drawn = drawn || !rows.back()["date_said"].get<std::string>().empty();
    }
    // A refused return the page no longer lists says why at the top instead.
    if (kept && !drawn)
        for (const auto& said : kept->refused)
            rq.flash(said, "error");
    return rq.render("taxpay_returns.html", {{"rows", rows},
                                             {"has_rows", !rows.empty()},
                                             {"open_count", open},
                                             {"today", dates::iso(today_of(rq))},
                                             {"urls",
                                              {{"mark", rq.url_for("taxpay.mark_filed")},
                                               {"unmark", rq.url_for("taxpay.unmark_filed")},
                                               {"self", rq.url_for("taxpay.returns_page")}}}});
}

web::Response mark_filed(web::Request& rq) {
    if (auto r = require_company(rq))
        return *r;
    const auto& f = rq.form();
    const std::string form = f.get_or("form");
    const std::string period_key = f.get_or("period_key");
    std::string filed_date = f.get_or("filed_date");
    if (filed_date.empty())
        filed_date = dates::iso(today_of(rq));
    else if (filings::form_of(form) && !dates::read_typed(filed_date)) {
        // Said beside the box, which the return's row draws again holding what was typed.
        const std::string said = dates::typed_refusal("Date filed", filed_date);
        typed_form::keep(rq, REFUSED_MARK, f.items(), {said}, {{"filed_date", said}});
        rq.flash(typed_form::refused_boxes_sentence(1), "error");
        return back(rq, row_anchor(form, period_key));
    }
    try {
        const std::int64_t cid = rq.g.company->integer("id");
        filings::mark_filed(*rq.g.conn, cid, form, period_key, filed_date, f.get_or("confirmation"),
                            f.get_or("note"));
        keep_filed(rq);
        rq.flash(fmt::format("Marked as filed: {}, {}.", filings::form_of(form)->label, period_key),
                 "success");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return back(rq);
}

web::Response unmark_filed(web::Request& rq) {
    if (auto r = require_company(rq))
        return *r;
    const auto& f = rq.form();
    filings::unmark(*rq.g.conn, rq.g.company->integer("id"), f.get_or("form"),
                    f.get_or("period_key"));
    keep_filed(rq);
    rq.flash("The return is listed as not filed again.", "success");
    return back(rq);
}

} // namespace

void register_routes(web::Blueprint& bp) {
    bp.route("/returns", {"GET"}, "returns_page", returns_page);
    bp.route("/returns/filed", {"POST"}, "mark_filed", mark_filed);
    bp.route("/returns/unfiled", {"POST"}, "unmark_filed", unmark_filed);
}

} // namespace tw::views::taxpay_returns
