/*
 * Draws the check register and carries out the actions on single checks. The GET handlers gather
 * what is shown: checks, bank files, accounts waiting on a prenote, handwritten checks still to
 * record, and the alignment page. The POST handlers pass the change to the engine, write a payroll
 * history row once it went through, flash a sentence and answer with a redirect. A refused
 * handwritten check goes back to the register by two roads: short values in the address, and for a
 * refusal about one box the whole form kept under KEPT_CHECK, which the register reads when it
 * next draws.
 */
#include "views/runs/checks.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/run/checks.hpp"
#include "output/ach/bank_files.hpp"
#include "output/checks/checks_pdf.hpp"
#include "output/payroll/funding.hpp"
#include "store/form_token.hpp"
#include "store/row_numbers.hpp"
#include "views/runs/bank.hpp"
#include "views/runs/list.hpp"
#include "views/runs/runs.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::runs {

namespace {

// A refused check written by hand, kept for the register's next showing: the amount as typed
// and the sentence beside the box it is about.
constexpr const char* KEPT_CHECK = "handwritten_check";

using json = nlohmann::ordered_json;

// Also the value the register's form posts in `back`: record_handwritten compares the two to tell
// whether to return there or to the payroll page. It must stay in step with the endpoint name
// given in register_checks_routes.
const std::string REGISTER = "runs.checks";

// One change-history row about the payroll a check belongs to, after the change was committed.
void history(web::Request& rq, std::int64_t run_id, const std::string& note) {
    // Both pointers are followed without a test, so a caller must have a connection and a company
    // in hand before it gets here, as check_action makes sure of at its top.
    payroll_history(*rq.g.conn, rq.g.company->integer("id"), run_id, note);
}

// Where an action on a check returns: the page the click came from when that page is this
// program's own, else the register. A Referer of another site is never followed.
std::string back_target(web::Request& rq) {
    // The root is compared without regard to case, but the path is cut from the Referer as it
    // came. The cut starts one character before the root's end, counting on the root closing with
    // a slash: with a root of 17 characters it starts at index 16, so the slash leads the path
    // given to safe_next. The length test comes first because a shorter Referer, an empty one
    // included, can't hold the root.
    const std::string ref = rq.header("Referer");
    const std::string root = rq.host_url();
    if (ref.size() >= root.size() && text::lower(ref.substr(0, root.size())) == text::lower(root))
        if (auto safe = security::safe_next(ref.substr(root.size() - 1)))
            return *safe;
    // Reached when there is no Referer, when it belongs elsewhere, or when safe_next turns its
    // path down.
    return rq.url_for(REGISTER);
}

// The amount goes out in two forms from the same stored number, one for reading and one for the
// box's hint. A missing check_amount counts as zero in both.
json pending_view(const engine::PendingLine& p) {
    const db::Row& r = p.row;
    json one = {
        {"line_id", r.integer("id")},
        {"run_id", r.integer("run_id")},
        {"employee_id", r.integer("employee_id")},
        {"name", r.text("first_name") + " " + r.text("last_name")},
        {"pay_date", r.text("pay_date")},
        {"period_start", r.text("period_start")},
        {"period_end", r.text("period_end")},
        {"check_amount", money::dollars(db::number_or_zero(r, "check_amount"))},
        // the "Amount written" box's hint, as the box reads what is typed in it
        {"check_amount_typed", money::grouped(db::number_or_zero(r, "check_amount"))},
        {"voided_number", nullptr},
    };
    // Only a line that carries a voided check has its number filled in. The others keep the null
    // set above, so the key is there for every line.
    if (p.voided_check)
        one["voided_number"] = p.voided_check->integer("check_number");
    return one;
}

// The check paper Company Setup names, or "" when the settings can't be read (an offset that
// isn't a number is said when something is printed).
std::string paper_of(const db::Row& company) {
    // Catching here lets the register open while the stock settings are wrong. The alignment
    // handler makes the same stock_of call and does show the sentence.
    try {
        return checks::paper_sentence(checks::stock_of(company));
    } catch (const UserError&) {
        return "";
    }
}

// Once require_company gives no answer of its own, the connection and company are used without
// further tests. The flags and addresses are worked out here rather than in the template, and a
// key left out, such as a file's href, means that the action isn't offered.
web::Response checks(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");

    json checks_view = json::array();
    // The LEFT JOIN keeps checks that are not a reprint, with reprint_of_num null; an inner join
    // would drop them. The list stops at the 200 highest numbers, so an older check can exist
    // without being shown.
    for (const auto& r : conn.query("SELECT c.*, o.check_number AS reprint_of_num FROM checks c "
                                    "LEFT JOIN checks o ON o.id=c.reprint_of WHERE "
                                    "c.company_id=? ORDER BY c.check_number DESC LIMIT 200",
                                    {cid})) {
        // The whole row goes to the template, so a column added to checks reaches it too. The bank
        // files below are picked column by column instead.
        json one = web::row_to_json(r);
        const std::string status = r.text("status");
        one["amount_text"] = money::dollars(db::number_or_zero(r, "amount"));
        one["issued"] = status == "issued";
        // a flag, not the stored number: the template takes any number, 0 too, as set
        const bool by_hand = db::number_or_zero(r, "handwritten") != 0;
        one["handwritten"] = by_hand;
        // A check written by hand has no printed form to run again, so being issued is not enough.
        // An issued check with handwritten 1 gives issued true and reprintable false; a voided one
        // gives false for both.
        one["reprintable"] = status == "issued" && !by_hand;
        // Despite the key's name this is the complete address of the void action. Like the reprint
        // and replace addresses below, it is routed for POST alone, so the page has to submit a
        // form to it; a plain link would not reach check_action.
        one["action_base"] =
            rq.url_for("runs.check_action", {{"check_id", r.integer("id")}, {"action", "void"}});
        one["reprint_href"] =
            rq.url_for("runs.check_action", {{"check_id", r.integer("id")}, {"action", "reprint"}});
        one["replace_href"] =
            rq.url_for("runs.check_action", {{"check_id", r.integer("id")}, {"action", "replace"}});
        one["run_href"] = rq.url_for("runs.edit_run", {{"run_id", r.integer("run_id")}});
        checks_view.push_back(std::move(one));
    }

    // Asked once, before the loop. Without the download route no file gets an href.
    const bool can_download = rq.app.router.has_endpoint("runs.ach_download");
    json files = json::array();
    for (const auto& r :
         conn.query(std::string("SELECT id, kind, file_name, entry_count, total_credit, "
                                "created_at, status, ") +
                        services::SUPERSEDED_COLUMN +
                        " FROM ach_files WHERE company_id=? ORDER BY id DESC LIMIT 50",
                    {cid})) {
        // allow-listed: the sealed text and the tax marks stay out of the page
        json one = {{"id", r.integer("id")},
                    {"kind", r.text("kind")},
                    {"file_name", r.text("file_name")},
                    {"entry_count", r.integer("entry_count")}};
        // Superseded outranks the other two marks: a funding file that is superseded and has the
        // status replaced comes out with superseded true, replaced false and voided false.
        // Replaced and voided don't exclude each other.
        const bool superseded = db::number_or_zero(r, "superseded") != 0;
        const bool tax = services::is_tax_file(r.text("kind"));
        one["superseded"] = superseded;
        one["replaced"] = !superseded && r.text("status") == "replaced";
        // The order of the tests matters for cost as well: file_voided is asked only about funding
        // files that are not superseded, so the other rows skip the call.
        one["voided"] = !superseded && r.text("kind") == "funding" &&
                        funding::file_voided(conn, cid, r.integer("id"));
        one["tax"] = tax;
        one["created_at"] = views::local_time(r.text("created_at"));
        one["total_text"] = money::dollars(db::number_or_zero(r, "total_credit"));
        // Tax files stay listed without a link here, as do superseded, replaced and voided ones.
        // The flags are read back from the JSON just built, so they must be set before this point.
        if (can_download && !tax && !superseded && !one["replaced"].get<bool>() &&
            !one["voided"].get<bool>())
            one["href"] = rq.url_for("runs.ach_download", {{"file_id", r.integer("id")}});
        files.push_back(std::move(one));
    }

    json waiting = json::array();
    // Counts only the accounts still at pending, while `waiting` lists those already sent as well.
    // With two pending and one sent the list has three rows and the count is 2, and it is the
    // count that decides whether the prenote file is offered.
    std::int64_t pending = 0;
    for (const auto& r : conn.query(
             "SELECT b.employee_id, b.prenote_status, b.prenote_sent_date, e.first_name, "
             "e.last_name FROM bank_accounts b JOIN employees e ON e.id=b.employee_id WHERE "
             "e.company_id=? AND b.active=1 AND b.prenote_status IN ('pending','sent') ORDER BY "
             "e.last_name, e.first_name",
             {cid})) {
        if (r.text("prenote_status") == "pending")
            ++pending;
        waiting.push_back(web::row_to_json(r));
    }

    // Reopens the form a refusal sent back, with what was typed; only a duplicate number asks
    // for the tick that records it anyway.
    const std::string dup = rq.args.get_or("dup");
    // Both parameters carry the line id that record_handwritten put in the address. When both are
    // present dup wins.
    const std::string again = dup.empty() ? rq.args.get_or("again") : dup;
    // Null when nothing was kept. The form holds its own line_id, so below only the line it was
    // typed for is filled from it.
    const auto kept = typed_form::take(rq, KEPT_CHECK);
    json hw = json::array();
    // A company paying by any other method gets an empty list, and has_hw then comes out false.
    if (company.text("check_method") == "handwritten")
        for (const auto& p : engine::handwritten_pending(conn, cid)) {
            json one = pending_view(p);
            one["form_href"] = rq.url_for("runs.record_handwritten", {{"run_id", one["run_id"]}});
            // Turned into text because the ids it is compared with, from the address and the kept
            // form, are text.
            const std::string line = std::to_string(one["line_id"].get<std::int64_t>());
            // The amount and the sentences are set on every line, blank at first. The number, date
            // and memo are added only to a line that a refusal sent back.
            one["amount"] = "";
            one["said"] = json::object();
            if (!again.empty() && again == line) {
                one["reopened"] = !dup.empty();
                one["num"] = rq.args.get_or("num");
                one["date"] = rq.args.get_or("date");
                one["memo"] = rq.args.get_or("memo");
            }
            // Must come after the values from the address, which it replaces: those were cut to
            // fit. A memo of 250 characters arrives in the address as 200 and is put back here in
            // full.
            if (kept && kept->typed("line_id") == line) {
                // Kept on the server, so whatever was typed comes back whole.
                one["amount"] = kept->typed("amount").value_or("");
                one["num"] = kept->typed("check_number").value_or("");
                one["date"] = kept->typed("issue_date").value_or("");
                one["memo"] = kept->typed("memo").value_or("");
                json said = json::object();
                // Keyed by the box name the engine's refusal gave, so the names it uses and the
                // names the template looks up have to agree.
                for (const auto& [box, sentence] : kept->boxes)
                    said[box] = kept->beside(box);
                one["said"] = said;
            }
            hw.push_back(std::move(one));
        }

    // Stays null when no last handwritten number is found, which keeps that case apart from a real
    // number.
    json last_hw = nullptr;
    if (auto n = engine::last_handwritten_check(conn, cid))
        last_hw = *n;

    // The prenote file is made from this page while accounts wait for one.
    const std::string prenote_href = pending > 0 && rq.app.router.has_endpoint("runs.prenote")
                                         ? rq.url_for("runs.prenote")
                                         : std::string();
    // The box name effective_date is shared with the code that keeps this form, so a rename has to
    // be made in both. With nothing kept the date and the sentence are empty text, not null.
    const auto prenote_kept = typed_form::take(rq, KEPT_PRENOTE);
    const json prenote = {
        {"date", prenote_kept ? prenote_kept->typed("effective_date").value_or("") : ""},
        {"said", prenote_kept ? prenote_kept->beside("effective_date") : ""}};
    // A pending count of 0 is sent as null because the template takes any number, 0 too, as set.
    // The has_ flags likewise say outright whether each list has entries.
    return rq.render("checks.html",
                     {{"title", "Check register"},
                      {"checks", checks_view},
                      {"files", files},
                      {"pending", pending > 0 ? json(pending) : json()},
                      {"pending_text", text::counted(pending, "bank account")},
                      {"prenote_href", prenote_href},
                      {"prenote", prenote},
                      {"hw_pending", hw},
                      {"waiting", waiting},
                      {"last_hw", last_hw},
                      {"back", REGISTER},
                      {"alignment_href", rq.url_for("runs.alignment")},
                      {"paper_text", paper_of(company)},
                      {"setup_href", rq.app.router.has_endpoint("main.company_settings")
                                         ? rq.url_for("main.company_settings") + "#checks"
                                         : std::string()},
                      {"has_checks", !checks_view.empty()},
                      {"has_hw", !hw.empty()},
                      {"has_files", !files.empty()},
                      {"has_waiting", !waiting.empty()}});
}

// The alignment test page for the company's check stock, shown in the browser.
web::Response alignment(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    // A stock setting that can't be read becomes a flashed sentence on the register instead of a
    // failed page. The PDF is built from the stock alone, so printing the test uses no check
    // number.
    try {
        return pdf_response(checks::alignment_pdf(checks::stock_of(*rq.g.company)),
                            "check_alignment_test.pdf");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for(REGISTER));
    }
}

// Voids one check, and for reprint or replace leads on to its successor. The three actions share
// the lookup, the test of the status and the final catch; each returns by itself on success, so
// the bottom of the function is reached only after a refusal.
web::Response check_action(web::Request& rq) {
    if (!rq.g.conn || !rq.g.company)
        throw web::HttpError(404);
    auto& conn = *rq.g.conn;
    const std::int64_t check_id = rq.arg_int("check_id");
    // Asking for the company along with the id makes another company's check a 404, just like one
    // that doesn't exist.
    const auto check = conn.query_one("SELECT * FROM checks WHERE id=? AND company_id=?",
                                      {check_id, rq.g.company->integer("id")});
    if (!check)
        throw web::HttpError(404);
    // The route takes any text in this place, so the word is tested before anything is changed. An
    // unknown one just leads back, with no message.
    const std::string action = rq.view_args.count("action") ? rq.view_args.at("action") : "";
    if (action != "void" && action != "reprint" && action != "replace")
        return web::redirect(back_target(rq));

    const std::int64_t number = check->integer("check_number");
    const std::int64_t run_id = check->integer("run_id");
    // A reason of blanks counts as none, and each action then supplies its own: a reprint with
    // only spaces typed is recorded as "reprinted".
    const std::string typed = text::strip(rq.form().get_or("reason"));
    const std::string num = "#" + std::to_string(number);
    try {
        // Thrown inside the try so that it is flashed like the engine's own refusals. A page left
        // open that still offers actions on a check voided meanwhile ends here.
        if (check->text("status") != "issued")
            throw UserError("Check already void.");
        if (action == "void") {
            const std::string reason = typed.empty() ? "voided" : typed;
            // The engine call comes before the history row in each branch: when it refuses it
            // throws, and no history is written for something that didn't happen.
            engine::void_check(conn, check_id, reason);
            history(rq, run_id,
                    "Check " + num + " of payroll #" + std::to_string(run_id) +
                        " voided: " + reason);
            rq.flash("Check " + num +
                         " voided. (The payroll itself is not reversed - void the payroll to "
                         "reverse it.)",
                     "success");
            return web::redirect(back_target(rq));
        }
        if (action == "reprint") {
            const std::string reason = typed.empty() ? "reprinted" : typed;
            // The engine gives back the new check's row id, not its number. The number is read
            // back for the messages, while the address of the PDF further down takes the id.
            const std::int64_t new_id = engine::reprint_check(conn, check_id, reason);
            const auto made =
                conn.query_one("SELECT check_number FROM checks WHERE id=?", {new_id});
            const std::string new_num =
                "#" + std::to_string(made ? made->integer("check_number") : 0);
            history(rq, run_id,
                    "Check " + num + " of payroll #" + std::to_string(run_id) +
                        " voided and replaced by check " + new_num + ": " + reason);
            rq.flash("Check " + num + " voided and replaced by check " + new_num + ".", "success");
            // Goes straight to the PDF of the new check alone: checks_pdf reads the `check` value
            // and leaves out the payroll's others. Without that route the register is shown.
            if (rq.app.router.has_endpoint("runs.checks_pdf"))
                return web::redirect(
                    rq.url_for("runs.checks_pdf", {{"run_id", run_id}, {"check", new_id}}));
            return web::redirect(rq.url_for(REGISTER));
        }
        // Only replace gets this far. It makes the same void_check call as a plain void, but its
        // default reason differs and it leads to the payments part of the payroll page, where the
        // new number is recorded, not to where the click came from.
        const std::string reason = typed.empty() ? "voided - replaced by a new check" : typed;
        engine::void_check(conn, check_id, reason);
        history(rq, run_id,
                "Check " + num + " of payroll #" + std::to_string(run_id) +
                    " voided to be replaced by a handwritten check: " + reason);
        rq.flash("Check " + num +
                     " voided. Write the replacement check, then record its number "
                     "below.",
                 "success");
        return web::redirect(rq.url_for("runs.edit_run", {{"run_id", run_id}}) + "#payments");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return web::redirect(back_target(rq));
}

// Records a check written by hand for one payroll line. The payroll comes from the address and the
// line from the form; the engine judges the typed values, and the kind of exception it throws
// decides what the user sees and where the answer leads.
web::Response record_handwritten(web::Request& rq) {
    auto loaded = load_run(rq, rq.arg_int("run_id"));
    if (!loaded)
        throw web::HttpError(404);
    const std::int64_t run_id = loaded->run.integer("id");
    if (auto refused = imported_block(rq, loaded->run))
        return *refused;

    const auto& form = rq.form();
    // Zero stands for an id that couldn't be read. The engine is still called with it, and the two
    // line_id > 0 tests below then keep a plain refusal from reopening a form for it.
    std::int64_t line_id = 0;
    if (auto id = numbers::read_id(text::strip(form.get_or("line_id"))))
        line_id = *id;
    // The texts are passed on as typed, without trimming, so a form sent back shows just what was
    // entered. Only the success message strips the number.
    const std::string number = form.get_or("check_number");
    const std::string date = form.get_or("issue_date");
    const std::string typed_amount = form.get_or("amount");
    const std::string memo = form.get_or("memo");
    // Any value that isn't empty counts as the tick.
    const bool allow_duplicate = !form.get_or("allow_duplicate").empty();
    const std::string payee = form.get_or("payee", "the employee");
    const bool to_register = form.get_or("back") == REGISTER;
    const std::string run_page = rq.url_for("runs.edit_run", {{"run_id", run_id}});

    // Back to the form with what was typed (bounded: it travels in the address).
    auto typed_again = [&](const char* why) {
        // `why` is itself the name of the query value, dup or again, with the line id as its
        // content. substr takes a shorter text whole, so only longer ones are cut: a number of 50
        // characters goes back as its first 40.
        json values = {{why, line_id},
                       {"num", number.substr(0, 40)},
                       {"date", date.substr(0, 40)},
                       {"memo", memo.substr(0, 200)}};
        // The payroll page needs the run id to form its address; the register has no use for it.
        if (!to_register)
            values["run_id"] = run_id;
        return web::redirect(rq.url_for(to_register ? REGISTER : "runs.edit_run", values) + "#hw" +
                             std::to_string(line_id));
    };

    auto& conn = *rq.g.conn;
    const std::int64_t company_id = rq.g.company->integer("id");
    try {
        // The token posted with the form goes along with the record, so a second post of the same
        // form is answered with SentTwice rather than a second check.
        const std::int64_t check_id = engine::record_handwritten_check(
            conn, company_id, line_id, number, date, typed_amount, memo, allow_duplicate,
            form_token::read(form.get_or(std::string(form_token::FIELD))));
        // Read back from the stored check, so the history row carries the number, payee and
        // payroll as recorded, not as posted.
        const auto made =
            conn.query_one("SELECT run_id, check_number, payee FROM checks WHERE id=?", {check_id});
        if (made)
            history(rq, made->integer("run_id"),
                    "Handwritten check #" + std::to_string(made->integer("check_number")) +
                        " recorded for " + made->text("payee") + " on payroll #" +
                        std::to_string(made->integer("run_id")));
        rq.flash("Check #" + text::strip(number) + " recorded for " + payee + ".", "success");
    } catch (const form_token::SentTwice&) {
        // Told as information, not as an error, and without a second history row. It then leaves
        // by the same redirect as a success.
        rq.flash(form_once::again("check"), "info");
    } catch (const engine::DuplicateCheckNumber& e) {
        // C++ takes the first handler that fits, so this one and CheckBoxRefused stand ahead of
        // the general UserError. This refusal can be overruled: the form returns under dup, which
        // is what brings up the tick that sets allow_duplicate on the next post.
        rq.flash(std::string(e.what()) +
                     " Check the number. If it really is correct, tick 'This number is correct, "
                     "record it anyway' and save again.",
                 "warning");
        return typed_again("dup");
    } catch (const engine::CheckBoxRefused& e) {
        rq.flash(e.what(), "error");
        // Only the register reads the kept form, so a post from the payroll page falls through to
        // the redirect at the end with just the flashed sentence.
        if (to_register && line_id > 0) {
            // The amount comes back as typed too, the sentence beside the box it is about.
            typed_form::keep(rq, KEPT_CHECK,
                             {{"line_id", std::to_string(line_id)},
                              {"amount", typed_amount},
                              {"check_number", number},
                              {"issue_date", date},
                              {"memo", memo}},
                             {e.what()}, {{e.box(), e.what()}});
            return typed_again("again");
        }
    } catch (const UserError& e) {
        // A refusal tied to no single box: nothing is kept, and the register's form is refilled
        // from the address alone.
        rq.flash(e.what(), "error");
        if (to_register && line_id > 0)
            return typed_again("again");
    }
    return web::redirect(to_register ? rq.url_for(REGISTER) : run_page + "#payments");
}

} // namespace

// The names given here are the ones url_for and has_endpoint know with "runs." in front. Both
// routes that change something take POST alone, so following a link can't void or record a check.
void register_checks_routes(web::Blueprint& bp) {
    bp.route("/checks", {"GET"}, "checks", checks);
    bp.route("/checks/alignment.pdf", {"GET"}, "alignment", alignment);
    bp.route("/checks/<int:check_id>/<action>", {"POST"}, "check_action", check_action);
    bp.route("/<int:run_id>/handwritten", {"POST"}, "record_handwritten", record_handwritten);
}

} // namespace tw::views::runs
