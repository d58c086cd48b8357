// The certified payroll job page: one job's own fields, its labor classifications with their
// rates, and its certified weeks with the hours typed in each. Every post goes back to the page
// with its sentence flashed.
#include <nlohmann/json.hpp>

#include "core/errors.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/certified/hours.hpp"
#include "views/certified/certified.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"

namespace tw::views::certified_views {

namespace {

using json = nlohmann::ordered_json;

// A refused classification form, kept for the job page's next showing.
constexpr const char* KEPT_CLASS = "cp_class";

// The job's certified weeks, newest first, each with the hours typed in its seven days and, once
// numbered, the link to its form.
json weeks_of(web::Request& rq, std::int64_t pid) {
    // Each link is built only when the router has its endpoint; otherwise the row carries an empty
    // string and the week is still listed.
    const bool week_page = rq.app.router.has_endpoint("certpay.week");
    const bool form_link = rq.app.router.has_endpoint("certpay.wh347");
    json out = json::array();
    // The inner sum adds straight time and overtime over seven days, both ends included: a week
    // ending on the 14th takes the 8th through the 14th. A week without hours gives 0 rather than
    // null, and so stays in the list with a zero total.
    for (const auto& r : rq.g.conn->query(
             "SELECT w.week_end, w.payroll_no, COALESCE(w.final, 0) AS final, "
             "COALESCE((SELECT SUM(COALESCE(h.st, 0) + COALESCE(h.ot, 0)) FROM cp_hours h "
             "WHERE h.project_id = w.project_id AND h.work_date BETWEEN date(w.week_end, "
             "'-6 days') AND w.week_end), 0) AS hrs "
             "FROM cp_weeks w WHERE w.project_id = ? ORDER BY w.week_end DESC",
             {pid})) {
        const std::string week_end = db::column_text(r, "week_end");
        json row = {{"week_end", week_end},
                    {"payroll_no", db::column_text(r, "payroll_no")},
                    {"final", db::number_or_zero(r, "final") != 0},
                    {"hrs", hrs(json(db::number_or_zero(r, "hrs")))}};
        // The week is addressed by the job and its end date, the same pair that picks its hours in
        // the query above.
        row["url"] = week_page ? rq.url_for("certpay.week", {{"pid", pid}, {"end", week_end}})
                               : std::string();
        // A numbered week's form is printed again from here, as it was numbered.
        row["form_url"] = form_link && db::number_or_zero(r, "payroll_no") != 0
                              ? rq.url_for("certpay.wh347", {{"pid", pid}, {"end", week_end}})
                              : std::string();
        out.push_back(row);
    }
    return out;
}

// Shows stored values, except in the one classification form whose last post was refused.
web::Response job_page(web::Request& rq, const certpay::Project& p) {
    db::Connection& conn = *rq.g.conn;
    // The end of the company's week that holds today, used for the link to the current week
    // whether or not that week is in the list yet.
    const std::string this_end = dates::iso(certpay::week_end_for(*rq.g.company, today_of(rq)));
    // A refused classification comes back as typed, its sentence beside its box.
    const auto kept = typed_form::take(rq, KEPT_CLASS);
    // Lays the kept text over a row only when the posted `cls_id` equals that row's id. A refused
    // edit of classification 12 changes row "12" alone; a refused new one was posted with a blank
    // id and matches the "" passed for the new form.
    auto shown = [&](const std::string& id, json row) {
        if (!kept || kept->typed("cls_id").value_or("") != id)
            return row;
        json said = json::object();
        for (const char* box : {"cls_name", "cls_base", "cls_fringe"}) {
            // Only the three box values are replaced. `name` stays as stored, so the row keeps its
            // saved name even if the name box was emptied. A box missing from the kept form shows
            // blank.
            row[box] = kept->typed(box).value_or("");
            if (const std::string s = kept->beside(box); !s.empty())
                said[box] = s;
        }
        // Set even when no box has a sentence, so `said` is an object on the row that was refused
        // and absent from the others.
        row["said"] = said;
        return row;
    };
    json classes = json::array();
    for (const auto& c : certpay::classes(conn, p.id)) {
        const std::string id = std::to_string(c.id);
        classes.push_back(shown(id, {{"id", id},
                                     {"name", c.name},
                                     {"cls_name", c.name},
                                     {"cls_base", hourly_text(c.base_rate)},
                                     {"cls_fringe", hourly_text(c.fringe_rate)},
                                     {"active", c.active}}));
    }
    // The blank id stands for a classification not stored yet, just as the post handler treats a
    // blank `cls_id`.
    const json new_class = shown("", {{"cls_name", ""}, {"cls_base", ""}, {"cls_fringe", ""}});
    json job = json::object();
    // Goes through the same field list as the form that adds a job, so a field added to
    // `PROJECT_FIELDS` reaches both pages.
    for (const auto f : certpay::PROJECT_FIELDS)
        job[std::string(f)] = p.field(f);
    const bool week_page = rq.app.router.has_endpoint("certpay.week");
    const json weeks = weeks_of(rq, p.id);
    return rq.render("certpay_project.html",
                     {{"title", p.name},
                      {"company_name", rq.g.company->text("name")},
                      {"action", rq.url_for("certpay.project", {{"pid", p.id}})},
                      {"back", rq.url_for("certpay.index")},
                      {"p", job},
                      {"sub", p.role == "sub"},
                      {"active", p.active},
                      {"classes", classes},
                      {"has_classes", !classes.empty()},
                      {"new_class", new_class},
                      {"weeks", weeks},
                      {"has_weeks", !weeks.empty()},
                      {"this_end", this_end},
                      {"this_week_url",
                       week_page ? rq.url_for("certpay.week", {{"pid", p.id}, {"end", this_end}})
                                 : std::string()}});
}

// Handles the job page's two kinds of post: `action` "class" saves a classification, anything else
// saves the job's own fields. Both the gate and the job lookup run before the method is looked at,
// so a post to another company's job ends in 404 before its form is read.
web::Response project(web::Request& rq) {
    if (auto away = feature_gate(rq))
        return *away;
    const certpay::Project p = job_of(rq, rq.arg_int("pid"));
    if (rq.method != "POST")
        return job_page(rq, p);

    db::Connection& conn = *rq.g.conn;
    const auto& posted = rq.form();
    try {
        if (posted.get_or("action") == "class") {
            const std::string typed_id = posted.get_or("cls_id");
            // Stays empty for a new classification. It decides both whether the form must be
            // claimed and whether `save_class` adds a row or changes one.
            std::optional<std::int64_t> cid;
            if (!typed_id.empty() &&
                typed_id.find_first_not_of("0123456789") == std::string::npos) {
                // A classification of another job is never changed from this one.
                for (const auto& c : certpay::classes(conn, p.id))
                    if (std::to_string(c.id) == typed_id)
                        cid = c.id;
                if (!cid)
                    throw UserError("That classification is not one of this job's. Open the "
                                    "job again and pick the classification.");
            }
            // A new classification and the form's claim are one write: the form posted again
            // adds no second one.
            db::Transaction tx(conn);
            // An edit skips the claim, since `cid` already names the row to write. For a repeated
            // new form the return leaves the transaction uncommitted, and the message is
            // informational because the first post already did the work.
            if (!cid && !form_once::claim(rq, "cp_class")) {
                rq.flash(form_once::again("classification"), "info");
                return web::redirect(rq.url_for("certpay.project", {{"pid", p.id}}));
            }
            // The rates go in as typed text and are not read here. A refusal thrown from this call
            // skips `commit`, so the claim made just above is not committed without its
            // classification.
            certpay::save_class(conn, p.id, posted.get_or("cls_name"), posted.get_or("cls_base"),
                                posted.get_or("cls_fringe"), cid);
            tx.commit();
            rq.flash("Classification saved.", "success");
        } else {
            certpay::Form form;
            // The first value of a repeated field wins, because `emplace` does not replace an
            // existing key.
            for (const auto& [k, v] : posted.items())
                form.emplace(k, v);
            // Passing `p.id` makes this a change to the job already checked by `job_of`, not a new
            // one. No claim is needed, as posting the same fields again adds no second job.
            certpay::save_project(conn, rq.g.company->integer("id"), form, p.id);
            rq.flash("Job saved.", "success");
        }
    } catch (const certpay::CertError& e) {
        // This handler stands ahead of the `UserError` one because handlers are tried in order and
        // only this one can name the refused box.
        rq.flash(e.what(), "error");
        // The typed text is kept only for a classification with a box to point at. Other refusals
        // are just flashed, and the page then shows the stored values. `cls_id` is kept as well,
        // since `job_page` uses it to find the form the text belongs to.
        if (!e.box().empty() && posted.get_or("action") == "class")
            typed_form::keep(rq, KEPT_CLASS,
                             {{"cls_id", posted.get_or("cls_id")},
                              {"cls_name", posted.get_or("cls_name")},
                              {"cls_base", posted.get_or("cls_base")},
                              {"cls_fringe", posted.get_or("cls_fringe")}},
                             {e.what()}, {{e.box(), e.what()}});
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    // Saved and refused posts both end here, so reloading the page repeats a GET and not the save.
    // Because the page is drawn by a later request, refused text has to be kept outside this one
    // to be shown again.
    return web::redirect(rq.url_for("certpay.project", {{"pid", p.id}}));
}

} // namespace

// The route accepts a whole number for `pid`, which `project` reads back with `arg_int`; whether
// such a job exists for the company is left to `job_of`.
void job_routes(web::Blueprint& bp) {
    bp.route("/<int:pid>", {"GET", "POST"}, "project", project);
}

} // namespace tw::views::certified_views
