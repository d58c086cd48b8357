/*
 * Works out the first-steps list for a new company from the company row, its active employees, its
 * payroll runs and the settings map, and decides whether that list is shown at all. show() is the
 * gate and steps() builds the entries; they share no state and neither calls the other, so each
 * asks for itself whether a final payroll exists. The small helpers turn one concern each into a
 * tick or a sentence, and their queries only read, so a tick follows the data as it stands at that
 * call.
 */
#include "views/main/getting_started.hpp"

#include <fmt/format.h>

#include "backup/safety.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "views/main/prior.hpp"

namespace tw::views::getting_started {

namespace {

using json = nlohmann::ordered_json;

// Spaces alone count as blank, so a field holding only "  " doesn't tick a step.
bool blank(const db::Row& row, const char* column) {
    return text::strip(db::column_text(row, column)).empty();
}

// A missing key and a stored empty value read the same. The lookup uses find because the map is
// const and operator[] would have to insert.
std::string setting(const std::map<std::string, std::string>& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() ? std::string() : it->second;
}

// Whether one employee has what a paycheck needs: a pay rate, an SSN and a hire date.
bool emp_ready(const db::Row& e) {
    // One of the two rates is enough: an hourly rate of 0 with a salary of 1500 per period passes,
    // both at 0 don't.
    const bool pay =
        db::number_or_zero(e, "hourly_rate") > 0 || db::number_or_zero(e, "salary_per_period") > 0;
    // The full number is looked at only when the last four are empty, which matches the query in
    // steps(): it leaves ssn null for everyone who has the last four. Change the two together.
    const std::string last4 = db::column_text(e, "ssn_last4");
    const std::string ssn = last4.empty() ? db::column_text(e, "ssn") : last4;
    return pay && !text::strip(ssn).empty() && !db::column_text(e, "hire_date").empty();
}

// The backup step: ticked once a backup was written (after a finalize, while the automatic
// backups are on); it names the folder they go to, with the home folder as "~".
Step backup_step(const std::map<std::string, std::string>& settings, const LinkMaker& link) {
    const std::string last = setting(settings, "backup_last_success_at");
    // Both settings must be exactly "1"; one that was never stored reads as empty and so counts as
    // off.
    const bool automatic = setting(settings, "backup_auto_finalize") == "1" &&
                           setting(settings, "backup_local_enabled") == "1";
    const std::string folder = backup::shown_dir(backup::local_dir(settings));
    std::string text;
    // A backup already made wins over the setting, so its date still shows after the automatic
    // backups are switched off. The first ten characters of the stamp are what is shown as the
    // date.
    if (!last.empty())
        text = fmt::format("Backed up on {} into {}. Copy that folder to a USB stick or a cloud "
                           "folder now and then.",
                           last.substr(0, 10), folder);
    else if (automatic)
        text = fmt::format("Tallyworth backs up your data by itself after every payroll you "
                           "finalize, into {}. Copy that folder to a USB stick or a cloud folder "
                           "now and then.",
                           folder);
    else
        text = "A copy of your payroll data somewhere other than this computer (a USB stick or a "
               "cloud folder).";
    return {"backup",
            "Back up your data",
            text,
            !last.empty(),
            link("backup.index", json::object()),
            "Set up backups"};
}

// What the Pay from before Tallyworth card still lists, said as the card does: once every
// employee's pay is in, the step names the card's open steps instead of asking for the pay again.
std::string left_before(const json& card) {
    // "pay" has no phrase here because an open pay step returns its own sentence below.
    static const std::map<std::string, std::string> what = {
        {"deposits", "the tax deposits already made"},
        {"check", "the check against your old 941s"},
        {"leave", "the sick and vacation time still left"}};
    std::vector<std::string> open;
    for (const auto& step : card.value("steps", json::array())) {
        // A step that doesn't say whether it is done is taken as done and left out.
        if (step.value("done", true))
            continue;
        const std::string id = step.value("id", "");
        // Open pay outranks the rest: it returns at once and drops whatever was already collected
        // in `open`.
        if (id == "pay")
            return "Their earlier pay is still to be entered: the Pay from before Tallyworth list "
                   "on this page says who is missing and how.";
        if (const auto it = what.find(id); it != what.end())
            open.push_back(it->second);
    }
    std::string items;
    // The separator goes in front of each item: none before the first, " and " before the last, a
    // comma otherwise. Three items give "A, B and C", two give "A and B", one stands alone.
    for (std::size_t i = 0; i < open.size(); ++i)
        items += (i == 0 ? "" : i + 1 == open.size() ? " and " : ", ") + open[i];
    return fmt::format("Their earlier pay is in; still to do on the Pay from before Tallyworth "
                       "list on this page: {}.",
                       items);
}

} // namespace

// The tests that need no query come first; the database is asked only for a company that passed
// them.
bool show(db::Connection& conn, const std::optional<db::Row>& company,
          const std::map<std::string, std::string>& settings) {
    // The missing company must be tested first, since the second half reads through the optional.
    if (!company || db::number_or_zero(*company, "is_demo") != 0)
        return false;
    const std::int64_t id = company->integer("id");
    // The key carries the company's id, so hiding the list for company 3 leaves company 4's
    // showing. getting_started_hide in help.cpp writes the same key, and any value that isn't
    // empty hides the list.
    if (!setting(settings, fmt::format("getting_started_hidden_{}", id)).empty())
        return false;
    // Only a final run ends the list; a company with nothing but drafts still sees it.
    return !conn.query_one("SELECT 1 FROM payroll_runs WHERE company_id = ? AND status = 'final' "
                           "LIMIT 1",
                           {id});
}

// Gathers the facts first, then appends the steps in the order they are shown. A link that comes
// back empty is kept as an empty href, and the step is listed all the same.
std::vector<Step> steps(db::Connection& conn, const db::Row& company,
                        const std::map<std::string, std::string>& settings, const LinkMaker& link,
                        dates::Date today) {
    const std::int64_t id = company.integer("id");
    // Only what the readiness check and the names read; the full SSN (sealed, opened one by one)
    // only for the rare record without its last four.
    const db::Rows people = conn.query(
        "SELECT id, first_name, last_name, hourly_rate, salary_per_period, hire_date, ssn_last4, "
        "CASE WHEN COALESCE(ssn_last4, '') = '' THEN ssn END AS ssn FROM employees WHERE "
        "company_id = ? AND active = 1 ORDER BY last_name, first_name, id",
        {id});
    const bool finished =
        conn.query_one("SELECT 1 FROM payroll_runs WHERE company_id = ? AND status = 'final' "
                       "LIMIT 1",
                       {id})
            .has_value();
    // MIN without GROUP BY answers one row even when no draft matches, with a null id, so having a
    // row proves nothing and has_draft tests the id too. With several drafts, the lowest id is the
    // one to continue.
    const auto draft = conn.query_one(
        "SELECT MIN(id) AS id FROM payroll_runs WHERE company_id = ? AND status = 'draft'", {id});
    const bool has_draft = draft && !draft->is_null("id");
    // Keeps the query's name order, so front() is the same person in the link, in the names listed
    // and on the button.
    db::Rows not_ready;
    for (const auto& e : people)
        if (!emp_ready(e))
            not_ready.push_back(e);

    const std::string setup = link("main.company_settings", json::object());
    // The fragment is added only to a real address; alone, "#step-business" would look like a link
    // and point into the current page.
    auto at = [&](const char* fragment) { return setup.empty() ? setup : setup + fragment; };

    const bool business =
        !blank(company, "ein") && !blank(company, "address") && !blank(company, "zip");
    // The schedule can't be ticked before the business step is. The workweek day is tested for
    // null and empty text, not as a number, so a zero isn't taken for a missing day.
    const bool schedule = business && !db::column_text(company, "pay_frequency").empty() &&
                          !company.is_null("workweek_start_day") &&
                          db::column_text(company, "workweek_start_day") != "";
    // A UIA rate of zero counts as not entered, so all three fields must be filled for the tick.
    const bool michigan = !blank(company, "mi_withholding_acct") &&
                          !blank(company, "mi_uia_acct") &&
                          db::number_or_zero(company, "suta_rate") > 0;
    // Three cases follow: "no" ticks the step at once, "yes" leaves it to the earlier-pay card,
    // and anything else keeps the question open.
    const std::string answer = db::column_text(company, "paid_before_app");

    std::vector<Step> out;
    out.push_back({"business", "Your business",
                   "Legal name, address and federal EIN (from your IRS letter).", business,
                   at("#step-business"), "Open Company Setup"});
    out.push_back({"schedule", "How often you pay",
                   "Weekly, every two weeks, twice a month or monthly, the first day of your "
                   "workweek and payday.",
                   schedule, at("#step-schedule"), "Set the pay schedule"});
    out.push_back({"michigan", "Michigan tax accounts",
                   "Your Michigan Treasury withholding account, UIA account and UIA rate.",
                   michigan, at("#step-taxes"), "Enter the Michigan numbers"});
    out.push_back({"paying", "How you pay employees",
                   "Direct deposit, printed checks or handwritten checks.",
                   !db::column_text(company, "pay_method").empty(), at("#step-paying"),
                   "Choose how you pay"});
    // The test for people is needed because a company without employees has an empty not_ready
    // list too and would otherwise be ticked.
    Step emps{"employees",
              "Add your employees",
              "Name, address, SSN, hire date, pay rate, W-4 and MI-W4 for each person.",
              !people.empty() && not_ready.empty(),
              "",
              "Add an employee"};
    // With nobody entered the link adds the first employee, with someone incomplete it opens that
    // person's record, and otherwise it leads to the list.
    if (people.empty())
        emps.href = link("employees.new_employee", json::object());
    else if (!not_ready.empty())
        emps.href = link("employees.edit_employee", {{"emp_id", not_ready.front().integer("id")}});
    else
        emps.href = link("employees.list_employees", json::object());
    if (!not_ready.empty()) {
        std::vector<std::string> names;
        // At most three names are spelled out: with five people incomplete the text names three
        // and ends "and 2 more"; with exactly three nothing is added.
        for (std::size_t i = 0; i < not_ready.size() && i < 3; ++i)
            names.push_back(db::column_text(not_ready[i], "first_name") + " " +
                            db::column_text(not_ready[i], "last_name"));
        emps.text = fmt::format(
            "Still missing the pay rate, SSN or hire date: {}{}.", text::join(names, ", "),
            not_ready.size() > 3 ? fmt::format(" and {} more", not_ready.size() - 3)
                                 : std::string());
        emps.button = "Finish " + db::column_text(not_ready.front(), "first_name");
    }
    out.push_back(std::move(emps));
    Step before{"before",
                "Pay earlier this year",
                "Did you pay anyone this year before Tallyworth? If so, their earlier pay is "
                "entered so W-2s and the tax forms come out right.",
                answer == "no",
                at("#step-taxes"),
                "Answer the question"};
    // Answered Yes, the step is done once the earlier pay is in: while the Pay from before
    // Tallyworth card still lists something to do, so does this step.
    if (answer == "yes") {
        // A null card means nothing is left to do. left_before is called only for a card that
        // isn't null, since json's value() throws on null.
        const json card = main::prior_steps_for(conn, company, today, link);
        before.done = card.is_null();
        if (!before.done) {
            before.text = left_before(card);
            const std::string home = link("main.dashboard", json::object());
            before.href = home.empty() ? home : home + "#dash-prior-steps";
            before.button = "Enter the earlier pay";
        }
    }
    out.push_back(std::move(before));
    out.push_back(backup_step(settings, link));
    // The draft's id is read only in the branch where has_draft holds, so the optional is never
    // opened empty. The tick comes from a final run alone; a draft changes just the link and the
    // button.
    out.push_back({"payroll", "Run your first payroll",
                   "Type the hours (or use the Timesheet), click Calculate & preview, look it "
                   "over, then Finalize.",
                   finished,
                   has_draft ? link("runs.edit_run", {{"run_id", draft->integer("id")}})
                             : link("runs.new_run", json::object()),
                   has_draft ? "Continue the payroll" : "Start the first payroll"});
    return out;
}

} // namespace tw::views::getting_started
