#include "views/acctsend/acctsend.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "output/acctsend/documents.hpp"
#include "output/acctsend/send.hpp"
#include "output/acctsend/settings.hpp"
#include "output/acctsend/slot.hpp"
#include "output/acctsend/started.hpp"
#include "output/lockfile/locks.hpp"
#include "security/users.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"
#include "views/shared/acctsend_messages.hpp"
#include "views/shared/pages.hpp"
#include "web/security.hpp"

namespace tw::views::acctsend_views {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* NOT_OURS = "That isn't a Tallyworth document.";
constexpr const char* NOT_MADE = "The document could not be made, so nothing was sent.";

acctsend::LinkArgs link_args(const std::map<std::string, std::string>& values) {
    return acctsend::LinkArgs(values.begin(), values.end());
}

// The query's fields, the first value of a repeated one, as a page reading one value sees them.
acctsend::LinkArgs link_args(const web::MultiDict& args) {
    acctsend::LinkArgs out;
    for (const auto& [k, v] : args.items())
        out.emplace(k, v);
    return out;
}

// Nothing can be sent yet: says what to set up first, with the way to the settings.
bool not_ready(web::Request& rq) {
    const auto missing = acctsend::problems(&*rq.g.company);
    if (missing.empty())
        return false;
    settings_link_message(
        rq, fmt::format("Nothing was sent: first set up {} in", fmt::join(missing, ", ")));
    return true;
}

// Turns the reminder before a zip off for the current company, once: the write re-checks the
// setting, so two posts at once write one history row.
void reminder_off(web::Request& rq) {
    auto& conn = *rq.g.conn;
    const std::int64_t id = rq.g.company->integer("id");
    db::Transaction tx(conn);
    const int changed = tx.execute("UPDATE companies SET acct_zip_remind=0 WHERE id=? AND "
                                   "acct_zip_remind IS NOT NULL AND acct_zip_remind NOT IN (0, '')",
                                   {id});
    if (changed == 1)
        audit::log(conn, "company",
                   {.company_id = id,
                    .entity = "company",
                    .entity_id = id,
                    .field = "acct_zip_remind",
                    .old_value = std::int64_t(1),
                    .new_value = std::int64_t(0),
                    .note = "Zip reminder turned off"});
    tx.commit();
    if (auto fresh = db::get_company(conn, id))
        rq.g.company = *fresh;
}

std::string stem_of(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A send of the company that may have gone already is never made again unasked: it is told,
// with the way to the page where the user says they asked the accountant.
bool left_begun(web::Request& rq) {
    const auto left = acctsend::left_send(*rq.g.conn, rq.g.company->integer("id"));
    if (!left)
        return false;
    const std::string href = rq.app.router.has_endpoint("acct.index") ? rq.url_for("acct.index")
                                                                      : std::string("/accountant/");
    rq.flash_link(acctsend::left_send_sentence(*left), href + "#acct-left-send",
                  "Reports > For your accountant", "error");
    return true;
}

web::Response send(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    const std::string back = back_path(rq);
    if (not_ready(rq))
        return web::redirect(back);
    // One send of the company at a time in this program: a second would find the first's mark
    // and take it for one left begun.
    const auto slot = acctsend::ExportSlot::take(rq.app.db_path(), rq.g.company->integer("id"),
                                                 acctsend::ExportSlot::Kind::send);
    if (!slot) {
        rq.flash(acctsend::SEND_RUNNING, "error");
        return web::redirect(back);
    }
    if (left_begun(rq))
        return web::redirect(back);
    const auto& form = rq.form();
    if (!form.get_or("acct_zip_dontshow").empty())
        reminder_off(rq);
    try {
        const Resolved doc = resolve(rq, form.get("doc_url"));
        const std::string how = form.get_or("as");
        const bool as_zip = acctsend::check_choice(doc.kind, how);
        const Produced made = produce(rq, doc);
        if (!as_zip && lockfile::only_zipped(made.name, made.bytes))
            acctsend::check_choice(acctsend::KIND_ZIP_ONLY, how);
        const auto res = acctsend::send(*rq.g.conn, *rq.g.company, {{made.name, made.bytes}},
                                        doc.what, as_zip, nullptr, stem_of(made.name));
        flash_result(rq, res, doc.what);
    } catch (const acctsend::SendError& e) {
        rq.flash(e.what(), "error");
    }
    return web::redirect(back);
}

web::Response confirm(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    const std::string back = back_path(rq);
    if (not_ready(rq) || left_begun(rq))
        return web::redirect(back);
    const auto doc_url = rq.form().get("doc_url");
    Resolved doc;
    try {
        doc = resolve(rq, doc_url);
    } catch (const acctsend::SendError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(back);
    }
    const bool zip_only = doc.kind == acctsend::KIND_ZIP_ONLY;
    const std::string text =
        zip_only ? std::string(lockfile::ZIP_ONLY_TEXT) : acctsend::choice_text(doc.kind);
    return rq.render("acct_send_confirm.html", {{"what", doc.what},
                                                {"kind", doc.kind},
                                                {"zip_only", zip_only},
                                                {"text", text},
                                                {"back", back},
                                                {"doc_url", doc_url.value_or("")},
                                                {"form_word", acctsend::form_word(doc.kind)},
                                                {"send_href", rq.url_for("acctsend.send")}});
}

web::Response zip_reminder_off(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    reminder_off(rq);
    return web::json_response({{"ok", true}});
}

} // namespace

std::optional<std::string> disposition_name(std::string_view header) {
    constexpr std::string_view KEY = "filename=";
    for (auto at = header.find(KEY); at != std::string_view::npos; at = header.find(KEY, at + 1)) {
        std::size_t from = at + KEY.size();
        if (from < header.size() && header[from] == '"')
            ++from;
        std::size_t to = from;
        while (to < header.size() && header[to] != '"' && header[to] != ';')
            ++to;
        if (to > from)
            return text::strip_spaces(header.substr(from, to - from));
    }
    return std::nullopt;
}

bool may_open(const web::Request& rq, const std::string& endpoint) {
    // The page runs without the guard: the send must never reach one the guard would have kept
    // this person, or this computer, from.
    if (!users::allowed(rq.session.sign_in().role, endpoint))
        return false;
    return !(security::is_remote(&rq) &&
             (security::LOCAL_ONLY.count(endpoint) || endpoint.starts_with("auth.setup")));
}

std::string back_path(web::Request& rq) {
    std::string back = rq.form().get_or("back");
    while (!back.empty() && back.back() == '?')
        back.pop_back();
    if (auto safe = security::safe_next(back))
        return *safe;
    return rq.app.router.has_endpoint("main.dashboard") ? rq.url_for("main.dashboard") : "/";
}

Resolved resolve(web::Request& rq, const std::optional<std::string>& doc_url) {
    std::string link = doc_url.value_or("");
    // The fragment takes no part; the query is the page's own.
    if (const auto hash = link.find('#'); hash != std::string::npos)
        link.resize(hash);
    // Only a path of this server: a scheme or a host (also one naming this very server, or a
    // link starting "//") is refused. A path starts with "/", which no scheme does.
    if (!link.starts_with('/') || link.starts_with("//"))
        throw acctsend::SendError(NOT_OURS);
    std::string path = link, query;
    if (const auto q = link.find('?'); q != std::string::npos) {
        path = link.substr(0, q);
        query = link.substr(q + 1);
    }
    auto matched = web::match_get(rq.app, path, query);
    if (!matched)
        throw acctsend::SendError(NOT_OURS);
    if (!acctsend::allowed(matched->endpoint) || !may_open(rq, matched->endpoint))
        throw acctsend::SendError(acctsend::NOT_ALLOWED);
    Resolved out;
    const auto args = link_args(matched->args);
    out.what = acctsend::check_and_describe(*rq.g.conn, *rq.g.company, matched->endpoint,
                                            link_args(matched->view_args), args);
    out.kind = acctsend::natural_kind(matched->endpoint, args);
    out.link = std::move(*matched);
    return out;
}

Produced produce(web::Request& rq, const Resolved& doc) {
    web::Response res;
    try {
        res = web::answer_inside(rq, doc.link);
    } catch (const web::HttpError&) {
        throw acctsend::SendError(NOT_MADE);
    }
    const auto name = disposition_name(res.header("Content-Disposition").value_or(""));
    if (res.status != 200 || !name || name->empty() || res.mimetype() == "text/html")
        throw acctsend::SendError(NOT_MADE);
    return {*name, std::move(res.body)};
}

void register_routes(web::Blueprint& bp) {
    bp.route("/", {"POST"}, "send", send);
    bp.route("/confirm", {"POST"}, "confirm", confirm);
    bp.route("/zip-reminder-off", {"POST"}, "zip_reminder_off", zip_reminder_off);
}

} // namespace tw::views::acctsend_views
