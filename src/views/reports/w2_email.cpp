/*
 * Serves the page that emails W-2s to employees. A GET reads one mail state for the year and turns
 * it into a JSON record for the template. A POST clears the failures, retries them or sends,
 * leaves its outcome as flash messages and redirects to the same year, so the result is shown by a
 * fresh GET. The two halves meet in the form fields: the page writes the resend ticks and the
 * newest log id it showed, and the post hands both to the sender. Sending takes a form claim
 * first, and the claim is marked as made only when the send reports a nonzero count.
 */
#include "views/reports/w2_email.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "output/made_forms_watch.hpp"
#include "output/mail/mailer.hpp"
#include "output/w2/efw2/efw2.hpp"
#include "store/setting_keys.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/ticked.hpp"
#include "views/shared/w2_season.hpp"
#include "web/fields.hpp"

namespace tw::views::reports_w2email {

namespace {

using json = nlohmann::ordered_json;

const char* const CLEARED = "The list of failed W-2 emails was cleared.";

// Every post ends here, so reloading the page afterwards repeats the GET and not the send. The
// year travels in the URL because the redirect carries no form.
web::Response back(web::Request& rq, int year) {
    return web::redirect(rq.url_for("reports.w2_email", {{"year", year}}));
}

// A setting that is absent and one stored as an empty string both fall back to the built-in name,
// so the sender is never given an empty one.
std::string app_name(const web::Request& rq) {
    const auto it = rq.g.settings.find(setting_keys::APP_NAME);
    return it != rq.g.settings.end() && !it->second.empty() ? it->second : "Tallyworth";
}

// The latest attempt in words, for the employee's line.
std::string status_text(const db::Row* last) {
    // A null row means the employee has no entry in the map of latest attempts.
    if (!last)
        return "Not sent yet";
    const std::string status = last->text("status");
    const std::string when = local_time(json(last->text("sent_at")));
    if (status == "sent")
        return "Sent to " + last->text("to_address") + " on " + when;
    if (status == "failed")
        return "Failed on " + when + ": " + last->text("error");
    // Clearing the failures leaves the attempt readable on the employee's own line; page_view
    // lists only the exact status "failed", so this one no longer counts as a failure there.
    if (status == "failed-cleared")
        return "Failed on " + when + " (taken off the failure list): " + last->text("error");
    if (status == "sending")
        return "Being sent since " + when;
    // The outcome of this attempt isn't known, so the words ask for a check with the employee
    // first. The same status is what makes page_view offer the resend tick.
    if (status == w2mail::UNKNOWN)
        return "May have arrived (tried on " + when + "): " + last->text("error") +
               " Ask them before you send it again.";
    // A status without words of its own is shown as stored, not hidden.
    return status;
}

// Where the step an employee still lacks is done, as the link's words and the employee page's
// part; none for what can't be put right (employment ended).
std::pair<std::string, std::string> fix_of(const std::string& missing) {
    // The codes are the values of Recipient::missing. The second part is appended to the employee
    // page's URL as it stands, so it must begin with "#" or be empty; an empty part with words, as
    // for the shared SSN, links to the top of that page.
    if (missing == "consent")
        return {"Record the consent", "#w2-consent"};
    if (missing == "email")
        return {"Add an email address", "#email"};
    if (missing == "password")
        return {"Make a PIN", "#stub-pin"};
    if (missing == "shared_ssn")
        return {"Check the SSN", ""};
    return {"", ""};
}

// The three steps an emailed W-2 needs, each with how far it has come. Paper is what an
// employee gets without a consent, so a consent is done once anyone agreed: the others are
// counted as getting paper, not as a step left undone. What email still lacks is named here;
// the top of the page says once that it isn't set up.
json steps_view(const std::vector<w2mail::Recipient>& recs, const std::vector<std::string>& unset,
                const std::string& settings) {
    const bool ready = unset.empty();
    int consent = 0, password = 0;
    for (const auto& r : recs) {
        // Someone whose employment ended gets paper even with a consent on record, so they fall
        // into the paper count below. With 5 people, 3 consents and one of those ended, consent is
        // 2 and paper is 3.
        consent += r.consent && r.missing != "ended" ? 1 : 0;
        password += r.consent && !r.password.empty() ? 1 : 0;
    }
    const int people = static_cast<int>(recs.size());
    const int paper = people - consent;
    const std::string how = "An employee agrees on the consent form; you record it on their "
                            "employee page (Electronic W-2). Without it the W-2 goes on paper.";
    // With 2 of 5 consents this reads "2 of 5 recorded; the other 3 get a paper W-2." When one is
    // left over the verb becomes "gets", and when nobody is, the clause is dropped. The zero cases
    // come first so that "0 of 0" is never shown.
    std::string consents;
    if (people == 0)
        consents = "Nobody has W-2 figures for the year. " + how;
    else if (consent == 0)
        consents = "No consent recorded yet, so every W-2 goes on paper. " + how;
    else
        consents = fmt::format("{} of {} recorded{}. {}", consent, people,
                               paper == 0 ? std::string()
                                          : fmt::format("; the other {} get{} a paper W-2", paper,
                                                        paper == 1 ? "s" : ""),
                               how);
    // Step 3 also asks for at least one consent: without that test, 0 passwords out of 0 consents
    // would show it as done.
    return json::array(
        {{{"n", 1},
          {"title", "Email settings"},
          {"done", ready},
          {"text", ready ? std::string("Email is set up.")
                         : "Fill in the " + text::join(unset, " and ") + "."},
          {"href", ready ? std::string() : settings},
          {"link", "Email settings"}},
         {{"n", 2},
          {"title", "A consent from each employee who wants the W-2 by email"},
          {"done", consent > 0},
          {"text", consents},
          {"href", ""},
          {"link", ""}},
         {{"n", 3},
          {"title", "A PIN for each employee"},
          {"done", consent > 0 && password == consent},
          {"text", (consent == 0 ? std::string("Nobody has a consent yet.")
                                 : fmt::format("{} of the {} with a consent have a password for "
                                               "the PDF.",
                                               password, consent)) +
                       " The PDF opens with the employee's stub password: with the usual "
                       "\"random PIN\", make the PIN on their employee page (Stub PDF PIN) and "
                       "hand them its slip."},
          {"href", ""},
          {"link", ""}}});
}

// The page's record: per W-2 only the id, the name, the address, whether it may be e-mailed and
// why not, the latest attempt in words and whether it changed since sending; never a row.
json page_view(web::Request& rq, db::Connection& conn, const db::Row& co, int year) {
    // Recipients, latest attempts and changed W-2s come from one call and are matched by employee
    // id below, so the page's lists describe the same reading.
    const auto state = w2mail::mail_state(conn, co, year, today_of(rq));
    const auto& recs = state.recipients;
    const auto& last = state.last;
    const auto& changed = state.changed;
    const auto unset = mailer::smtp_ready(co);
    const bool ready = unset.empty();
    const std::string year_open = w2mail::year_open_message(year, today_of(rq));
    const std::string open_runs =
        w2forms::open_payrolls_message(conn, co.integer("id"), year, true);

    json people = json::array();
    json changed_people = json::array();
    json failed = json::array();
    int eligible = 0;
    bool any_resend = false;
    // Filled while going through the recipients and read by the failure list after it, so that
    // loop has to run first.
    std::map<std::int64_t, std::string> names;
    // The newest row shown: a tick to send again covers the tries up to it, so a second click
    // finds newer rows and sends nothing twice.
    std::int64_t log_seen = 0;
    // With newest rows 41 and 57 the form carries 57. It stays 0 when nothing was ever attempted.
    for (const auto& [id, row] : last)
        log_seen = std::max(log_seen, row.integer("id"));
    for (const auto& r : recs) {
        const auto l = last.find(r.employee_id);
        const std::string name = r.last_name + ", " + r.first_name;
        names[r.employee_id] = name;
        const bool moved = changed.count(r.employee_id) > 0;
        // Two conditions hold for a resend tick: the employee may still get the W-2 by email, and
        // the latest attempt ended with an unknown outcome. A plain failure goes through the retry
        // action instead.
        const bool may_have =
            r.eligible && l != last.end() && l->second.text("status") == w2mail::UNKNOWN;
        any_resend = any_resend || may_have;
        eligible += r.eligible ? 1 : 0;
        const auto [fix_words, fix_part] = fix_of(r.missing);
        // The address is built only when the employee page's route is registered. Without it the
        // string is empty, and both the fix's words and its link are left out below, so no dead
        // link appears.
        const std::string emp_page =
            rq.app.router.has_endpoint("employees.edit_employee")
                ? rq.url_for("employees.edit_employee", {{"emp_id", r.employee_id}})
                : std::string();
        // The resend field's name is the prefix "resend_" plus the employee id, for example
        // "resend_12". The post collects ticks by that same prefix, so the two must change
        // together.
        people.push_back({{"id", r.employee_id},
                          {"name", name},
                          {"fix_words", emp_page.empty() ? std::string() : fix_words},
                          {"fix_href", emp_page.empty() || fix_words.empty() ? std::string()
                                                                             : emp_page + fix_part},
                          {"email", r.email},
                          {"eligible", r.eligible},
                          {"reason", r.reason},
                          {"password", r.password},
                          {"status", status_text(l == last.end() ? nullptr : &l->second)},
                          {"changed", moved},
                          {"can_resend", may_have},
                          {"resend_field", "resend_" + std::to_string(r.employee_id)}});
        if (moved)
            changed_people.push_back({{"id", r.employee_id}, {"name", name}});
    }
    // Goes over the attempts, not the recipients: a failed email still shows when its employee is
    // no longer among the year's recipients, under "Employee #" and the id.
    for (const auto& [id, row] : last) {
        if (row.text("status") != "failed")
            continue;
        const auto n = names.find(id);
        failed.push_back({{"id", id},
                          {"name", n == names.end() ? fmt::format("Employee #{}", id) : n->second},
                          {"email", row.text("to_address")},
                          {"error", row.text("error")}});
    }
    const std::string settings_url = rq.app.router.has_endpoint("main.email_settings")
                                         ? rq.url_for("main.email_settings")
                                         : std::string();
    return {{"year", year},
            {"steps", steps_view(recs, unset, settings_url)},
            {"people", people},
            {"has_people", !people.empty()},
            {"eligible", eligible},
            {"ready", ready},
            {"year_open", year_open},
            {"open_runs", open_runs},
            {"changed", changed_people},
            {"has_changed", !changed_people.empty()},
            {"failed", failed},
            {"has_failed", !failed.empty()},
            {"any_resend", any_resend},
            {"log_seen", log_seen},
            {"urls",
             {{"action", rq.url_for("reports.w2_email", {{"year", year}})},
              {"w2_file", rq.url_for("reports.w2_file", {{"year", year}})},
              {"email_settings", rq.app.router.has_endpoint("main.email_settings")
                                     ? rq.url_for("main.email_settings")
                                     : std::string()}}}};
}

web::Response post(web::Request& rq, const db::Row& co, int year) {
    auto& conn = *rq.g.conn;
    const std::string action = action_of(rq.form().get_or("action"));
    // Clearing sends nothing, so it returns before the form claim is taken.
    if (action == "clear") {
        w2mail::clear_failures(conn, co.integer("id"), year);
        rq.flash(CLEARED, "success");
        return back(rq, year);
    }
    w2mail::SendOptions o;
    // A retry differs from a send by this flag alone; resend ticks, the newest id shown and the
    // claim apply to both.
    o.only_failed = action == "retry";
    o.app_name = app_name(rq);
    o.today = today_of(rq);
    o.make_pdf = testing::pdf_maker();
    for (const auto id : ticked::ids(rq.form(), "resend_"))
        o.resend_ids.insert(id);
    o.seen_log_id = ticked::seen_log_id(rq.form());
    // Each W-2 is logged as it goes out, outside any transaction: the form's claim is committed
    // ahead, so the form sent twice sends once, and given back when nothing was sent.
    form_once::Ahead claim(rq, "w2_email");
    if (!claim.taken()) {
        rq.flash(form_once::again("W-2 e-mail"), "info");
        return back(rq, year);
    }
    w2mail::SendResult r;
    try {
        // A refusal thrown here returns before claim.made(), so the same form can be posted again
        // once the cause is put right.
        r = w2mail::send(conn, co, year, o);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return back(rq, year);
    }
    // the W-2s e-mailed kept as they went out
    if (r.sent > 0)
        madeforms::keep_now(conn, co.integer("id"), today_of(rq));
    // Nothing was attempted, so the claim stays unmade. The recipients are read again to word the
    // reason from their present state.
    if (r.count == 0) {
        const auto recs = w2mail::recipients(conn, co, year, today_of(rq));
        rq.flash(nothing_sent(recs, year, o.only_failed), "info");
    } else {
        claim.made();
        // The message counts as a success only with no failures and no unknown outcomes; 3 sent
        // and 1 failed is a warning.
        rq.flash(fmt::format("W-2 emails: {} sent, {} failed.{}", r.sent, r.failed,
                             r.unknown == 0 ? "" : " " + w2mail::unknown_sentence(r.unknown)),
                 r.failed == 0 && r.unknown == 0 ? "success" : "warning");
        if (!r.error.empty())
            rq.flash(r.error, "error");
    }
    return back(rq, year);
}

// The company check must come first: the company pointer is dereferenced after it.
web::Response w2_email(web::Request& rq) {
    if (auto r = require_company(rq))
        return *r;
    // the query and the form taken together, the form winning
    const std::string typed = rq.method == "POST" && rq.form().has("year")
                                  ? rq.form().get_or("year")
                                  : rq.args.get_or("year");
    const int year = year_of(typed, today_of(rq));
    const db::Row& co = *rq.g.company;
    if (rq.method == "POST")
        return post(rq, co, year);
    json view = page_view(rq, *rq.g.conn, co, year);
    // A year typed that isn't one is said beside the box, as typed; the page shows the usual
    // year.
    if (!text::strip(typed).empty() && !views::w2_season::typed_w2_year(typed)) {
        // For "20x4" typed in May 2025 the page shows 2024 and says "Type a tax year like 2024."
        view["year_typed"] = typed;
        view["year_said"] = "Type a tax year like " + std::to_string(year) + ".";
    }
    return rq.render("w2_email.html", view);
}

} // namespace

int year_of(const std::string& typed, dates::Date today) {
    const auto ymd = std::chrono::year_month_day(today);
    const int now = static_cast<int>(ymd.year());
    // A blank year on 31 March 2025 gives 2024 and on 1 April 2025 gives 2025. Text that isn't a
    // year gives 2024 on both days.
    if (text::strip(typed).empty())
        return static_cast<unsigned>(ymd.month()) <= 3 ? now - 1 : now;
    return views::w2_season::typed_w2_year(typed).value_or(now - 1);
}

// The order of the tests matters: each later sentence relies on the earlier cases being ruled out.
std::string nothing_sent(const std::vector<w2mail::Recipient>& recs, int year, bool retry) {
    const std::string none = "No W-2 was emailed: ";
    if (recs.empty())
        return none + fmt::format("nobody has W-2 figures for {}.", year);
    if (retry)
        return none + "no emailed W-2 has failed, so there was none to try again.";
    int eligible = 0, consent = 0;
    std::map<std::string, int> lacking;
    for (const auto& r : recs) {
        eligible += r.eligible ? 1 : 0;
        consent += r.consent ? 1 : 0;
        // Counts only those with a consent, by what they lack; people without one are covered by
        // the consent sentence.
        if (r.consent && !r.eligible)
            ++lacking[r.missing];
    }
    if (eligible > 0)
        return none + "everyone who may get theirs by email has been sent it (tick Send it again "
                      "beside a W-2 that may not have arrived).";
    if (consent == 0)
        return none + "no employee has a recorded consent to an electronic W-2. Record each "
                      "one's consent on their employee page (Electronic W-2); the others get "
                      "paper.";
    // Everyone with a consent lacks something: say what, each counted.
    static const std::vector<std::pair<std::string, std::string>> words = {
        {"password", "no password for the PDF (make their PIN on the employee page, Stub PDF "
                     "PIN)"},
        {"email", "no valid email address (add it on the employee page)"},
        {"ended", "employment that ended after the consent (their W-2 goes on paper)"},
        {"shared_ssn", "an SSN shared with another record (check the SSNs)"}};
    // The sentence follows the order of the table above, not of the map, and leaves out codes
    // nobody has. Two without a password and one without an address give "2 have ..." and then "1
    // has ...".
    std::vector<std::string> parts;
    for (const auto& [key, text] : words)
        if (const auto it = lacking.find(key); it != lacking.end())
            parts.push_back(
                fmt::format("{} {} {}", it->second, it->second == 1 ? "has" : "have", text));
    return none + fmt::format("of the {} with a recorded consent, {}.",
                              text::counted(consent, "employee"), text::join(parts, "; "));
}

// The match is exact, so a blank or differently capitalised action sends.
std::string action_of(const std::string& posted) {
    return posted == "clear" || posted == "retry" ? posted : "send";
}

void register_routes(web::Blueprint& bp) {
    bp.route("/w2-email", {"GET", "POST"}, "w2_email", w2_email);
}

namespace testing {
// One maker lives for the whole process and is returned by reference, so an assignment through it
// reaches every later post.
w2mail::PdfMaker& pdf_maker() {
    static w2mail::PdfMaker maker;
    return maker;
}
} // namespace testing

} // namespace tw::views::reports_w2email
