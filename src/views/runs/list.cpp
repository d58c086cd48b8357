/*
 * Draws the paged payroll list and saves the review ticks of a draft. list_runs picks one page of
 * payrolls first and then finds each one's totals by its state: zero without lines, one shared
 * query for drafts, and the kept sums for the others. review_ticks answers JSON instead of a page
 * and writes only under the lock that also covers its check that the payroll is still a draft.
 * imported_block stands apart, for the per-payroll handlers to call before they do their own work.
 */
#include "views/runs/list.hpp"

#include <fmt/format.h>

#include <map>
#include <string>

#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/prior/imported.hpp"
#include "engine/run/review.hpp"
#include "output/figures/totals.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "views/runs/boxes.hpp"
#include "views/runs/runs.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::runs {

namespace {

using json = nlohmann::ordered_json;

// The list's query spells out the same number in its LIMIT. The offset and the next-page test use
// this constant, so the two must change together.
constexpr std::size_t PER_PAGE = 50;

const std::map<std::string, std::string>& type_words() {
    static const std::map<std::string, std::string> words = {
        {"regular", "Regular"}, {"bonus", "Bonus / off-cycle"}, {"imported", "Old program"}};
    return words;
}

web::Response list_runs(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    auto& conn = *rq.g.conn;
    // Pages count from 1: page 3 skips the first 100 payrolls.
    const std::int64_t page = engine::page_arg(rq.args.get("page"));
    // The page's payrolls are chosen first, each with its lines' first and last id (two seeks in
    // the lines' index). A finished or voided payroll's sums are kept while its lines stand, so
    // the page doesn't add up the year's lines again on each view; the drafts are summed here.
    const std::int64_t company_id = rq.g.company->integer("id");
    // Drafts come first whatever their dates, then the latest pay date; the id settles equal
    // dates, so the order is the same from one page to the next.
    const auto rows = conn.query(
        fmt::format("SELECT r.*, {} FROM payroll_runs r WHERE r.company_id=? "
                    "ORDER BY r.status='draft' DESC, r.pay_date DESC, r.id DESC LIMIT 50 OFFSET ?",
                    reports::LINE_ENDS_SQL),
        {company_id, (page - 1) * std::int64_t(PER_PAGE)});
    struct Sums {
        std::int64_t n = 0;
        double gross = 0, net = 0;
    };
    std::map<std::int64_t, Sums> drafts;
    // Because drafts sort first, a first row that isn't a draft means the page has none and the
    // query is spared. It adds up all the company's drafts at once, including any that fall on
    // another page.
    if (!rows.empty() && rows.front().text("status") == "draft")
        for (const auto& d : conn.query(
                 "SELECT pl.run_id AS run_id, COUNT(pl.id) AS n, COALESCE(SUM(pl.gross),0) AS "
                 "gross, COALESCE(SUM(pl.net),0) AS net FROM payroll_runs r JOIN pay_lines pl ON "
                 "pl.run_id=r.id WHERE r.company_id=? AND r.status='draft' GROUP BY pl.run_id",
                 {company_id}))
            drafts[d.integer("run_id")] = {d.integer("n"), db::number_or_zero(d, "gross"),
                                           db::number_or_zero(d, "net")};
    // Without a first line the payroll has no lines, and its zeros need no lookup. A draft missing
    // from the map is zero as well, since the join gives no row for a payroll without lines.
    const auto sums_of = [&](const db::Row& r) -> Sums {
        if (r.is_null("first_line"))
            return {};
        if (r.text("status") == "draft") {
            const auto it = drafts.find(r.integer("id"));
            return it == drafts.end() ? Sums{} : it->second;
        }
        // The first and last line ids come with the row and go into the lookup together with the
        // payroll's number.
        const auto kept = reports::finished_run_sums(conn, r.integer("id"), r.integer("first_line"),
                                                     r.integer("last_line"), {"gross", "net"});
        // A column missing from the kept sums counts as zero.
        const auto at = [&](const char* f) {
            const auto it = kept->sums.find(f);
            return it == kept->sums.end() ? 0.0 : it->second;
        };
        return {kept->lines, at("gross"), at("net")};
    };

    // One cache for the whole page, handed to the label lookup of each row.
    paygroups::LabelCache cache;
    bool show_groups = false;
    json runs_view = json::array();
    for (const auto& r : rows) {
        const std::string label = paygroups::run_label(conn, *rq.g.company, r, cache);
        // One labelled payroll is enough to turn the group column on for the page.
        show_groups = show_groups || !label.empty();
        // An empty type is an ordinary payroll. A type that type_words doesn't know is shown
        // further down by its own stored word.
        const std::string type = r.text("run_type").empty() ? "regular" : r.text("run_type");
        const Sums sums = sums_of(r);
        auto word = type_words().find(type);
        runs_view.push_back({
            {"id", r.integer("id")},
            {"href", rq.url_for("runs.edit_run", {{"run_id", r.integer("id")}})},
            {"period_start", r.text("period_start")},
            {"period_end", r.text("period_end")},
            {"pay_date", r.text("pay_date")},
            {"status", r.text("status")},
            {"status_word", run_status(r.text("status"))},
            {"type_word", word == type_words().end() ? type : word->second},
            {"n", sums.n},
            {"gross", money::dollars(sums.gross)},
            {"net", money::dollars(sums.net)},
            {"group_label", label},
            {"note", r.text("note")},
        });
    }
    json view = {
        {"runs", runs_view},
        {"page", page},
        {"show_groups", show_groups},
        {"empty", rows.empty()},
        {"new_href", rq.app.router.has_endpoint("runs.new_run") ? rq.url_for("runs.new_run") : ""},
        // The register of every check the payrolls wrote, and the prenote files, is found here.
        {"checks_href",
         rq.app.router.has_endpoint("runs.checks") ? rq.url_for("runs.checks") : ""}};
    // The neighbouring pages' addresses are added only when they apply, so the template must
    // expect either one to be absent.
    if (page > 1)
        view["prev_href"] = rq.url_for("runs.list_runs", {{"page", page - 1}});
    // Only a full page can have a next one.
    if (rows.size() == PER_PAGE)
        view["next_href"] = rq.url_for("runs.list_runs", {{"page", page + 1}});
    return rq.render("runs.html", view);
}

// Answers {"ok", "open"} for a page that saves without reloading: 409 with a null "open" when the
// payroll is no longer a draft, otherwise the number still open after the save.
web::Response review_ticks(web::Request& rq) {
    auto loaded = load_run(rq, rq.arg_int("run_id"));
    if (!loaded)
        throw web::HttpError(404);
    auto& conn = *rq.g.conn;
    const std::int64_t run_id = loaded->run.integer("id");
    {
        // Saved only while the payroll is still a draft, read under the write lock.
        db::Transaction tx(conn);
        // The status is read again because the payroll loaded above may have been finalized since.
        // Returning from here leaves the transaction uncommitted.
        auto now = conn.query_one("SELECT status FROM payroll_runs WHERE id=?", {run_id});
        if (!now || now->text("status") != "draft")
            return web::json_response({{"ok", false}, {"open", nullptr}}, 409);
        const auto& form = rq.form();
        // The employees come from the payroll's own inputs, not from the form, so a posted field
        // about someone who isn't in this payroll is never asked for.
        for (const auto& r :
             conn.query("SELECT employee_id FROM run_inputs WHERE run_id=?", {run_id}))
            save_review(conn, form, run_id, r.integer("employee_id"));
        tx.commit();
    }
    // Read after the commit, so the state includes the ticks just saved.
    const auto state = engine::review_state(conn, run_id);
    return web::json_response({{"ok", true}, {"open", state.open}});
}

} // namespace

std::optional<web::Response> imported_block(web::Request& rq, const db::Row& run) {
    if (!imported::is_imported(run))
        return std::nullopt;
    rq.flash(engine::IMPORTED_NO, "error");
    return web::redirect(rq.url_for("runs.edit_run", {{"run_id", run.integer("id")}}));
}

void register_list_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "list_runs", list_runs);
    bp.route("/<int:run_id>/review-ticks", {"POST"}, "review_ticks", review_ticks);
}

} // namespace tw::views::runs
