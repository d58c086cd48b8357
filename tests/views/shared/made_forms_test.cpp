// Every action that changes a form already made or marked filed asks first, through the real
// pages: on 02/10/2027, after the 2026 W-2 copies were made and the 2026 returns marked filed,
// each is refused without its tick with one sentence naming the form and whom it concerns, and
// changes nothing; with the tick it goes on and says what it changed.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/clock.hpp"
#include "engine/run/void.hpp"
#include "output/made_forms_watch.hpp"
#include "store/setting_keys.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/real_app.hpp"
#include "support/source_dir.hpp"
#include "views/shared/pages.hpp"

#include "made_ask_check.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The browser that World makes for the owner carries this token, and each post in these tests goes
// out through that browser.
const char* TOKEN = "token-for-the-made-forms";

// Acme: Ann Able paid 2,000.00 on 01/09/2026 and 01/23/2026, Bob Baker 1,600.00 on 01/09/2026,
// so box 1 of the 2026 W-2s is 4,000.00 and 1,600.00; Pat Plumber, a contractor, paid 2,500.00
// on 06/01/2026; a 941 deposit of 500.00 for January 2026; Bob overpaid 200.00 on 01/09/2026.
// The W-2 copies of 2026 were made on 01/25/2027; the 941s of Q1 and Q4 2026 and the 2026
// 1099-NECs were marked filed.
struct World {
    // Members are built in this order, before the constructor's body runs, and destroyed in
    // reverse, so the application outlives the clock scope declared last. `b` starts empty and
    // gets its signed-in owner in the body.
    RealApp real;
    Browser b;
    // Ids the constructor fills in as it inserts the rows. The cases build their paths from them,
    // so a case can't be given a path until its World exists.
    std::int64_t acme = 0, ann = 0, bob = 0, first = 0, second = 0, pat = 0, deposit = 0,
                 correction = 0;
    // Built before the constructor's body, so the employees added and the pages asked for there
    // already run on this day. It has to stay the same day as the views' own date set at the top
    // of the body.
    const clock::testing::Scope day{"2027-02-10T10:00:00", true};

    // Without `copies_made`, no W-2 of 2026 was made.
    explicit World(bool copies_made = true) {
        // The views keep a date of their own beside the clock. It isn't a member of World, so it
        // would outlast this object if the destructor didn't reset it.
        views::testing::today() = dates::parse_date("2027-02-10");
        b = real.with_token(real.as("owner", "owner"), TOKEN);
        // The insert names no EIN and no Michigan account number. The Company Setup cases each add
        // one of them, and state() has to cope with their being null.
        acme = real.insert("INSERT INTO companies (name, pay_frequency, paid_before_app) VALUES "
                           "('Acme', 'weekly', 'no')");
        // The new company is made the current one and committed before any employee is added,
        // because the employees go in through the browser's page and not through this connection.
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(acme)));
        c.commit();
        // Employees are added through the page, so their SSN and other fields are stored the way
        // the program itself stores them. The payrolls, filings and payments below are inserted
        // directly.
        ann = added("Ann", "Able", "123-45-6789");
        bob = added("Bob", "Baker", "987-65-4321");
        // Bob is in the first payroll only. An action on the first therefore concerns Ann Able and
        // Bob Baker, and one on the second Ann Able alone, which is how the refusals tell whether
        // the right people are named.
        first = payroll("2026-01-09", {{ann, 2000.0}, {bob, 1600.0}});
        second = payroll("2026-01-23", {{ann, 2000.0}});
        // This log row stands for the making of the copies: its day is the 01/25/2027 that W2_MADE
        // quotes. A test that passes false gets a World where a change to an employee or the
        // company has no W-2 copies to ask about.
        if (copies_made)
            real.insert("INSERT INTO change_log (at, company_id, kind, entity, entity_id, note) "
                        "VALUES ('2027-01-25 15:00:00', ?, 'w2', 'company', ?, "
                        "'W-2 copies for 2026')",
                        {acme, acme});
        // The dates here are quoted in the refusals, so changing one means changing the expected
        // sentences too. Q2 and Q3 have no 941 marked filed. Only the first entry spells out
        // std::tuple; the braces after it take its type.
        for (const auto& [form, key, on] : {std::tuple{"941", "2026-Q1", "2026-04-30"},
                                            {"941", "2026-Q4", "2027-01-31"},
                                            {"1099", "2026", "2027-01-31"}})
            real.insert("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                        "(?, ?, ?, ?)",
                        {acme, form, key, on});
        // Pat has this one payment in 2026, so the 1099 figure starts at 2,500.00; the case that
        // records 500.00 more takes it to 3,000.00, and the one that deletes a payment finds this
        // one.
        pat = real.insert("INSERT INTO contractors (company_id, name) VALUES (?, 'Pat Plumber')",
                          {acme});
        real.insert("INSERT INTO contractor_payments (company_id, contractor_id, pay_date, "
                    "amount, method) VALUES (?, ?, '2026-06-01', 2500, 'check')",
                    {acme, pat});
        deposit = real.insert("INSERT INTO tax_payments (company_id, kind, period_key, amount, "
                              "paid_date, method) VALUES (?, '941', '2026-01', 500, "
                              "'2026-02-13', 'electronic')",
                              {acme});
        // The correction points at Bob and at the first payroll, so it has to come after both. Its
        // id is kept because the correction pages are addressed by it, not by the id of the
        // overpayment row below.
        correction = real.insert("INSERT INTO pay_corrections (company_id, employee_id, "
                                 "orig_run_id, orig_pay_date, kind, amount) VALUES (?, ?, ?, "
                                 "'2026-01-09', 'over', 200)",
                                 {acme, bob, first});
        // The overpayment belongs to the correction just made and repeats its 200.00 and its
        // original pay date. No cash has been repaid yet: overpayment_cash starts with no row, so
        // the repayment case shows in state() as a count going from 0 to 1.
        real.insert("INSERT INTO overpayments (correction_id, company_id, employee_id, amount, "
                    "orig_pay_date, deadline, consent_date, consent_amount) VALUES (?, ?, ?, "
                    "200, '2026-01-09', '2026-07-09', '2026-01-20', 50)",
                    {correction, acme, bob});
    }
    // Without the reset, a later test in the same program would go on seeing 02/10/2027 as the
    // views' date.
    ~World() { views::testing::today().reset(); }

    // Posts the new employee form and returns the id of the employee it made. It needs the current
    // company to be set already, and it gives both employees the same job details, so that Ann and
    // Bob differ only in name and SSN.
    std::int64_t added(const std::string& first_name, const std::string& last_name,
                       const std::string& ssn) {
        auto r = b.post("/employees/new", form({{"first_name", first_name},
                                                {"last_name", last_name},
                                                {"ssn", ssn},
                                                {"pay_type", "hourly"},
                                                {"hourly_rate", "15"},
                                                {"hire_date", "2026-01-05"},
                                                {"state", "MI"},
                                                {"active", "1"},
                                                {"vac_method", "none"},
                                                {"vac_weeks_grant", "annual"}}));
        // This is an EXPECT because an ASSERT returns without a value and can't stand in a
        // function that returns one. On a failure the page's first 2,000 characters show which
        // field was turned down.
        EXPECT_EQ(r.status, 302) << r.body.substr(0, 2000);
        // The messages of this save are read and dropped here, so that a test which later reads
        // the flashes gets those of its own post.
        real.flashes(b);
        // The id is what follows the last slash of the page redirected to: a location ending in
        // "/7" gives 7. If the save was refused and there is no number there, std::stoll throws
        // and the test ends at once.
        return std::stoll(r.location().substr(r.location().rfind('/') + 1));
    }
    // Inserts a final payroll with one pay line for each employee and returns its id. No tax, tip
    // or deferral is set: net equals gross, and a test that needs such a figure updates the pay
    // lines afterwards.
    std::int64_t payroll(const std::string& pay_date,
                         const std::vector<std::pair<std::int64_t, double>>& lines) {
        // The period starts and ends on the pay date. The quarter and year that the refusals name
        // follow from that one date: 2026-01-09 gives the W-2s of 2026 and the Form 941 of Q1
        // 2026.
        const auto run = real.insert("INSERT INTO payroll_runs (company_id, period_start, "
                                     "period_end, pay_date, status, pay_group_id) VALUES (?, ?, "
                                     "?, ?, 'final', 0)",
                                     {acme, pay_date, pay_date, pay_date});
        // The lines are inserted in the order given. The case that records a deposit relies on it:
        // it puts withholding on the line with the lowest id, which is Ann's in the first payroll.
        for (const auto& [emp, gross] : lines)
            real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, "
                        "?, ?)",
                        {run, emp, gross, gross});
        return run;
    }
    // What the actions may change, read together: a change shows as a different text.
    std::string state() {
        // A new connection each time, so it reads what the pages have committed. A new kind of
        // action needs what it writes added here: otherwise before and after read alike, the check
        // after a refusal proves nothing and the check after the tick fails.
        auto c = db::connect(real.db_path);
        std::string out;
        // Id and status together show each way a payroll can change: a void changes the status, a
        // deletion takes the row away or changes its status, and a correction adds a copy.
        for (const auto& r : c.query("SELECT id, status FROM payroll_runs ORDER BY id"))
            out += r.text("id") + r.text("status") + ";";
        // Beside name, SSN and address, this reads the answers behind box 13 and box 14b, since
        // the employee page is posted with each of these changed in turn.
        for (const auto& r : c.query("SELECT ssn, first_name, last_name, address, "
                                     "w2_retirement_plan, tip_occupation_code1 FROM employees "
                                     "ORDER BY id"))
            out += r.text("ssn") + r.text("first_name") + r.text("last_name") + r.text("address") +
                   r.text("w2_retirement_plan") + r.text("tip_occupation_code1") + ";";
        // A count is enough here because the contractor cases add or remove a whole payment and
        // never edit one.
        out += std::to_string(real.count("SELECT COUNT(*) FROM contractor_payments")) + ";";
        // In SQL, joining text to a null gives null, so one missing EIN would blank the whole
        // string without COALESCE. The name needs none, as World always gives one.
        out += c.query_one("SELECT COALESCE(ein, '') || name || COALESCE(mi_withholding_acct, "
                           "'') || COALESCE(depositor_schedule, '') AS e FROM companies")
                   ->text("e") +
               ";";
        // A sum over no rows is null in SQL. COALESCE turns it to 0, so the text goes from 0 to
        // the 100.00 typed in the Michigan case of the company totals.
        out +=
            c.query_one("SELECT COALESCE(SUM(amount), 0) AS m FROM prior_mi_paid")->text("m") + ";";
        // Name and address are both read, because one contractor case changes the address alone
        // and another the name.
        for (const auto& r : c.query("SELECT name, address FROM contractors ORDER BY id"))
            out += r.text("name") + r.text("address") + ";";
        // Deposits are recorded or removed as whole rows, so the count moves by one either way.
        out += std::to_string(real.count("SELECT COUNT(*) FROM tax_payments")) + ";";
        out += std::to_string(real.count("SELECT COUNT(*) FROM overpayment_cash")) + ";";
        // Cancelling an overpayment leaves its row in place and shows here, in the decision, not
        // in the count of repayments above.
        for (const auto& r : c.query("SELECT decision FROM overpayments ORDER BY id"))
            out += r.text("decision") + ";";
        // The pay typed for the time before the program, summed over employees: the case that
        // types 100 for Bob takes it from 0 to 100.
        out += c.query_one("SELECT COALESCE(SUM(gross), 0) AS g FROM prior_wages")->text("g");
        // The slash keeps the two sums apart. Without it 12 and 3 would read the same as 1 and 23,
        // and a change could go unseen.
        out += "/" + c.query_one("SELECT COALESCE(SUM(deposits_941), 0) AS d FROM "
                                 "prior_quarters")
                         ->text("d");
        return out;
    }
};

// A form's fields as a post's body (never empty: a post carries something).
std::string body_of(const Fields& fields) {
    // Joins the fields as name=value pairs: name Acme and kind individual become
    // "name=Acme&kind=individual". Only values are quoted, so a field's name has to be plain text
    // that needs no quoting.
    std::string body;
    for (const auto& [k, v] : fields)
        body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    // The placeholder also lets a test add the tick to whatever comes back: with no fields the
    // second post is "x=1&confirm_w2=1", with no special case for an empty body.
    return body.empty() ? "x=1" : body;
}

// The W-2 part of every payroll action's sentence, and the 941 of Q1 2026 beside it.
const std::string W2_MADE = "W-2s of 2026 were already made (W-2 copies on 01/25/2027)";
// Starts in lower case because it follows a colon or a semicolon inside a sentence. The date is
// the one World gives the Q1 filing.
const std::string Q1_FILED = "the Form 941 of Q1 2026 was marked filed on 04/30/2026";

// The Michigan returns of 2026 marked filed: the Q1 Form 5080 and the yearly 5081.
void michigan_filed(World& t) {
    // World marks no Michigan return filed. A case that needs them calls this from its path, so
    // the refusals of the other cases carry no word of Michigan.
    for (const auto& [form, key, on] :
         {std::tuple{"mi5080", "2026-Q1", "2026-04-20"}, {"mi5081", "2026", "2027-02-01"}})
        t.real.insert("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                      "(?, ?, ?, ?)",
                      {t.acme, form, key, on});
}
// The two returns stand in the order of the sentence, quarter first and then year, joined by a
// semicolon. The dates are those michigan_filed inserts.
const std::string MI_FILED = "the Michigan Form 5080 of Q1 2026 was marked filed on 04/20/2026; "
                             "the 2026 Michigan Form 5081 was marked filed on 02/01/2027";
const std::string MI_LINES =
    "line 10 (payments) and the balance of the Michigan Form 5080 of Q1 2026 and lines 18 and 21 "
    "(payments) and the balance of the 2026 Michigan Form 5081: the Michigan Form 5080 of Q1 "
    "2026 needs an amended Form 5080; the 2026 Michigan Form 5081 needs an amended Form 5081";
// The promise in the tick, without the words before the colon, which differ by page: "Remove it
// anyway" in the tax payments log, "Save anyway" in the company totals.
const std::string MI_TICK =
    "I'll file an amended Form 5080 for Q1 2026 and file an amended 2026 Form 5081";

// Builds the whole refusal for an action on a payroll paid in Q1 2026. `doing` is the subject of
// "changes", `verb` follows "To", and `names` comes in twice, once for whose W-2 changes and once
// in the tick. With "Not voided", "voiding this payroll", "void it" and "Void anyway" it reads
// "Not voided: ..., and voiding this payroll changes ... To void it all the same, tick "Void
// anyway: ...". A payroll of another quarter needs its own sentence, as Q1 is written in.
std::string payroll_refusal(const std::string& not_done, const std::string& doing,
                            const std::string& names, const std::string& verb,
                            const std::string& anyway, const std::string& button) {
    // The result is compared with the page's message as a whole, so a comma or a capital that
    // differs fails the test. Reword here and in the pages together.
    return not_done + ": " + W2_MADE + "; " + Q1_FILED + ", and " + doing +
           " changes the 2026 W-2 of " + names +
           " and the Form 941 of Q1 2026: each of those W-2s needs a corrected W-2 (Form W-2c), "
           "and SSA a Form W-3c; the Form 941 of Q1 2026 needs a Form 941-X. To " +
           verb + " all the same, tick \"" + anyway + ": I'll give " + names +
           " a corrected 2026 W-2 (Form W-2c) and file a Form 941-X for Q1 2026\" beside the " +
           button + " button.";
}

// One action that asks, through its page: where it posts, what it posts, the refusal it is
// flashed without the tick and a part of what it says with the tick.
struct Refused {
    // More than one case may carry the same action. The test that scans the source reads this name
    // to see that each action of the pages is covered, so it has to match the constant's name
    // there letter for letter.
    const char* action; // the page's action, as the source names it
    // The label shown with a failure, to tell which case of the table it belongs to.
    const char* what;
    // Gives the address to post to, and may first insert what the case needs. It has side effects,
    // so a test calls it once for each World and before reading state(): otherwise the setup would
    // look like a change made by the post.
    std::function<std::string(World&)> path;
    // A contractor_id left empty here is filled with Pat's id when the case runs, as the id isn't
    // known while the table is built.
    Fields fields;
    // Compared whole, not in part, whether it comes as a flash or is drawn on the page.
    std::string refusal; // flashed as an error without the tick
    std::string done;    // a part of what is said with the tick
};

// After a refusal nothing says it was saved or done, and the page that holds the button (the one
// the post redirects to, or draws at once) draws the very tick the refusal names beside it.
void expect_refused_with_tick(World& t, const Reply& r, const Flashes& said,
                              const std::string& refusal) {
    // The messages are handed in because the caller has already read them. Of these, none may be a
    // success; that the refusal itself was said is checked by the caller.
    for (const auto& [message, category] : said)
        EXPECT_NE(category, "success") << "said on a refusal: " << message;
    // The part from '#' on is cut off, as a fragment is for the browser and not for the server:
    // "/payroll/1#void" is fetched as "/payroll/1". With no '#', find gives npos and substr keeps
    // the whole address. A status other than 302 means the reply itself is the page.
    const std::string page =
        r.status == 302 ? t.b.get(r.location().substr(0, r.location().find('#'))).body : r.body;
    // Looked for in the page as well as in the flashes, since a page drawn at once may carry its
    // messages in its own text.
    EXPECT_FALSE(has(page, "Employee saved.")) << "said on a refusal";
    // The tick's words are taken from the refusal, not given separately, so the sentence and the
    // checkbox can't drift apart unnoticed.
    expect_tick_drawn(page, refusal);
}

// Builds the table without a World, which is why paths are functions that are given one. Two tests
// use it: one runs each case, the other reads just the action names and so needs no application.
std::vector<Refused> refusal_cases() {
    // The fields of the employee form with the values Ann was added with, but for the SSN:
    // 111-22-3333 in place of 123-45-6789. As the rest is unchanged, the refusal should speak of
    // the SSN alone.
    const Fields employee_form = {{"first_name", "Ann"},  {"last_name", "Able"},
                                  {"ssn", "111-22-3333"}, {"pay_type", "hourly"},
                                  {"hourly_rate", "15"},  {"hire_date", "2026-01-05"},
                                  {"state", "MI"},        {"active", "1"},
                                  {"vac_method", "none"}, {"vac_weeks_grant", "annual"}};
    // The copies below are changed by position: 1 is the last name and 2 the SSN. Putting a field
    // in front of them in the list above would change the wrong one without an error.
    Fields renamed = employee_form;
    renamed[1].second = "Able-Cole";
    // The masked form, with the last four digits of Ann's own SSN, leaves the number as it is. The
    // refusal expected for this case names the name and says nothing of the SSN.
    renamed[2].second = "XXX-XX-6789";
    // Ann as she is, but for an address (box f), or the answer to box 13's question: she has no
    // retirement deferral, so "yes" ticks a box her 2026 W-2 left empty.
    Fields moved = employee_form;
    // Again the masked SSN, so that the address, or whatever the copies of this form add, is the
    // one thing that changes.
    moved[2].second = "XXX-XX-6789";
    // The address has to stay the last field: the next two variants are made by taking off or
    // replacing the last one.
    moved.emplace_back("address", "12 Elm St");
    Fields in_plan = moved;
    // Takes off the address added above. If it stayed, the save would change the address of the
    // copies as well as box 13, and the refusal would have more to say.
    in_plan.pop_back();
    in_plan.emplace_back("benefits_shown", "1");
    in_plan.emplace_back("w2_retirement_plan", "yes");
    Fields tipped = moved;
    // Replaces the address with the occupation code, so this form changes box 14b and not the
    // address.
    tipped.back() = {"tip_occupation_code1", "102"};
    // Each refusal is built the same way: what was made or filed, what the action changes, what
    // that needs, then the tick and the button it stands beside. The period comes from the date of
    // the money, not from the payroll first concerned: Bob was overpaid on 01/09/2026, but a
    // repayment dated 12/28/2026 changes the Form 941 of Q4.
    return {
        {"VOID_ACTION",
         "void of the 01/09/2026 payroll: box 1 2,000.00 and 1,600.00 go",
         [](World& t) { return "/payroll/" + std::to_string(t.first) + "/void"; },
         {{"note", "wrong week"}},
         payroll_refusal("Not voided", "voiding this payroll", "Ann Able, Bob Baker", "void it",
                         "Void anyway", "Void"),
         "This changed the 2026 W-2 of Ann Able, Bob Baker and the Form 941 of Q1 2026"},
        {"CORRECT_ACTION",
         "Void & correct of the 01/09/2026 payroll",
         [](World& t) { return "/payroll/" + std::to_string(t.first) + "/correct"; },
         {},
         payroll_refusal("Not voided", "voiding this payroll to correct it", "Ann Able, Bob Baker",
                         "void it", "Void & correct anyway", "Void & correct"),
         "This changed the 2026 W-2 of Ann Able, Bob Baker"},
        {"DELETE_ACTION",
         "Delete of the 01/23/2026 payroll: Ann's box 1 4,000.00 to 2,000.00",
         [](World& t) { return "/payroll/" + std::to_string(t.second) + "/delete_final"; },
         {{"del_reason", "entered twice"}},
         payroll_refusal("The payroll was not deleted", "deleting this payroll", "Ann Able",
                         "delete it", "Delete anyway", "Delete this payroll"),
         "This changed the 2026 W-2 of Ann Able and the Form 941 of Q1 2026"},
        {"CASH_ACTION",
         "repayment outside payroll dated 12/28/2026: Bob's box 1 1,600.00 to 1,400.00",
         [](World& t) { return "/corrections/" + std::to_string(t.correction) + "/cash"; },
         {{"cash_amount", "200.00"}, {"cash_date", "2026-12-28"}, {"cash_method", "check"}},
         "Not recorded: " + W2_MADE +
             "; the Form 941 of Q4 2026 was marked filed on 01/31/2027, and recording this "
             "repayment changes the 2026 W-2 of Bob Baker and the Form 941 of Q4 2026: each of "
             "those W-2s needs a corrected W-2 (Form W-2c), and SSA a Form W-3c; the Form 941 of "
             "Q4 2026 needs a Form 941-X. To record it all the same, tick \"Record it anyway: "
             "I'll give Bob Baker a corrected 2026 W-2 (Form W-2c) and file a Form 941-X for Q4 "
             "2026\" beside the Record the repayment button.",
         "This changed the 2026 W-2 of Bob Baker and the Form 941 of Q4 2026"},
        {"SAVE_IDENTITY", "a new SSN on the employee page",
         [](World& t) { return "/employees/" + std::to_string(t.ann); }, employee_form,
         "Not saved: " + W2_MADE +
             ", and saving this changes the 2026 W-2 of Ann Able, which carries the SSN as it "
             "was: it needs a corrected W-2 (Form W-2c) showing the SSN filed and the right one, "
             "and SSA a Form W-3c. To save it all the same, tick \"Save anyway: I'll give Ann "
             "Able a corrected 2026 W-2 (Form W-2c)\" beside the Save employee button.",
         "This changed the 2026 W-2 of Ann Able, which carries the SSN as it was"},
        {"SAVE_IDENTITY", "a new last name on the employee page",
         [](World& t) { return "/employees/" + std::to_string(t.ann); }, renamed,
         "Not saved: " + W2_MADE +
             ", and saving this changes the 2026 W-2 of Ann Able, which carries the name as it "
             "was: it needs a corrected W-2 (Form W-2c) showing the name filed and the right "
             "one, and SSA a Form W-3c. To save it all the same, tick \"Save anyway: I'll give "
             "Ann Able a corrected 2026 W-2 (Form W-2c)\" beside the Save employee button.",
         "which carries the name as it was"},
        {"RECORD_PAYMENT",
         "a contractor payment dated 12/15/2026: the 1099 figure 2,500.00 to 3,000.00",
         [](World&) { return std::string("/contractors/payment"); },
         {{"contractor_id", ""},
          {"pay_date", "2026-12-15"},
          {"amount", "500.00"},
          {"method", "check"}},
         "Not recorded: the 2026 Forms 1099-NEC were marked filed on 01/31/2027, and recording "
         "this payment changes the 2026 Form 1099-NEC of Pat Plumber: it needs a corrected Form "
         "1099-NEC. To record it all the same, tick \"Record it anyway: I'll give Pat Plumber a "
         "corrected 2026 Form 1099-NEC\" beside the Record payment button.",
         "This changed the 2026 Form 1099-NEC of Pat Plumber"},
        {"DELETE_PAYMENT",
         "deleting a contractor payment of 2026",
         [](World& t) {
             // World doesn't keep the payment's id, so it is looked up. There is one payment, and
             // ordering by id makes the choice plain.
             auto c = db::connect(t.real.db_path);
             return "/contractors/payment/" +
                    c.query_one("SELECT id FROM contractor_payments ORDER BY id LIMIT 1")
                        ->text("id") +
                    "/delete";
         },
         {},
         "Not deleted: the 2026 Forms 1099-NEC were marked filed on 01/31/2027, and deleting "
         "this payment changes the 2026 Form 1099-NEC of Pat Plumber: it needs a corrected Form "
         "1099-NEC. To delete it all the same, tick \"Delete it anyway: I'll give Pat Plumber a "
         "corrected 2026 Form 1099-NEC\" beside the Delete button.",
         "This changed the 2026 Form 1099-NEC of Pat Plumber"},
        {"SAVE_EIN",
         "a new EIN in Company Setup",
         [](World&) { return std::string("/company/settings"); },
         {{"name", "Acme"}, {"ein", "38-1234567"}},
         // The returns marked filed stay as filed; the 1099-NEC carries the payer's TIN.
         "Nothing was saved: " + W2_MADE +
             "; returns were marked filed (the Form 941 of Q1 2026 on 04/30/2026, the Form 941 "
             "of Q4 2026 on 01/31/2027); the 2026 Forms 1099-NEC was marked filed on "
             "01/31/2027, and saving a new EIN changes the 2026 W-2 of Ann Able, Bob Baker, "
             "which carries the EIN as it was, the returns marked filed and the 2026 Forms "
             "1099-NEC: the 2026 W-2s need a corrected W-2 (Form W-2c), and SSA a Form W-3c "
             "showing the EIN filed and the right one; the returns marked filed stay as filed; "
             "the 2026 Forms 1099-NEC needs corrected Forms 1099-NEC. To save it all the same, "
             "tick \"Save anyway: I'll give Ann Able, Bob Baker a corrected 2026 W-2 (Form "
             "W-2c), tell the agencies of the returns marked filed if the EIN they were filed "
             "under was wrong and give the contractors and the IRS corrected 2026 Forms "
             "1099-NEC\" beside the Save company settings button.",
         "which carries the EIN as it was"},
        {"SAVE_CONTRACTOR",
         "a contractor's new address: the 1099-NEC filed carries it",
         [](World& t) { return "/contractors/" + std::to_string(t.pat); },
         {{"name", "Pat Plumber"}, {"kind", "individual"}, {"address", "9 Oak Ave"}},
         "Not saved: the 2026 Forms 1099-NEC was marked filed on 01/31/2027, and saving this "
         "changes the 2026 Forms 1099-NEC: it needs corrected Forms 1099-NEC. To save it all "
         "the same, tick \"Save anyway: I'll give the contractors and the IRS corrected 2026 "
         "Forms 1099-NEC\" beside the Save contractor button.",
         "This changed the 2026 Forms 1099-NEC"},
        {"SAVE_CONTRACTOR",
         "a contractor's new name",
         [](World& t) { return "/contractors/" + std::to_string(t.pat); },
         {{"name", "Pat Plumbing"}, {"kind", "individual"}},
         "Not saved: the 2026 Forms 1099-NEC were marked filed on 01/31/2027, and saving this "
         "changes the 2026 Form 1099-NEC of Pat Plumber, which carries the name as it was: it "
         "needs a corrected Form 1099-NEC. To save it all the same, tick \"Save anyway: I'll "
         "give Pat Plumber a corrected 2026 Form 1099-NEC\" beside the Save contractor button.",
         "This changed the 2026 Form 1099-NEC of Pat Plumber, which carries the name as it was"},
        {"REMOVE_DEPOSIT",
         "removing a deposit of a quarter whose 941 was marked filed: lines 13-14",
         [](World& t) { return "/tax-payments/log/" + std::to_string(t.deposit) + "/delete"; },
         {},
         "Not removed: " + Q1_FILED +
             ", and removing this entry changes lines 13 and 14 (deposits, balance due) of the "
             "Form 941 of Q1 2026: they no longer match the return filed, which needs a Form "
             "941-X. To remove it all the same, tick \"Remove it anyway: I'll file a Form 941-X "
             "for Q1 2026\" beside the Remove button.",
         "This changed lines 13 and 14 (deposits, balance due) of the Form 941 of Q1 2026"},
        {"RESTORE_ACTION",
         "deleting the Void & correct copy of the 01/09/2026 payroll puts it back",
         [](World& t) {
             // Sets up the state this case starts from: the engine is called directly, which voids
             // the first payroll and makes its correction copy without going through the page and
             // its question.
             auto c = db::connect(t.real.db_path);
             const auto copy = engine::correct_run(c, t.first);
             // The address is that of a draft's deletion, not the delete_final used for a finished
             // payroll. Deleting the copy brings the voided payroll back, so the W-2s change
             // although what is deleted was never final.
             return "/payroll/" + std::to_string(copy) + "/delete";
         },
         {},
         payroll_refusal("Not deleted",
                         "deleting this correction draft (which puts the voided payroll back)",
                         "Ann Able, Bob Baker", "delete it", "Delete it anyway",
                         "Delete this correction draft"),
         "This changed the 2026 W-2 of Ann Able, Bob Baker"},
        {"REMOVE_IMPORTED_ACTION",
         "removing an old-program payroll of 01/02/2026",
         [](World& t) {
             // Inserted by hand because payroll() sets neither a run type nor a period apart from
             // the pay date. The period begins on 12/27/2025, yet the pay date of 01/02/2026 puts
             // the pay in the W-2 of 2026 and in Q1.
             const auto run = t.real.insert(
                 "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                 "status, run_type, pay_group_id) VALUES (?, '2025-12-27', '2026-01-02', "
                 "'2026-01-02', 'final', 'imported', 0)",
                 {t.acme});
             // Ann alone is paid on it, so the refusal must leave Bob out. Removing it takes
             // 500.00 off her gross of 2026, from 4,500.00 to 4,000.00.
             t.real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, "
                           "?, 500, 500)",
                           {run, t.ann});
             return "/payroll/" + std::to_string(run) + "/remove_imported";
         },
         {},
         payroll_refusal("Not removed", "removing this payroll", "Ann Able", "remove it",
                         "Remove anyway", "Remove this old-program payroll"),
         "This changed the 2026 W-2 of Ann Able and the Form 941 of Q1 2026"},
        {"CANCEL_ACTION",
         "cancelling an overpayment repaid 50.00 outside payroll on 12/28/2026",
         [](World& t) {
             // The path knows the correction's id, but cash rows point at the overpayment, so the
             // insert selects that id itself. With 50.00 repaid on 12/28/2026, cancelling the
             // overpayment reaches the Form 941 of Q4, the quarter of the repayment. The row goes
             // in before state() is read and so isn't taken for a change.
             t.real.insert("INSERT INTO overpayment_cash (overpayment_id, amount, paid_date, "
                           "method) SELECT id, 50, '2026-12-28', 'check' FROM overpayments");
             return "/corrections/" + std::to_string(t.correction) + "/decide";
         },
         {{"decision", "cancel"}, {"decision_reason", "she was right"}},
         "Not decided: " + W2_MADE +
             "; the Form 941 of Q4 2026 was marked filed on 01/31/2027, and cancelling this "
             "overpayment changes the 2026 W-2 of Bob Baker and the Form 941 of Q4 2026: each of "
             "those W-2s needs a corrected W-2 (Form W-2c), and SSA a Form W-3c; the Form 941 of "
             "Q4 2026 needs a Form 941-X. To decide it all the same, tick \"Cancel it anyway: "
             "I'll give Bob Baker a corrected 2026 W-2 (Form W-2c) and file a Form 941-X for Q4 "
             "2026\" beside the Save the decision button.",
         "This changed the 2026 W-2 of Bob Baker and the Form 941 of Q4 2026"},
        {"SAVE_PRIOR",
         "pay before the program typed for 2026",
         [](World& t) { return "/employees/" + std::to_string(t.bob) + "/prior"; },
         {{"year", "2026"},
          {"prior_mode", "quarter"},
          {"gross_1", "100"},
          {"ss_1", "6.20"},
          {"medicare_1", "1.45"},
          {"through_date_1", "2026-01-04"},
          {"confirm_warnings", "1"}},
         // The 941 filed of the quarter the earlier pay falls in counts it; every other 941 of
         // the year only says in its notes that the year holds pay before Tallyworth, and a
         // note is no figure: no Form 941-X is asked of them.
         "Not saved: " + W2_MADE + "; " + Q1_FILED +
             ", and saving a change to it changes the 2026 W-2 of Bob Baker and the Form 941 of "
             "Q1 2026: each of those W-2s needs a corrected W-2 (Form W-2c), and SSA a Form "
             "W-3c; the Form 941 of Q1 2026 needs a Form 941-X. To save it all the same, tick "
             "\"Save anyway: I'll give Bob Baker a corrected 2026 W-2 (Form W-2c) and file a "
             "Form 941-X for Q1 2026\" beside the Save pay before Tallyworth button.",
         "This changed the 2026 W-2 of Bob Baker"},
        {"SAVE_PRIOR_COMPANY",
         "941 deposits of Q1 2026 typed in the company totals before the program",
         [](World&) { return std::string("/employees/prior-company"); },
         {{"deposits_qtr_2026_1", "100.00"}},
         "Not saved: " + Q1_FILED +
             ", and saving a change to their deposits changes lines 13 and 14 (deposits, "
             "balance due) of the Form 941 of Q1 2026: they no longer match the return filed, "
             "which needs a Form 941-X. To save it all the same, tick \"Save anyway: I'll file "
             "a Form 941-X for Q1 2026\" beside the Save company totals button.",
         "This changed lines 13 and 14 (deposits, balance due) of the Form 941 of Q1 2026"},
        {"SAVE_IDENTITY", "a new address on the employee page: the copies given carry the old one",
         [](World& t) { return "/employees/" + std::to_string(t.ann); }, moved,
         "Not saved: " + W2_MADE +
             ", and saving this changes the 2026 W-2 of Ann Able, whose copies carry the address "
             "as it was: SSA takes no Form W-2c for an address; give the employee a new copy "
             "with the new one, marked REISSUED STATEMENT (the W-2 page makes their copies "
             "again; write the words on them). To save it all the same, tick \"Save anyway: "
             "I'll give Ann Able a reissued 2026 W-2 marked REISSUED STATEMENT\" beside the Save "
             "employee button.",
         "This changed the 2026 W-2 of Ann Able, whose copies carry the address as it was"},
        {"SAVE_IDENTITY", "box 13 ticked by a new retirement plan answer",
         [](World& t) { return "/employees/" + std::to_string(t.ann); }, in_plan,
         "Not saved: " + W2_MADE +
             ", and saving this changes box 13 (Retirement plan) of the 2026 W-2 of Ann Able: "
             "it needs a corrected W-2 (Form W-2c) showing box 13 as filed and as it should be, "
             "and SSA a Form W-3c. To save it all the same, tick \"Save anyway: I'll give Ann "
             "Able a corrected 2026 W-2 (Form W-2c)\" beside the Save employee button.",
         "This changed box 13 (Retirement plan) of the 2026 W-2 of Ann Able"},
        {"SAVE_IDENTITY", "a tipped occupation code for Ann, paid 80.00 of tips in 2026: box 14b",
         [](World& t) {
             // The code matters to box 14b only for someone with tips in the year, so Ann is given
             // some first. The test further down posts the same code for her without tips and
             // expects no question.
             t.real.insert("UPDATE pay_lines SET tips_cash = 80 WHERE employee_id = ?", {t.ann});
             return "/employees/" + std::to_string(t.ann);
         },
         tipped,
         "Not saved: " + W2_MADE +
             ", and saving this changes box 14b (Treasury tipped occupation code) of the 2026 "
             "W-2 of Ann Able: it needs a corrected W-2 (Form W-2c) showing box 14b as filed and "
             "as it should be, and SSA a Form W-3c. To save it all the same, tick \"Save anyway: "
             "I'll give Ann Able a corrected 2026 W-2 (Form W-2c)\" beside the Save employee "
             "button.",
         "This changed box 14b (Treasury tipped occupation code) of the 2026 W-2 of Ann Able"},
        {"SAVE_COMPANY",
         "a new company name in Company Setup: box c, and no word of the 941s marked filed",
         [](World&) { return std::string("/company/settings"); },
         {{"name", "Acme Tools"}},
         "Nothing was saved: " + W2_MADE +
             ", and saving this changes the 2026 W-2 of Ann Able, Bob Baker, which carries the "
             "company's name and address as they were (box c): SSA takes no Form W-2c for "
             "these; if they were right when the W-2s were made, nothing is needed, and if they "
             "were wrong, give the employees new copies marked REISSUED STATEMENT (the W-2 page "
             "makes them again with the new ones). To save it all the same, tick \"Save anyway: "
             "I'll give Ann Able, Bob Baker reissued 2026 W-2s if the old name or address was "
             "wrong\" beside the Save company settings button.",
         "which carries the company's name and address as they were (box c)"},
        {"SAVE_COMPANY",
         "a Michigan account number in Company Setup: box 15",
         [](World&) { return std::string("/company/settings"); },
         {{"name", "Acme"}, {"mi_withholding_acct", "TR1234567"}},
         // Asked once with what the watch finds: the 1099-NEC filed carries the payer's state
         // number too.
         "Nothing was saved: " + W2_MADE +
             "; the 2026 Forms 1099-NEC was marked filed on 01/31/2027, and saving this changes "
             "the 2026 W-2 of Ann Able, Bob Baker, which carries the Michigan account number as "
             "it was (box 15) and the 2026 Forms 1099-NEC: the 2026 W-2s need a corrected W-2 "
             "(Form W-2c) for the employees and Michigan Treasury; the 2026 Forms 1099-NEC needs "
             "corrected Forms 1099-NEC. To save it all the same, tick \"Save anyway: I'll give "
             "Ann Able, Bob Baker a corrected 2026 W-2 (Form W-2c) and send Michigan Treasury "
             "its copy and give the contractors and the IRS corrected 2026 Forms 1099-NEC\" "
             "beside the Save company settings button.",
         "which carries the Michigan account number as it was (box 15)"},
        {"REMOVE_DEPOSIT",
         "removing a Michigan payment of January 2026: the Q1 5080 and the 5081 count it",
         [](World& t) {
             // Has to come first: with no Michigan return marked filed, the removal would have
             // nothing to ask about.
             michigan_filed(t);
             // A Michigan payment for January, which both returns count: the month lies in Q1 and
             // in 2026. World's own deposit is for the 941 and wouldn't touch them.
             const auto id = t.real.insert(
                 "INSERT INTO tax_payments (company_id, kind, period_key, amount, paid_date, "
                 "method) VALUES (?, 'mi_wh', '2026-01', 120, '2026-02-20', 'electronic')",
                 {t.acme});
             return "/tax-payments/log/" + std::to_string(id) + "/delete";
         },
         {},
         "Not removed: " + MI_FILED + ", and removing this entry changes " + MI_LINES +
             ". To remove it all the same, tick \"Remove it anyway: " + MI_TICK +
             "\" beside the Remove button.",
         "This changed line 10 (payments) and the balance of the Michigan Form 5080 of Q1 2026"},
        {"SAVE_PRIOR_COMPANY",
         "Michigan withholding paid before the program for Q1 2026, in the company totals",
         [](World& t) {
             // The same two returns as in the case above, reached another way: the amount typed is
             // for Q1 2026 in the company totals, not an entry of the payments log, and both lead
             // to the same lines.
             michigan_filed(t);
             return std::string("/employees/prior-company");
         },
         {{"mi_paid_shown", "1"}, {"mi_paid_2026_1", "100.00"}},
         "Not saved: " + MI_FILED + ", and saving a change to their deposits changes " + MI_LINES +
             ". To save it all the same, tick \"Save anyway: " + MI_TICK +
             "\" beside the Save company totals button.",
         "lines 18 and 21 (payments) and the balance of the 2026 Michigan Form 5081"},
        {"RECORD_DEPOSIT",
         "a 941 deposit for January 2026 recorded: lines 13-14 of Q1",
         [](World& t) {
             // 1,000.00 withheld on 01/09/2026, 500.00 deposited: 500.00 still owed.
             t.real.insert("UPDATE pay_lines SET fit = 1000 WHERE id = (SELECT MIN(id) FROM "
                           "pay_lines)");
             // The address names the tax and the month being paid. The 100.00 posted is less than
             // the 500.00 still owed, so after it 400.00 is left: 1,000.00 - 500.00 - 100.00.
             return std::string("/tax-payments/pay/941/2026-01/log");
         },
         {{"log_method", "electronic"}, {"paid_date", "2026-02-14"}, {"paid_amount", "100.00"}},
         "Not recorded: " + Q1_FILED +
             ", and recording this payment changes lines 13 and 14 (deposits, balance due) of the "
             "Form 941 of Q1 2026: they no longer match the return filed, which needs a Form "
             "941-X. To record it all the same, tick \"Record it anyway: I'll file a Form 941-X "
             "for Q1 2026\" beside the Record payment button.",
         "This changed lines 13 and 14 (deposits, balance due) of the Form 941 of Q1 2026"},
    };
}

// Each case posts the same body twice to the same World, first without the tick and then with it.
// The second post shows that the refusal left everything ready to go on, and that the tick alone
// made the difference.
TEST(MadeForms, EveryActionChangingAFormMadeOrFiledAsksFirst) {
    const std::vector<Refused> cases = refusal_cases();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new World for each case, as the second post really does void, delete or save. A shared
        // one would hand the next case other figures and other names.
        World t;
        // A copy, because the table is const and the contractor's id differs from its empty
        // placeholder once Pat exists.
        Fields fields = c.fields;
        for (auto& [k, v] : fields)
            if (k == "contractor_id")
                v = std::to_string(t.pat);
        // The order of these lines matters: the path may insert rows, so it runs before the state
        // is read, and the state is read before the first post.
        const std::string path = c.path(t);
        const std::string before = t.state();
        const std::string body = body_of(fields);

        // A refusal comes in one of two ways: a redirect (302) with the message flashed, or the
        // page drawn again at once (200) with the message in it. Both are accepted, and the checks
        // below look in both places.
        auto r = t.b.post(path, body);
        EXPECT_TRUE(r.status == 302 || r.status == 200) << r.status;
        // Read straight after the post, before expect_refused_with_tick asks for another page, so
        // these are the messages of the refused post.
        const Flashes said = t.real.flashes(t.b);
        // A refused employee page is drawn again at once, its messages on it.
        const bool on_page = r.status == 200 && has(r.body, web::escape_html(c.refusal));
        // Used for the failure message alone: when nothing was flashed, it finds where the page's
        // own refusal begins, so that 900 characters of it can be shown beside the one expected.
        auto at = r.body.find("Not saved");
        if (at == std::string::npos)
            at = r.body.find("Nothing was saved");
        // On the page the sentence is looked for escaped, as its quotes and apostrophes are in
        // HTML. Among the flashes it has to match exactly and be of the category error, so a
        // warning with the same words doesn't count.
        EXPECT_TRUE(on_page || std::find(said.begin(), said.end(),
                                         std::pair{c.refusal, std::string("error")}) != said.end())
            << (!said.empty()             ? said.front().first
                : at != std::string::npos ? r.body.substr(at, 900)
                                          : "nothing said");
        // Being told no isn't enough: a page that said it and had already written something would
        // be caught here.
        EXPECT_EQ(t.state(), before) << "changed without the tick";
        // Comes before the post with the tick, because the page it fetches must still show the
        // form as it was after the refusal.
        expect_refused_with_tick(t, r, said, c.refusal);

        // The tick has the one name confirm_w2 on all these pages, also where the form concerned
        // is a 941, a 1099-NEC or a Michigan return.
        r = t.b.post(path, body + "&confirm_w2=1");
        EXPECT_EQ(r.status, 302) << r.body.substr(0, 2000);
        const Flashes done = t.real.flashes(t.b);
        bool told = false;
        // With the tick no message may be an error, and at least one warning has to hold the words
        // of `done`. Other messages, such as a success, may stand beside it.
        for (const auto& [message, category] : done) {
            EXPECT_NE(category, "error") << message;
            // `told ||` keeps an earlier match, so a later message without the words doesn't undo
            // it.
            told = told || (category == "warning" && message.find(c.done) != std::string::npos);
        }
        EXPECT_TRUE(told) << (done.empty() ? "nothing said" : done.front().first) << r.location();
        // The message alone could be said without the work being done, so the stored state must
        // differ as well.
        EXPECT_NE(t.state(), before) << "not done with the tick";
    }
}

// An employee's new SSN or last name once the Q1 UIA report was marked filed, with no W-2 made:
// the report filed lists them by SSN and name, so each save asks first.
TEST(MadeForms, AnEmployeesSsnOrNameAsksAboutTheUiaReportFiled) {
    // Names the UIA report and nothing else, although World also has 941s and 1099-NECs marked
    // filed: an employee's new SSN or last name isn't asked about for those.
    const std::string refusal =
        "Not saved: the UIA wage/tax report of Q1 2026 was marked filed on 04/25/2026, and "
        "saving this changes the UIA wage/tax report of Q1 2026: it needs an adjusted report to "
        "UIA. To save it all the same, tick \"Save anyway: I'll send UIA an adjusted report for "
        "Q1 2026\" beside the Save employee button.";
    // Ann exactly as she was added, with her SSN in full. Typed again unchanged it is no change,
    // so in the last name case the name alone is new.
    const Fields ann = {{"first_name", "Ann"},  {"last_name", "Able"},
                        {"ssn", "123-45-6789"}, {"pay_type", "hourly"},
                        {"hourly_rate", "15"},  {"hire_date", "2026-01-05"},
                        {"state", "MI"},        {"active", "1"},
                        {"vac_method", "none"}, {"vac_weeks_grant", "annual"}};
    // Each copy changes one field by its position, 2 for the SSN and 1 for the last name, so the
    // order of the list above has to stay.
    Fields new_ssn = ann, new_name = ann;
    new_ssn[2].second = "111-22-3333";
    new_name[1].second = "Able-Cole";
    for (const auto& [what, fields] : {std::pair{"SSN", new_ssn}, {"last name", new_name}}) {
        SCOPED_TRACE(what);
        // No W-2 copies in this World. With them the same save would also be asked about the W-2,
        // and the refusal would be a longer sentence than the one expected.
        World t(false);
        // The one filing this test adds to World's own. Its date is the 04/25/2026 of the refusal.
        t.real.insert("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES (?, "
                      "'uia', '2026-Q1', '2026-04-25')",
                      {t.acme});
        const std::string path = "/employees/" + std::to_string(t.ann);
        const std::string before = t.state();
        // The employee page may answer with a redirect or be drawn again at once, so the refusal
        // is looked for both among the flashes and, escaped, in the body.
        auto r = t.b.post(path, body_of(fields));
        const Flashes said = t.real.flashes(t.b);
        const bool on_page = r.status == 200 && has(r.body, web::escape_html(refusal));
        EXPECT_TRUE(on_page || std::find(said.begin(), said.end(),
                                         std::pair{refusal, std::string("error")}) != said.end())
            << (said.empty() ? "nothing said" : said.front().first);
        EXPECT_EQ(t.state(), before) << "changed without the tick";
        // Not "Employee saved.", and the box its refusal names drawn beside Save employee.
        expect_refused_with_tick(t, r, said, refusal);
        // The same fields once more with the tick added, on the same World, so the only difference
        // from the refused post is the tick.
        r = t.b.post(path, body_of(fields) + "&confirm_w2=1");
        EXPECT_EQ(r.status, 302) << r.body.substr(0, 2000);
        // Here the plain success message has to appear, the very one that must not be said on the
        // refusal before it.
        const Flashes done = t.real.flashes(t.b);
        EXPECT_NE(std::find(done.begin(), done.end(),
                            std::pair{std::string("Employee saved."), std::string("success")}),
                  done.end());
        EXPECT_NE(t.state(), before) << "not done with the tick";
    }
}

// A change that leaves every form made or filed as it was goes on without a word: an address
// when no copy was given (only the W-2s marked filed with SSA), box 13 already ticked by a
// deferral, the company's name when only returns were marked filed, a Michigan payment of a
// quarter not filed, a check sent with the yearly 5081.
TEST(MadeForms, AsksOnlyWhereAFormMadeChanges) {
    // The counterpart of Refused for changes that ask nothing: there is no sentence to expect, but
    // there is a choice of whether the W-2 copies were made.
    struct Case {
        const char* what;
        // As in the table of refusals, this may insert rows first, so it runs before the state is
        // read.
        std::function<std::string(World&)> path;
        Fields fields;
        bool copies_made = true;
    };
    // Ann as she is, the SSN masked and so unchanged. Each variant below adds one answer, so that
    // if a question is asked, its cause is plain.
    const Fields ann = {{"first_name", "Ann"},  {"last_name", "Able"},
                        {"ssn", "XXX-XX-6789"}, {"pay_type", "hourly"},
                        {"hourly_rate", "15"},  {"hire_date", "2026-01-05"},
                        {"state", "MI"},        {"active", "1"},
                        {"vac_method", "none"}, {"vac_weeks_grant", "annual"}};
    Fields moved = ann;
    moved.emplace_back("address", "12 Elm St");
    Fields in_plan = ann;
    in_plan.emplace_back("benefits_shown", "1");
    in_plan.emplace_back("w2_retirement_plan", "yes");
    // Copied from the form that answers yes, whose last field is the answer, and turned to no.
    Fields out_of_plan = in_plan;
    out_of_plan.back().second = "no";
    Fields tipped = ann;
    tipped.emplace_back("tip_occupation_code1", "102");
    // No copies made: the W-2s of 2026 only marked filed with SSA.
    const auto filed_only = [](World& t) {
        // Marks the W-2s filed without any copies given. An address is on the employee's copy and
        // takes no corrected form with SSA, so this filing alone gives nothing to ask about when
        // the address changes.
        t.real.insert("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES (?, "
                      "'w2', '2026', '2027-01-30')",
                      {t.acme});
    };
    // Files both Michigan returns, inserts a Michigan payment for the period given and returns the
    // address that removes it. `key` is a month such as 2026-04 or the year 2026, and `method` is
    // how it was paid; the two cases that use it differ in just these.
    const auto mi_payment = [](World& t, const char* key, const char* method) {
        michigan_filed(t);
        return "/tax-payments/log/" +
               std::to_string(t.real.insert(
                   "INSERT INTO tax_payments (company_id, kind, period_key, amount, paid_date, "
                   "method) VALUES (?, 'mi_wh', ?, 120, '2027-01-31', ?)",
                   {t.acme, std::string(key), std::string(method)})) +
               "/delete";
    };
    // Several paths capture the two helpers above by reference. That holds because the table is
    // used up inside this test, while they still exist.
    const std::vector<Case> cases = {
        {"a new address when no copy was given",
         [&](World& t) {
             // Needed together with copies_made false: the W-2s are then filed but not handed out,
             // which is the difference this case is about.
             filed_only(t);
             return "/employees/" + std::to_string(t.ann);
         },
         moved, false},
        {"box 13 answered yes for Ann, whose 401(k) deferral of 2026 already ticks it",
         [](World& t) {
             // A deferral ticks box 13 by itself, so the answer yes leaves the box as it was on
             // the W-2 made. Without this update the same form would be asked about, as the table
             // of refusals shows.
             t.real.insert("UPDATE pay_lines SET ded_401k = 100 WHERE employee_id = ?", {t.ann});
             return "/employees/" + std::to_string(t.ann);
         },
         in_plan},
        {"a tipped occupation code for Ann, who had no tips in 2026",
         [](World& t) { return "/employees/" + std::to_string(t.ann); }, tipped},
        {"box 13 answered no for Ann, who has no deferral to tick it",
         [](World& t) { return "/employees/" + std::to_string(t.ann); }, out_of_plan},
        {"a new company name when only returns were marked filed",
         [](World&) { return std::string("/company/settings"); },
         {{"name", "Acme Tools"}},
         false},
        {"the EIN typed as the Michigan account number box 15 already shows",
         [](World& t) {
             // The EIN is stored beforehand so that posting it is no change. 381234567 has the
             // same digits as 38-1234567, so the account number typed matches what box 15 already
             // shows.
             t.real.insert("UPDATE companies SET ein = '38-1234567'");
             return std::string("/company/settings");
         },
         {{"name", "Acme"}, {"ein", "38-1234567"}, {"mi_withholding_acct", "381234567"}}},
        {"removing a Michigan payment of April 2026, whose 5080 isn't filed, the 5081 aside",
         [&](World& t) {
             // April is in Q2, and the Form 5080 marked filed is that of Q1. The yearly 5081 would
             // count the payment, so its filing is taken away, and that has to come after
             // mi_payment, which is what inserts it.
             const std::string path = mi_payment(t, "2026-04", "electronic");
             t.real.insert("DELETE FROM filings WHERE form = 'mi5081'");
             return path;
         },
         {}},
        {"removing a check sent with the 2026 Form 5081",
         [&](World& t) { return mi_payment(t, "2026", "check"); },
         {}},
    };
    // No tick is sent in this loop. If one of these changes were asked about, the refusal would
    // show as an error and the state would stay as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case chooses for itself whether copies were made, and gets a World no other case
        // has changed.
        World t(c.copies_made);
        const std::string path = c.path(t);
        const std::string before = t.state();
        const auto r = t.b.post(path, body_of(c.fields));
        EXPECT_EQ(r.status, 302) << r.body.substr(0, 2000);
        // Two things must be missing: an error, which would mean the change was held back, and
        // "This changed", which would tell of a changed form where there is none.
        for (const auto& [message, category] : t.real.flashes(t.b)) {
            EXPECT_NE(category, "error") << message;
            EXPECT_FALSE(has(message, "This changed")) << message;
        }
        // Silence could also mean that nothing happened, so the change has to be found in the
        // stored data.
        EXPECT_NE(t.state(), before) << "not done";
    }
}

} // namespace

namespace {

// Each page says it beside the button it concerns, with the tick the refusal names.
TEST(MadeForms, EachPageAsksBesideItsButton) {
    // One World serves all the pages, since they are only read here and nothing is posted.
    World t;
    // Each page's address with the whole text of its tick. These are the words before anything is
    // typed, so where the change isn't known yet they are wider than those of a refusal: the
    // employee page speaks of a corrected W-2 or, for an address alone, a reissued copy.
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"/payroll/" + std::to_string(t.first),
         "Void anyway: I'll give Ann Able, Bob Baker a corrected 2026 W-2 (Form W-2c) and file a "
         "Form 941-X for Q1 2026"},
        {"/payroll/" + std::to_string(t.second),
         "Delete anyway: I'll give Ann Able a corrected 2026 W-2 (Form W-2c) and file a Form "
         "941-X for Q1 2026"},
        {"/employees/" + std::to_string(t.ann),
         "Save anyway: I'll give Ann Able a corrected 2026 W-2 (Form W-2c), or for a new "
         "address alone a reissued copy"},
        {"/company/settings", "Save anyway: I'll give Ann Able, Bob Baker corrected (Form W-2c) "
                              "or reissued 2026 W-2s as the change needs"},
        {"/employees/" + std::to_string(t.bob) + "/prior?year=2026",
         "Save anyway: I'll give Bob Baker a corrected 2026 W-2 (Form W-2c)"},
        {"/corrections/" + std::to_string(t.correction),
         "Record it anyway: I'll give Bob Baker a corrected 2026 W-2 (Form W-2c)"},
        {"/contractors/?year=2026",
         "Record or delete it anyway: I'll give each contractor whose total changes a corrected "
         "2026 Form 1099-NEC"},
        {"/tax-payments/log", "Remove it anyway: I'll file a Form 941-X for Q1 2026"},
        {"/employees/prior-company",
         "Save anyway: I'll file a Form 941-X for Q1 2026 and file a Form 941-X for Q4 2026"},
    };
    for (const auto& [path, tick] : pages) {
        SCOPED_TRACE(path);
        const auto r = t.b.get(path);
        EXPECT_EQ(r.status, 200);
        // The checkbox is matched attribute by attribute, name and value included, because the
        // posts in the other tests send just this: confirm_w2=1.
        EXPECT_TRUE(has(r.body, "type=\"checkbox\" name=\"confirm_w2\" value=\"1\""));
        // The text is escaped as the page does it and matched with its span tags on both sides, so
        // a label that goes on with more words fails.
        EXPECT_TRUE(has(r.body, "<span>" + web::escape_html(tick) + "</span>"))
            << r.body.substr(0, 200);
    }
}

} // namespace

namespace {

// Every action of the pages that asks about forms made or filed, found from the source (each
// `madeforms::Action` the pages define): its refusal is in the table above, which checks the
// refusal, that nothing says it was done, that its page draws the tick it names beside its
// button and that the tick saves; or it is checked so through its own page where what it needs
// set up lives (named with its test, which calls expect_asked_tick_drawn); or it asks no tick.
TEST(MadeForms, EveryActionWhoseRefusalAsksATickIsInTheTable) {
    // Action to the name of the test that checks it in another file of the views' tests. An entry
    // belongs here when the setup the action needs can't be had from World.
    const std::map<std::string, std::string> elsewhere = {
        {"DELETE_COMPANY", "DeletingACompanyWhosePayAFiledReturnOfItsEinCountsAsksFirst"},
        {"PUT_BACK", "APutBackThatChangesTheW2sMadeIsAskedByThePostNotThePage"},
        {"SAVE_UPLOAD", "EarlierPayOfAFiledQuarterAsksBeforeItIsSaved"},
        {"SAVE_SETTINGS", "ASettingAFiledReturnReadsAsksFirstNamingTheReturn"},
    };
    // Only the names on the left are looked up. The text on the right is for the reader: it says
    // why the action isn't expected to have a refusal with a tick.
    const std::map<std::string, std::string> no_tick = {
        {"SAVE_IDENTITY_PAGE", "the employee page's words before anything is typed"},
        {"SAVE_CONTRACTOR_PAGE", "the contractor page's words before anything is typed"},
        {"SAVE_COMPANY_PAGE", "Company Setup's words before anything is typed"},
        {"PAYMENTS_PAGE", "the contractors page's words before a payment is typed"},
        {"ANSWER_PAID_BEFORE", "refused with no tick: the answer is changed in Company Setup"},
        // Pay an earlier provider made toward a UIA quarter is on no return marked filed
        // (madeforms::of_deposit names none for its kind): its form draws the tick all the same.
        {"RECORD_EARLIER", "no return marked filed counts a UIA payment of an earlier provider"},
        // Its schedule and Michigan frequency are dated settings: a period filed keeps the one it
        // was filed on, so no write of it reaches a form kept here. A refusal draws the page at
        // once with the changes it refused (show_setup's `asked`), its tick beside Save setup.
        {"SAVE_SETUP", "no write of the tax payment setup reaches a form kept as filed"},
    };
    // A set, as the same action may stand in several cases and one is enough for it to count as
    // covered.
    std::set<std::string> in_table;
    for (const auto& c : refusal_cases())
        in_table.insert(c.action);
    std::set<std::string> found;
    const std::filesystem::path views = tw::testing::source_path("/src/views");
    // Walks all folders below the views, so an action defined in a new page is found without being
    // listed anywhere.
    for (const auto& e : std::filesystem::recursive_directory_iterator(views)) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path());
        // Reads the whole file into one string, so that a name can be searched for without regard
        // to lines.
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        // The space at the end belongs to the mark: what follows it is the name being defined.
        const std::string mark = "madeforms::Action ";
        // The next search starts one character further on, so one file can give several actions
        // and the loop can't find the same place again.
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            // Reads capitals and underscores as the name: "madeforms::Action VOID_ACTION" followed
            // by a brace gives VOID_ACTION. The cast is needed because std::isupper is undefined
            // for a negative char, which a byte outside ASCII may be.
            auto end = at + mark.size();
            while (end < text.size() &&
                   (std::isupper(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            // Where the mark is followed by something in lower case, such as a parameter, the name
            // has no length and is passed over.
            if (end > at + mark.size())
                found.insert(text.substr(at + mark.size(), end - at - mark.size()));
        }
    }
    // Guards the scan itself: if the folder moved or the type were renamed, nothing would be found
    // and the loop at the end would pass without checking a thing.
    EXPECT_GT(found.size(), 20u) << "the pages' actions weren't found";
    std::string tests_text;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(tw::testing::source_path("/tests/views"))) {
        if (!e.is_regular_file() || e.path().extension() != ".cpp")
            continue;
        std::ifstream in(e.path());
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        for (const auto& [action, test] : elsewhere)
            if (text.find(test) != std::string::npos &&
                text.find("expect_asked_tick_drawn") != std::string::npos)
                tests_text += action + ";";
    }
    for (const auto& name : found) {
        SCOPED_TRACE(name);
        if (in_table.contains(name) || no_tick.contains(name))
            continue;
        // An ASSERT, because the line after it looks the name up with at(), which throws for a
        // name that isn't there. The message tells whoever adds an action what to do.
        ASSERT_TRUE(elsewhere.contains(name))
            << "a page's action asks about forms made or filed: add its refusal to the table";
        EXPECT_NE(tests_text.find(name + ";"), std::string::npos)
            << elsewhere.at(name) << " doesn't check the tick is drawn";
    }
}

} // namespace

namespace {

// The 2026 W-2s marked filed with SSA on 01/30/2027 (Ann Able's box 1 2,000.00 + 2,000.00 =
// 4,000.00), then the 01/23/2026 payroll deleted with its tick: Returns names the box that
// differs by whom, as filed and now (4,000.00 - 2,000.00 = 2,000.00), and the W-2/W-3 worksheet
// says the same first beside today's figures, in its page and its PDF.
TEST(MadeForms, TheW2sMarkedFiledSayEachBoxThatDiffersBesideTodaysFigures) {
    // World has the copies made but not the W-2s marked filed, so the filing is added here. The
    // steps below depend on their order: file, set the wages, keep the figures, then change the
    // payroll and compare.
    World t;
    t.real.insert("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES (?, "
                  "'w2', '2026', '2027-01-30')",
                  {t.acme});
    // Box 1 is the wages federal income tax is figured on: every gross here.
    t.real.insert("UPDATE pay_lines SET fit_wages = gross, ss_wages = gross, med_wages = gross, "
                  "state_wages = gross");
    {
        // Has to come after the wages are set and before the payroll is deleted: the figures kept
        // here are those later shown as filed, 4,000.00 for Ann. The braces close this connection
        // before the pages are asked for.
        auto c = db::connect(t.real.db_path);
        madeforms::keep_now(c, t.acme, dates::parse_date("2027-02-10"));
    }
    // The same page is read before anything changes, to show that the notice comes from a
    // difference and not from the filing alone.
    const auto before = t.b.get("/reports/w2?year=2026");
    ASSERT_EQ(before.status, 200);
    EXPECT_FALSE(has(before.body, "filed-title")) << "said of a W-2 that reads as filed";

    // Sent with the tick at once, as the question itself is tested above. What matters here is
    // what the pages say afterwards.
    const auto r = t.b.post("/payroll/" + std::to_string(t.second) + "/delete_final",
                            "del_reason=entered+twice&confirm_w2=1");
    // An ASSERT, since without the deletion the figures wouldn't differ and each check below would
    // fail for that reason.
    ASSERT_EQ(r.status, 302);
    t.real.flashes(t.b);

    // The whole line expected on both pages: whose box, which box, the figure filed and the figure
    // now. Bob isn't in the deleted payroll, so no line is expected for him.
    const std::string line =
        "Ann Able, box 1 (wages, tips, other compensation): 4,000.00 filed, 2,000.00 now";
    const std::string all = t.b.get("/tax-payments/returns").body;
    // Cuts the part of the 2026 W-2s out of the page that lists all returns, so that another
    // return's text can't satisfy the check. The ASSERT matters because substr throws when it
    // starts at npos.
    const auto at = all.find("id=\"return-w2-2026\"");
    ASSERT_NE(at, std::string::npos);
    const std::string returns = all.substr(at, all.find("</tbody>", at) - at);
    EXPECT_TRUE(has(returns, "<li>" + web::escape_html(line) + "</li>")) << returns;
    EXPECT_FALSE(has(returns, "read otherwise"));

    const auto page = t.b.get("/reports/w2?year=2026");
    ASSERT_EQ(page.status, 200);
    // The long expression is for the failure message: it shows the page from a little before the
    // notice, or from the top when there is no notice.
    EXPECT_TRUE(has(page.body, "These are today's figures, not the return marked filed on "
                               "01/30/2027, which said otherwise:"))
        << page.body.substr(page.body.find("filed-title") == std::string::npos
                                ? 0
                                : page.body.find("filed-title") - 200,
                            2500);
    EXPECT_TRUE(has(page.body, "<li>" + web::escape_html(line) + "</li>"));
    // Their boxes are kept, not a worksheet: there is no worksheet as filed to open.
    EXPECT_FALSE(has(page.body, "See the return as filed"));
    const auto pdf = t.b.get("/reports/w2?year=2026&format=pdf");
    ASSERT_EQ(pdf.status, 200);
    // The PDF is read as single words, so the sentence can't be searched for as a whole.
    std::multiset<std::string> words;
    for (const auto& w : tw::testing::pdf_words(pdf.body, "w2-worksheet-now"))
        words.insert(w.text);
    // The two words are taken from the notice with their punctuation, the comma after the date and
    // the colon after "otherwise", which makes it less likely that some other text of the
    // worksheet is matched.
    EXPECT_TRUE(words.count("01/30/2027,") && words.count("otherwise:"));
}

} // namespace
