// The corrections list, the new correction's four steps (pick the check, see what it paid, type
// what should have been paid and see the difference, save) and the record page with its
// printable copy. The finished check itself is never changed: the difference rides on the
// employee's next payroll.
#include "views/corrections/corrections.hpp"
#include "core/dates.hpp"

#include <array>
#include <optional>
#include <string>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "engine/corrections/correctable.hpp"
#include "engine/corrections/figure.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/correction_lists.hpp"
#include "output/corrections/letters.hpp"
#include "output/pdf/printing.hpp"
#include "store/form_token.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::corrections_views {

namespace c = tw::corrections;

namespace {

// The typed hours, their errors and the loops over them share this size. An index stands for the
// same entry of c::TYPES throughout, so the order of that table ties p.hours, pv.now, typed and
// errors together.
constexpr std::size_t TYPE_COUNT = c::TYPES.size();

// A page's id field: digits only, else none.
std::optional<std::int64_t> id_of(const std::optional<std::string>& raw) {
    if (!raw)
        return std::nullopt;
    // A missing, unreadable or zero id comes back as none, so callers test one thing. "0" is read
    // as a number and then dropped below.
    const auto n = numbers::read_typed_whole(*raw);
    if (!n || *n == 0)
        return std::nullopt;
    return n;
}

// The company's employees, active first, then by last and first name.
json employees_json(db::Connection& conn, std::int64_t company_id,
                    std::optional<std::int64_t> chosen) {
    json out = json::array();
    // An employee whose active field is null counts as active, in the flag and in the order alike;
    // descending order puts 1 ahead of 0.
    for (const auto& e : conn.query("SELECT id, first_name, last_name, employee_number, "
                                    "COALESCE(active, 1) AS active FROM employees WHERE "
                                    "company_id=? ORDER BY COALESCE(active, 1) DESC, last_name, "
                                    "first_name",
                                    {company_id})) {
        std::string name = e.text("last_name") + ", " + e.text("first_name");
        if (!e.text("employee_number").empty())
            name += " (#" + e.text("employee_number") + ")";
        if (e.integer("active") == 0)
            name += " - inactive";
        // With no employee chosen the comparison is false for each row, because an empty optional
        // doesn't equal a value, so no row is marked selected.
        out.push_back(
            {{"id", e.integer("id")}, {"name", name}, {"selected", chosen == e.integer("id")}});
    }
    return out;
}

// How the paycheck went out: a check written by hand whose number isn't typed yet is still a
// paper check.
std::string check_words(std::optional<std::int64_t> check, bool by_check) {
    // A null check number and a stored 0 both mean there is no number; by_check then tells a paper
    // check from a deposit.
    if (check && *check != 0)
        return "Check #" + std::to_string(*check);
    return by_check ? "Paper check (number not recorded yet)" : "Direct deposit";
}

// One row for both the grouped lists and the full list. A record's state and overpayment may be
// absent; its stage, balance, refund and deadline are then empty strings, so a blank balance isn't
// the same as a balance of zero dollars.
json record_line(web::Request& rq, const c::Record& r) {
    json line = {{"id", r.correction.id},
                 {"href", rq.url_for("corrections.record", {{"cid", r.correction.id}})},
                 {"name", r.name},
                 {"text", r.text},
                 {"kind", std::string(c::words_of(c::KINDS, r.correction.kind))},
                 {"where", r.where},
                 {"stage", r.state ? r.state->text : std::string()},
                 {"balance", r.state ? money::dollars(r.state->balance) : std::string()},
                 {"refund", r.state ? money::dollars(r.state->refund_owed) : std::string()},
                 {"deadline", r.op ? dates::us(r.op->deadline) : std::string()},
                 {"created", dates::us(r.correction.created_at)}};
    return line;
}

json list_json(web::Request& rq, const std::vector<c::Record>& records) {
    json out = json::array();
    for (const auto& r : records)
        out.push_back(record_line(rq, r));
    return out;
}

// Two independent parts make the page: the checks to pick from, looked up once an employee is
// chosen, and the company's lists of corrections, built on each visit.
web::Response index(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    // The connection and the company are dereferenced after require_company has let the request
    // through, so that test has to stay first.
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t company_id = company.integer("id");
    const auto emp_id = id_of(rq.args.get("corr_employee"));
    json checks = json::array();
    if (emp_id)
        for (const auto& p : c::pickable_lines(conn, company_id, *emp_id)) {
            // Names the types with more than 0.004 hours: 0.003 is skipped and 0.01 is shown. If
            // none passes, the text becomes "no hours" below.
            std::string hours;
            for (std::size_t i = 0; i < TYPE_COUNT; ++i)
                if (p.hours[i] > 0.004)
                    hours +=
                        (hours.empty() ? "" : ", ") + c::hrs(p.hours[i]) + " " + c::TYPES[i].word;
            checks.push_back({{"href", rq.url_for("corrections.new", {{"line", p.id}})},
                              {"pay_date", dates::us(p.pay_date)},
                              {"check", check_words(p.check, p.by_check)},
                              {"hours", hours.empty() ? std::string("no hours") : hours},
                              {"gross", money::dollars(p.gross)},
                              {"note", c::prior_year_note(p.pay_date, today_of(rq))},
                              {"run_id", p.run_id}});
        }
    const c::Lists L = c::lists(conn, company, today_of(rq));
    json lists = json::array();
    // Keeps the count, the rows and the empty flag of a list drawn from the same records, so they
    // can't disagree. The calls below fix the order in which the page receives the lists.
    auto add = [&](const char* id, const char* heading, const char* empty,
                   const std::vector<c::Record>& records) {
        lists.push_back({{"id", id},
                         {"heading", heading},
                         {"empty_text", empty},
                         {"count", records.size()},
                         {"rows", list_json(rq, records)},
                         {"empty", records.empty()}});
    };
    add("notice", "Notice to give", "No overpayment is waiting for its written notice.", L.notice);
    add("disputed", "Disputes to decide", "No disputed overpayment.", L.disputed);
    add("deadline", "6-month limit within 30 days", "No 6-month limit is coming up.", L.deadline);
    add("refunds", "Refunds owed", "No refund is owed.", L.refunds);
    add("repaying", "Being repaid", "No overpayment is being repaid.", L.repaying);
    add("employee", "Only the employee can repay",
        "No overpayment is left for the employee alone to repay.", L.employee_only);
    add("waiting", "Waiting for a payroll", "No correction is waiting for a payroll.", L.waiting);
    // The picked flag tells "no employee chosen yet" from "employee chosen, nothing to correct",
    // since has_checks is false in both cases.
    json view = {{"title", "Corrections"},
                 {"lists", lists},
                 {"all", list_json(rq, L.all)},
                 {"has_all", !L.all.empty()},
                 {"emps", employees_json(conn, company_id, emp_id)},
                 {"emp_id", emp_id ? json(*emp_id) : json(nullptr)},
                 {"picked", emp_id.has_value()},
                 {"checks", checks},
                 {"has_checks", !checks.empty()},
                 {"page_url", rq.url_for("corrections.index")}};
    return rq.render("corrections.html", view);
}

// Turns the paid view into the page's words: what the check paid by type, earlier corrections and
// other amounts. The form's boxes are built separately, in new_correction.
json paid_json(const c::PaidView& pv) {
    // The rows may cover fewer types than c::TYPES, so pv.now is looked up by r.type and not by
    // the row's position. A row is changed when the two hours differ by more than 0.0001: 8
    // against 8.00005 isn't, 8 against 8.5 is. The tolerance keeps floating-point noise from
    // counting as a change.
    json rows = json::array();
    for (const auto& r : pv.rows)
        rows.push_back({{"key", c::TYPES[r.type].key},
                        {"label", c::TYPES[r.type].label},
                        {"hours", c::hrs(r.hours)},
                        {"rate", r.rate ? pdf::trim_rate(*r.rate) : std::string("in the salary")},
                        {"pay", money::dollars(r.pay)},
                        {"now", c::hrs(pv.now[r.type])},
                        {"changed", std::abs(pv.now[r.type] - r.hours) > 0.0001}});
    json earlier = json::array();
    for (const auto& e : pv.earlier)
        earlier.push_back({{"text", c::correction_text(e)}});
    json extras = json::array();
    for (const auto& [label, amount] : pv.extras)
        extras.push_back({{"label", label}, {"amount", money::dollars(amount)}});
    const auto& l = pv.line;
    return {
        {"name", l.first_name + " " + l.last_name},
        {"label", pv.label},
        // After "Ann's": a check without a number is her "paycheck of 10/30/2026".
        {"title", pv.check && *pv.check != 0 ? pv.label : "paycheck of " + dates::us(l.pay_date)},
        {"ref", pv.ref},
        {"check", check_words(pv.check, pv.by_check)},
        {"pay_date", dates::us(l.pay_date)},
        {"period", dates::us(l.period_start) + " to " + dates::us(l.period_end)},
        {"run_id", l.run_id},
        {"gross", money::dollars(l.gross)},
        {"rate", pdf::trim_rate(pv.model.rate)},
        {"rows", rows},
        {"earlier", earlier},
        {"has_earlier", !earlier.empty()},
        {"extras", extras},
        {"has_extras", !extras.empty()},
        {"refusal", pv.refusal}};
}

// Used after a figure that was computed, even one the model says can't be saved: its refusal
// travels in the result as text, and can_save is true just when that text is empty.
json result_json(const c::Figured& f) {
    json rows = json::array();
    // An absent figure becomes an empty cell, not a zero, so a row without hours doesn't claim
    // that none were paid.
    auto h = [](const std::optional<double>& x) { return x ? c::hrs(*x) : std::string(); };
    for (const auto& r : f.rows)
        rows.push_back({{"label", r.label},
                        {"paid", h(r.paid)},
                        {"want", h(r.want)},
                        {"delta", r.delta ? c::signed_h(*r.delta) : std::string()},
                        {"rate", r.rate ? pdf::trim_rate(*r.rate) : std::string()},
                        {"dollars", money::signed_dollars(r.dollars)}});
    json warnings = json::array();
    for (const auto& w : f.warnings)
        warnings.push_back({{"text", w}});
    return {{"rows", rows},
            {"total", money::signed_dollars(f.total)},
            {"kind", f.kind},
            {"kind_words", std::string(c::words_of(c::KINDS, f.kind))},
            {"is_over", f.kind == "over"},
            {"hours_text", c::hours_text(f.hours)},
            {"warnings", warnings},
            {"refusal", f.refusal},
            {"can_save", f.refusal.empty()}};
}

// The box a refusal of the typed hours names, found by reading each box alone.
std::array<std::string, TYPE_COUNT> box_errors(const std::array<std::string, TYPE_COUNT>& typed) {
    // parse_hours throws a single sentence for the whole set, which doesn't say which box it
    // means. Handing it one filled box at a time ties a sentence to its box, so two bad boxes are
    // both marked although the flash carries one sentence.
    std::array<std::string, TYPE_COUNT> out;
    for (std::size_t i = 0; i < TYPE_COUNT; ++i) {
        // Made anew in each pass; an array kept across passes would still hold the earlier boxes
        // and blame their errors on this one.
        std::array<std::string, TYPE_COUNT> one;
        one[i] = typed[i];
        try {
            (void)c::parse_hours(one);
        } catch (const UserError& e) {
            out[i] = e.what();
        }
    }
    return out;
}

// A GET shows the check with empty boxes. A POST reads the boxes and either saves and redirects,
// or figures the difference and shows the same page with what was typed. A refusal also ends at
// that page, so typed values aren't lost.
web::Response new_correction(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const bool post = rq.method == "POST";
    // The same field names are looked up in the form on a POST and in the query string on a GET.
    auto value = [&](const std::string& name) -> std::optional<std::string> {
        return post ? rq.form().get(name) : rq.args.get(name);
    };
    // The "line" field is taken first and "line_id" when that gives no id; with neither, 0 goes on
    // to paid_view.
    std::int64_t line_id = id_of(value("line")).value_or(id_of(value("line_id")).value_or(0));
    c::PaidView pv;
    try {
        pv = c::paid_view(conn, company, line_id);
    } catch (const UserError& e) {
        // Without the check there is no page to show its refusal on, so the sentence is flashed on
        // the list instead.
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("corrections.index"));
    }
    // These are declared outside the try block because the view at the end reads them after a
    // refusal too; on a GET they stay empty.
    std::array<std::string, TYPE_COUNT> typed;
    std::string reason, clerical_typed, worked_on_typed;
    std::optional<c::Figured> result;
    std::array<std::string, TYPE_COUNT> errors;
    std::string reason_error, clerical_error, worked_on_error;
    // The day hours were worked, read alone so its refusal stands beside its box.
    const auto worked_on = [&]() -> std::optional<dates::Date> {
        try {
            return c::parse_worked_on(worked_on_typed, pv.line, today_of(rq));
        } catch (const UserError& e) {
            // The sentence, not the empty day, marks a refusal. Callers have to look at
            // worked_on_error after the call, and clear it before calling again.
            worked_on_error = e.what();
            return std::nullopt;
        }
    };
    if (post) {
        const auto& form = rq.form();
        // The names are built the same way as in the boxes sent to the page below; change both
        // together or the typed hours won't be found.
        for (std::size_t i = 0; i < TYPE_COUNT; ++i)
            typed[i] = form.get_or(std::string("corr_") + c::TYPES[i].key);
        reason = form.get_or("corr_reason");
        clerical_typed = form.get_or("corr_clerical");
        worked_on_typed = form.get_or("corr_worked_on");
        // Three states: yes, no, and unset for anything else. The unset one is passed to
        // save_correction as it is, so an unanswered question isn't taken for a no.
        std::optional<bool> clerical;
        if (clerical_typed == "yes" || clerical_typed == "no")
            clerical = clerical_typed == "yes";
        // Handlers are tried in order, so the two for a repeated save stand ahead of the general
        // UserError one; they lead to the correction already made instead of showing the form
        // again.
        try {
            const c::TypedHours hours = c::parse_hours(typed);
            const auto day = worked_on();
            // Thrown again so that a refused day takes the same path as other refusals, before
            // anything is saved or figured with the day missing.
            if (!worked_on_error.empty())
                throw UserError(worked_on_error);
            // The save button's value is what leads to a write; a POST with another action just
            // figures the difference.
            if (form.get_or("action") == "save") {
                // The reason goes into every letter and notice: refused here, where it can still
                // be changed, never when a notice is made from it.
                if (const std::string bad = letters::unprintable(reason); !bad.empty())
                    throw UserError("Type the reason without the character " + bad +
                                    ": the letters to the employee can't print it.");
                const engine::Saved saved = engine::save_correction(
                    conn, company, line_id, hours, reason, clerical, today_of(rq),
                    form_token::read(form.get_or(std::string(form_token::FIELD))), day);
                // Read back from the store so the message describes the correction as it was kept;
                // if the lookup finds nothing, the sentence ends after the colon.
                const auto stored = c::correction(conn, saved.id);
                rq.flash("Correction saved: " + (stored ? c::correction_text(*stored) : ""),
                         "success");
                for (const auto& [category, message] : saved.messages)
                    rq.flash(message, category);
                // Redirecting after the save means that reloading the record page doesn't send the
                // form again.
                return web::redirect(rq.url_for("corrections.record", {{"cid", saved.id}}));
            }
            result = c::figure(conn, company, line_id, hours, today_of(rq), day);
        } catch (const form_token::SentTwice&) {
            // The correction the first post saved is where to go.
            rq.flash(form_once::again("correction"), "info");
            // The newest correction of this check line is taken for the one the first post saved.
            // If there is none, the list is shown.
            const auto made =
                conn.query_one("SELECT id FROM pay_corrections WHERE company_id=? AND "
                               "line_id=? ORDER BY id DESC LIMIT 1",
                               {company.integer("id"), line_id});
            return web::redirect(
                made ? rq.url_for("corrections.record", {{"cid", made->integer("id")}})
                     : rq.url_for("corrections.index"));
        } catch (const engine::JustSaved& e) {
            // The same save sent twice: the correction the first made is where to go.
            rq.flash(e.what(), "info");
            return web::redirect(rq.url_for("corrections.record", {{"cid", e.id}}));
        } catch (const UserError& e) {
            const std::string why = e.what();
            rq.flash(why, "error");
            errors = box_errors(typed);
            // The sentence's opening words pick the box to mark, so rewording it where it is
            // thrown loses the mark. The refusal of an unprintable character above starts with
            // "Type the reason" and is marked this way too.
            if (why.starts_with("Type the reason"))
                reason_error = why;
            if (why.starts_with("Say whether"))
                clerical_error = why;
            // Figures again without saving, so a save refused over its reason, say, still shows
            // the difference. If the hours are what was refused, parse_hours throws here again and
            // the page has no result.
            try {
                // The first try may have stopped at the hours before reading the day. Reading it
                // now, ahead of the hours, lets one page mark both; clearing first drops a
                // sentence left from the first try.
                worked_on_error.clear();
                const auto day = worked_on();
                result =
                    c::figure(conn, company, line_id, c::parse_hours(typed), today_of(rq), day);
            } catch (const UserError&) {
                result.reset();
            }
            // Set after the second reading, because the clear above would wipe it. These two
            // sentences are matched whole, not by their opening words.
            if (why == c::DAY_NEEDED || why == c::DAY_TAKEN_NEEDED)
                worked_on_error = why;
        }
    }
    json boxes = json::array();
    // The typed text goes back unchanged, even when it couldn't be read, so it can be corrected in
    // place; "now" holds the hours that currently stand for the type.
    for (std::size_t i = 0; i < TYPE_COUNT; ++i)
        boxes.push_back({{"key", c::TYPES[i].key},
                         {"name", std::string("corr_") + c::TYPES[i].key},
                         {"label", c::TYPES[i].label},
                         {"value", typed[i]},
                         {"now", c::hrs(pv.now[i])},
                         {"error", errors[i]},
                         {"has_error", !errors[i].empty()}});
    // The period's ends are cut to their first ten characters, which leaves the date of a value
    // such as "2026-10-30 00:00:00". A null result tells the page that no difference was figured.
    json view = {
        {"title", "New correction"},
        {"pv", paid_json(pv)},
        {"year_note", c::prior_year_note(pv.line.pay_date, today_of(rq))},
        {"line_id", line_id},
        {"boxes", boxes},
        {"reason", reason},
        {"reason_error", reason_error},
        {"clerical_yes", clerical_typed == "yes"},
        {"clerical_no", clerical_typed == "no"},
        {"clerical_error", clerical_error},
        {"worked_on", worked_on_typed},
        {"worked_on_error", worked_on_error},
        {"period_first", pv.line.period_start.substr(0, 10)},
        {"period_last", pv.line.period_end.substr(0, 10)},
        {"result", result ? result_json(*result) : json(nullptr)},
        {"page_url", rq.url_for("corrections.new")},
        {"back_url", rq.url_for("corrections.index", {{"corr_employee", pv.line.employee_id}})}};
    return rq.render("correction_new.html", view);
}

web::Response record(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    // A refused action keeps its typed form under REFUSED_FORM and redirects here; taking it back
    // lets the record page show those values and sentences beside their boxes.
    return rq.render("correction_detail.html",
                     record_view(rq, cor, typed_form::take(rq, REFUSED_FORM)));
}

web::Response print_page(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const c::Correction cor = record_of(rq, rq.arg_int("cid"));
    // Built from the same view as the record page but without the kept form, so a refusal waiting
    // to be shown isn't taken by the printable copy.
    return rq.render("correction_print.html", record_view(rq, cor));
}

} // namespace

// The first step of the record pages and of the actions on a correction. An unknown id and one
// belonging to another company both end in 404, so the answer doesn't tell them apart.
c::Correction record_of(web::Request& rq, std::int64_t cid) {
    if (!rq.g.company || !rq.g.conn)
        throw web::HttpError(404);
    auto found = c::correction(*rq.g.conn, cid, rq.g.company->integer("id"));
    if (!found)
        throw web::HttpError(404);
    return *found;
}

// Call it after record_of, which has tested the company and connection that are dereferenced here.
// A correction with no overpayment gives 404, so the actions built on one can't run for it.
c::Overpayment op_of(web::Request& rq, const c::Correction& cor) {
    auto op = c::overpayment_for(*rq.g.conn, cor.id);
    if (!op || op->company_id != rq.g.company->integer("id"))
        throw web::HttpError(404);
    return *op;
}

web::Response back(web::Request& rq, std::int64_t cid, const std::string& anchor) {
    // The anchor is appended as it stands, so it has to bring its own "#", as "#notice" does; an
    // empty one leads to the top of the record page.
    return web::redirect(rq.url_for("corrections.record", {{"cid", cid}}) + anchor);
}

void register_routes(web::Blueprint& bp) {
    // The third argument is the name url_for is given after "corrections.", so renaming a route
    // here means changing the links and redirects that use it.
    bp.route("/", {"GET"}, "index", index);
    bp.route("/new", {"GET", "POST"}, "new", new_correction);
    bp.route("/<int:cid>", {"GET"}, "record", record);
    bp.route("/<int:cid>/print", {"GET"}, "print_page", print_page);
    // The actions join the same blueprint, which is why their redirects can name
    // "corrections.record".
    register_action_routes(bp);
}

} // namespace tw::views::corrections_views
