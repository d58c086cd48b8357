// The check register and the actions on single checks through the real pages: void, reprint,
// void for a handwritten replacement, and recording a check written by hand.
#include "support/real_app.hpp"

#include "engine/base/run_lifecycle.hpp"
#include "store/row_numbers.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

// Void, reprint and replace share this one refusal; a deleted check gets the same words as a void
// one.
const std::string ALREADY_VOID = "Check already void.";
// Begins with a space because it is joined straight onto the closing bracket and full stop of the
// duplicate message.
const std::string DUP_TAIL = " Check the number. If it really is correct, tick 'This number is "
                             "correct, record it anyway' and save again.";

// Sets up two companies: Acme, with the finished payroll `paid` and employee Ann, and Zenith,
// whose employee Zed serves the other-company cases. Each test gets a new fixture object and adds
// its own checks, which is why tests can count all rows of the checks table and expect 0 or 1.
class CheckRegister : public ::testing::Test {
protected:
    // Declared before the browser that is obtained from it, so it is constructed first and
    // destroyed last.
    RealApp real;
    // Filled by SetUp. Zero also has a meaning of its own: check() reads a zero company, run or
    // employee as "use Acme's".
    std::int64_t acme = 0, zenith = 0, ann = 0, zed = 0, paid = 0;
    Browser b;

    void SetUp() override {
        // 1020 is the number the next reprint must take. Tests read it back to prove that refusals
        // and handwritten checks leave the counter alone.
        acme = insert("INSERT INTO companies (name, pay_frequency, check_next_number) VALUES "
                      "('Acme', 'weekly', 1020)");
        zenith = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        ann = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', "
                     "'Able')",
                     {acme});
        zed = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Zed', "
                     "'Zorn')",
                     {zenith});
        paid = run(acme, "final");
        // No company is chosen here. The tests expect Acme's payrolls to open for this sign-in and
        // Zenith's to answer 404.
        b = real.as("owner", "owner");
        b.get("/payroll/checks"); // a page render gives the session its CSRF token
    }

    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // For statements whose new id doesn't matter, including the UPDATEs; it runs through insert()
    // and drops the result.
    void exec(const std::string& sql, const db::Params& params = {}) { insert(sql, params); }
    // The period and pay date are fixed, and the tests spell them out: the default memo "Payroll
    // 2026-03-02 to 2026-03-08" comes from these dates. A type of "imported" makes an old-program
    // payroll.
    std::int64_t run(std::int64_t company, const std::string& status,
                     const std::string& type = "regular") {
        return insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, '2026-03-02', '2026-03-08', "
                      "'2026-03-13', ?, ?, 0)",
                      {company, status, type});
    }
    // Net and check amount get the same value while gross stays at 1500, so the whole net is paid
    // by check. With the default, a recorded check must be for $1,234.50.
    std::int64_t line(std::int64_t run_id, std::int64_t emp, double check_amount = 1234.50) {
        return insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount) "
                      "VALUES (?, ?, 1500, ?, ?)",
                      {run_id, emp, check_amount, check_amount});
    }
    // Adds a check together with a pay line of its own, so two checks never share a line and a
    // line made separately by a test stays without a check. Amount, payee, issue date and memo are
    // fixed, even when another company's employee is passed.
    std::int64_t check(std::int64_t number, const std::string& state = "issued",
                       int handwritten = 0, std::int64_t company = 0, std::int64_t run_id = 0,
                       std::int64_t emp = 0) {
        company = company ? company : acme;
        run_id = run_id ? run_id : paid;
        emp = emp ? emp : ann;
        const auto l = line(run_id, emp);
        return insert("INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, "
                      "amount, payee, handwritten, issue_date, memo, status) VALUES (?, ?, ?, ?, "
                      "?, 1234.5, 'Ann Able', ?, '2026-03-13', 'Week 10', ?)",
                      {company, run_id, l, emp, number, std::int64_t(handwritten), state});
    }
    // Reads over a new connection to the same database file, so it sees what the application has
    // committed. A missing row fails the test but still returns an empty row, because the fatal
    // ASSERT macros can't be used in a function that returns a value.
    db::Row row(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        auto r = c.query_one(sql, params);
        EXPECT_TRUE(r) << sql;
        return r ? *r : db::Row();
    }
    db::Row check_row(std::int64_t id) { return row("SELECT * FROM checks WHERE id=?", {id}); }
    // Tests compare the whole list after an action and expect just that action's message. Read it
    // after each post, even when the words don't matter, or an earlier message may turn up in a
    // later comparison.
    Flashes flashes() { return real.flashes(b); }
    // The payroll's log notes, oldest first, so back() is the note of the latest action.
    std::vector<std::string> history(std::int64_t run_id) {
        auto c = db::connect(real.db_path);
        std::vector<std::string> out;
        for (const auto& r : c.query("SELECT note FROM change_log WHERE kind='payroll' AND "
                                     "entity='payroll' AND entity_id=? ORDER BY id",
                                     {run_id}))
            out.push_back(r.text("note"));
        return out;
    }
    static std::string local(const std::string& l) {
        // the frame may answer with the full address
        auto at = l.find("/payroll");
        return at == std::string::npos ? l : l.substr(at);
    }
    // Posts an action on a check; answers the status and where it sent the browser.
    std::pair<int, std::string> act(std::int64_t check_id, const std::string& action,
                                    const std::string& body = "x=1",
                                    std::map<std::string, std::string> headers = {}) {
        auto reply = b.post("/payroll/checks/" + std::to_string(check_id) + "/" + action, body,
                            std::move(headers));
        return {reply.status, local(reply.location())};
    }
    // The payroll goes in the address and the pay line in the body, which lets a test make the two
    // disagree.
    std::pair<int, std::string> record(std::int64_t run_id, const std::string& body) {
        auto reply = b.post("/payroll/" + std::to_string(run_id) + "/handwritten", body);
        return {reply.status, local(reply.location())};
    }
    std::string page(std::int64_t run_id) { return "/payroll/" + std::to_string(run_id); }
};

// Reprinting 1005 voids it and issues 1020, the company's next number. The new row copies amount,
// issue date and memo from the old one and points back to it through reprint_of.
TEST_F(CheckRegister, ReprintGivesTheNextNumberAndOpensTheNewCheck) {
    const auto old = check(1005);
    const auto [status, to] = act(old, "reprint");
    EXPECT_EQ(status, 302);
    EXPECT_EQ(flashes(), (Flashes{{"Check #1005 voided and replaced by check #1020.", "success"}}));

    const auto made = row("SELECT * FROM checks WHERE reprint_of=?", {old});
    EXPECT_EQ(made.integer("check_number"), 1020);
    EXPECT_EQ(made.text("status"), "issued");
    EXPECT_DOUBLE_EQ(db::number_or_zero(made, "amount"), 1234.50);
    EXPECT_EQ(made.text("issue_date"), "2026-03-13");
    EXPECT_EQ(made.text("memo"), "Week 10");
    EXPECT_EQ(check_row(old).text("status"), "void");
    EXPECT_EQ(check_row(old).text("void_reason"), "reprinted");

    // The target depends on whether the application has the check printing page. If it does, the
    // browser opens a PDF of the new check alone, chosen by row id and not by check number;
    // otherwise it goes to the register.
    if (real.app->router.has_endpoint("runs.checks_pdf"))
        EXPECT_EQ(to, page(paid) + "/checks.pdf?check=" + std::to_string(made.integer("id")));
    else
        EXPECT_EQ(to, "/payroll/checks");
    // Comparing the whole list proves that a reprint writes one note covering both the void and
    // the new check, not two.
    EXPECT_EQ(history(paid),
              (std::vector<std::string>{"Check #1005 of payroll #" + std::to_string(paid) +
                                        " voided and replaced by check #1020: reprinted"}));
}

TEST_F(CheckRegister, VoidReprintAndReplaceRefuseACheckThatIsNotIssued) {
    for (const std::string state : {"void", "deleted"})
        for (const std::string action : {"void", "reprint", "replace"}) {
            // Each pass inserts a new check, so the three actions for one state run on three rows
            // that share a number. The row id, not the number, says which check is meant.
            const auto id = check(state == "void" ? 2001 : 2002, state);
            const auto [status, to] = act(id, action, "reason=again");
            EXPECT_EQ(status, 302);
            EXPECT_EQ(to, "/payroll/checks") << state << " " << action;
            EXPECT_EQ(flashes(), (Flashes{{ALREADY_VOID, "error"}})) << state << " " << action;
            EXPECT_EQ(check_row(id).text("status"), state);
            // The posted reason "again" must not be stored on a check that was refused.
            EXPECT_EQ(check_row(id).text("void_reason"), "");
        }
    // A refused reprint must not use up a number: after six refusals the counter is still 1020.
    EXPECT_EQ(row("SELECT check_next_number FROM companies WHERE id=?", {acme})
                  .integer("check_next_number"),
              1020);
    EXPECT_TRUE(history(paid).empty());
}

TEST_F(CheckRegister, VoidKeepsThePayLinePaidAndReturnsOnlyToThisProgramsPages) {
    struct Case {
        std::string referer, back;
    };
    // The Referer is followed only when scheme, host and port all match this program, and then
    // just its path and query are used. The refused cases are another host, a host that merely
    // begins with the same text, https instead of http, and a path starting with two slashes,
    // which a browser would read as a host name. A missing Referer also leads to the register.
    const std::vector<Case> cases = {
        {"", "/payroll/checks"},
        {"http://127.0.0.1:5000/payroll/7?tab=x", "/payroll/7?tab=x"},
        {"http://evil.example/payroll/7", "/payroll/checks"},
        {"http://127.0.0.1:5000.evil.example/payroll/7", "/payroll/checks"},
        {"https://127.0.0.1:5000/payroll/7", "/payroll/checks"},
        {"http://127.0.0.1:5000//evil.example/", "/payroll/checks"},
    };
    std::int64_t number = 3000;
    for (const auto& c : cases) {
        // Numbers run from 3001 to 3006, so each message can be tied to the check of its own case.
        const auto id = check(++number);
        // The Origin is the same in every case, leaving the Referer as the one thing that varies.
        std::map<std::string, std::string> headers = {{"Origin", "http://127.0.0.1:5000"}};
        if (!c.referer.empty())
            headers["Referer"] = c.referer;
        // An empty reason is stored as "voided", as checked at the end of the loop.
        const auto [status, to] = act(id, "void", "reason=", headers);
        EXPECT_EQ(status, 302);
        EXPECT_EQ(to, c.back) << c.referer;
        EXPECT_EQ(flashes(), (Flashes{{"Check #" + std::to_string(number) +
                                           " voided. (The payroll itself is not reversed - void "
                                           "the payroll to reverse it.)",
                                       "success"}}));
        EXPECT_EQ(check_row(id).text("void_reason"), "voided");
    }
    // Six voided checks later the payroll is still final: voiding a check doesn't reverse the pay
    // behind it.
    EXPECT_EQ(row("SELECT status FROM payroll_runs WHERE id=?", {paid}).text("status"), "final");

    const auto typed = check(3100);
    // The reason contains spaces, so it has to be quoted to travel in a form body.
    act(typed, "void", "reason=" + web::url_quote("lost in the mail"));
    flashes();
    EXPECT_EQ(check_row(typed).text("void_reason"), "lost in the mail");
    EXPECT_EQ(history(paid).back(),
              "Check #3100 of payroll #" + std::to_string(paid) + " voided: lost in the mail");
}

// Replace is void with a different ending: the browser lands on the payments part of the payroll,
// where the new number is recorded. An empty reason gets its own default text, which tells these
// voids apart from plain ones in the register.
TEST_F(CheckRegister, ReplaceVoidsAndOpensThePaymentsPart) {
    const auto id = check(1042, "issued", 1);
    const auto [status, to] = act(id, "replace", "reason=");
    EXPECT_EQ(status, 302);
    EXPECT_EQ(to, page(paid) + "#payments");
    EXPECT_EQ(flashes(), (Flashes{{"Check #1042 voided. Write the replacement check, then record "
                                   "its number below.",
                                   "success"}}));
    EXPECT_EQ(check_row(id).text("status"), "void");
    EXPECT_EQ(check_row(id).text("void_reason"), "voided - replaced by a new check");
}

// The refusal changes nothing: the check stays issued and the count of 1 shows that no replacement
// row was made.
TEST_F(CheckRegister, AHandwrittenCheckIsNotReprinted) {
    const auto id = check(1042, "issued", 1);
    const auto [status, to] = act(id, "reprint");
    EXPECT_EQ(to, "/payroll/checks");
    EXPECT_EQ(flashes(), (Flashes{{"Handwritten checks are replaced by voiding them and recording "
                                   "the new check.",
                                   "error"}}));
    EXPECT_EQ(check_row(id).text("status"), "issued");
    EXPECT_EQ(row("SELECT COUNT(*) AS n FROM checks").integer("n"), 1);
}

TEST_F(CheckRegister, OnlyACheckWrittenByHandIsMarkedSo) {
    check(1042, "issued", 0);
    check(1043, "issued", 1);
    const auto reply = b.get("/payroll/checks");
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(has(reply.body, "#1043 <small>(by hand)</small>"));
    // The closing cell tag directly after the number leaves no room for a "(by hand)" mark.
    EXPECT_TRUE(has(reply.body, "#1042</td>")) << "a printed check is not marked by hand";
    // Its amount as every page writes one.
    EXPECT_TRUE(has(reply.body, "<td class=\"num\">$1,234.50</td>"));
}

// Whose check it is gets settled before the action name is looked at: even "bogus" answers 404 on
// another company's check. On an own check an unknown action just goes back to the referring page,
// with no message and no change.
TEST_F(CheckRegister, OtherCompaniesChecksAndUnknownIdsAre404AndUnknownActionsDoNothing) {
    // Run, line, employee and check all belong to Zenith here, so the 404 can't come from a
    // mismatch among them.
    const auto zrun = run(zenith, "final");
    const auto theirs = check(5000, "issued", 0, zenith, zrun, zed);
    for (const std::string action : {"void", "reprint", "replace", "bogus"}) {
        EXPECT_EQ(act(theirs, action).first, 404) << action;
        EXPECT_EQ(act(999999, action).first, 404) << action;
    }
    EXPECT_EQ(check_row(theirs).text("status"), "issued");

    const auto mine = check(5001);
    const auto [status, to] =
        act(mine, "bogus", "x=1", {{"Referer", "http://127.0.0.1:5000/payroll/3"}});
    EXPECT_EQ(status, 302);
    EXPECT_EQ(to, "/payroll/3");
    EXPECT_TRUE(flashes().empty());
    EXPECT_EQ(check_row(mine).text("status"), "issued");
}

// The typed values are tidied first: "  1042 " is stored as 1042 and "$1,234.50" is accepted as
// equal to the net pay. No memo is sent, so one is built from the payroll period.
TEST_F(CheckRegister, RecordingAHandwrittenCheck) {
    const auto l = line(paid, ann);
    const auto [status, to] = record(paid, form({{"line_id", std::to_string(l)},
                                                 {"check_number", "  1042 "},
                                                 {"issue_date", "2026-03-13"},
                                                 {"amount", "$1,234.50"},
                                                 {"payee", "Ann Able"}}));
    EXPECT_EQ(status, 302);
    EXPECT_EQ(to, page(paid) + "#payments");
    EXPECT_EQ(flashes(), (Flashes{{"Check #1042 recorded for Ann Able.", "success"}}));
    const auto made = row("SELECT * FROM checks WHERE line_id=?", {l});
    EXPECT_EQ(made.integer("check_number"), 1042);
    EXPECT_EQ(made.integer("handwritten"), 1);
    EXPECT_EQ(made.text("memo"), "Payroll 2026-03-02 to 2026-03-08");
    // A handwritten number comes from the user's own checks, so recording 1042 leaves the counter
    // for printed checks at 1020.
    EXPECT_EQ(row("SELECT check_next_number FROM companies WHERE id=?", {acme})
                  .integer("check_next_number"),
              1020);
    EXPECT_EQ(history(paid).back(),
              "Handwritten check #1042 recorded for Ann Able on payroll #" + std::to_string(paid));
}

TEST_F(CheckRegister, RecordingRefusalsComeBackWhereTheFormWas) {
    const auto l = line(paid, ann);
    const std::string net =
        "The check amount must equal the net pay of $1,234.50. If the amount is "
        "wrong, void and correct the payroll instead of writing a different "
        "amount.";
    struct Case {
        std::string back, expect_to;
    };
    // The register's form comes back with what was typed in it.
    const std::string typed_again = "/payroll/checks?again=" + std::to_string(l) +
                                    "&num=1042&date=2026-03-13&memo=#hw" + std::to_string(l);
    // The back field is a name to be recognised, not an address to follow. "runs.checks" returns
    // to the register with the form refilled; an empty or unknown name falls back to the payroll's
    // payments part. The empty memo still appears as "memo=", and the refused amount isn't carried
    // along.
    for (const auto& c : {Case{"runs.checks", typed_again}, Case{"", page(paid) + "#payments"},
                          Case{"elsewhere", page(paid) + "#payments"}}) {
        // The amount is six cents above the net pay of 1234.50, and even that is refused.
        const auto [status, to] = record(paid, form({{"line_id", std::to_string(l)},
                                                     {"check_number", "1042"},
                                                     {"issue_date", "2026-03-13"},
                                                     {"amount", "1234.56"},
                                                     {"back", c.back}}));
        EXPECT_EQ(status, 302);
        EXPECT_EQ(to, c.expect_to) << c.back;
        EXPECT_EQ(flashes(), (Flashes{{net, "error"}}));
    }
    // The pay line alone decides the paycheck: another company's line is refused.
    const auto zrun = run(zenith, "final");
    const auto theirs = line(zrun, zed);
    record(paid, form({{"line_id", std::to_string(theirs)},
                       {"check_number", "1042"},
                       {"issue_date", "2026-03-13"}}));
    EXPECT_EQ(flashes(), (Flashes{{"Pay line not found.", "error"}}));
    // A line id that isn't a number gets the same answer as a line that doesn't belong to the
    // payroll.
    record(paid, form({{"line_id", "abc"}, {"check_number", "1042"}}));
    EXPECT_EQ(flashes(), (Flashes{{"Pay line not found.", "error"}}));
    // Counts the whole table, so it covers the refusals above together: none of them left a row
    // behind.
    EXPECT_EQ(row("SELECT COUNT(*) AS n FROM checks").integer("n"), 0);

    // Another company's payroll in the address.
    EXPECT_EQ(record(zrun, form({{"line_id", std::to_string(theirs)}})).first, 404);
    // The line is a good one of Acme's, but the payroll in the address doesn't exist, and that
    // alone gives a 404.
    EXPECT_EQ(record(999999, form({{"line_id", std::to_string(l)}})).first, 404);
}

TEST_F(CheckRegister, ADuplicateNumberReopensTheFormUntilTicked) {
    // A void check still occupies its number, so the duplicate warning must appear for it too.
    check(1042, "void");
    const auto l = line(paid, ann);
    const std::string message = "Check #1042 is already in the check register (Ann Able, "
                                "2026-03-13, $1,234.50, void)." +
                                DUP_TAIL;
    // Builds the same form each time with two things varied: where to return and whether the
    // duplicate box is ticked.
    const auto fields = [&](const std::string& back, const std::string& tick) {
        return form({{"line_id", std::to_string(l)},
                     {"check_number", " 1042"},
                     {"issue_date", "2026-03-14"},
                     {"amount", "1234.50"},
                     {"memo", "March & bonus"},
                     {"back", back},
                     {"allow_duplicate", tick}});
    };
    // The number comes back exactly as typed, leading space included, although the message shows
    // it trimmed. The ampersand in the memo must be encoded as %26, or the rest of the memo would
    // be read as another parameter. The part after # is the id of the form to scroll to.
    const std::string args = "dup=" + std::to_string(l) +
                             "&num=%201042&date=2026-03-14&memo=March%20%26%20bonus#hw" +
                             std::to_string(l);

    // Not const, because the later posts assign to both names through std::tie.
    auto [status, to] = record(paid, fields("runs.checks", ""));
    EXPECT_EQ(status, 302);
    EXPECT_EQ(to, "/payroll/checks?" + args);
    EXPECT_EQ(flashes(), (Flashes{{message, "warning"}}));

    std::tie(status, to) = record(paid, fields("", ""));
    EXPECT_EQ(to, page(paid) + "?" + args);
    EXPECT_EQ(flashes(), (Flashes{{message, "warning"}}));
    // Counted by pay line, since the void check already holds a row in the table.
    EXPECT_EQ(row("SELECT COUNT(*) AS n FROM checks WHERE line_id=?", {l}).integer("n"), 0);

    // With the tick the same number is accepted. The form has no payee, so the message says "the
    // employee" instead of a name.
    std::tie(status, to) = record(paid, fields("runs.checks", "1"));
    EXPECT_EQ(to, "/payroll/checks");
    EXPECT_EQ(flashes(), (Flashes{{"Check #1042 recorded for the employee.", "success"}}));
    EXPECT_EQ(row("SELECT memo FROM checks WHERE line_id=?", {l}).text("memo"), "March & bonus");
}

TEST_F(CheckRegister, AnOldProgramPayrollTakesNoRecordedCheck) {
    const auto old = run(acme, "final", "imported");
    const auto l = line(old, ann);
    const auto [status, to] = record(old, form({{"line_id", std::to_string(l)},
                                                {"check_number", "77"},
                                                {"issue_date", "2026-03-13"}}));
    EXPECT_EQ(status, 302);
    EXPECT_EQ(to, page(old));
    // Checks the category and not the wording; at(0) throws, and so fails the test, if there was
    // no message.
    EXPECT_EQ(flashes().at(0).second, "error");
    EXPECT_EQ(row("SELECT COUNT(*) AS n FROM checks").integer("n"), 0);
}

TEST_F(CheckRegister, ThePageListsTheHighest200ChecksAndWhatTheyReplace) {
    {
        // The block closes this connection before the page is requested, and the commit makes the
        // rows visible to the application's own connection.
        auto c = db::connect(real.db_path);
        const auto l = line(paid, ann);
        // Numbers 1001 to 1250 on one shared pay line. The highest 200 are 1051 to 1250, so 1051
        // is the last one listed and 1050 the first left out.
        for (int n = 1; n <= 250; ++n)
            c.execute("INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, "
                      "amount, payee, issue_date, status) VALUES (?, ?, ?, ?, ?, 10, 'Ann Able', "
                      "'2026-03-13', 'void')",
                      {acme, paid, l, ann, std::int64_t(1000 + n)});
        c.commit();
    }
    const auto replaced = row("SELECT id FROM checks WHERE check_number=1051").integer("id");
    // Links the highest number to the lowest one listed, so the "replaces" note must show the old
    // check's number and not its row id.
    exec("UPDATE checks SET reprint_of=? WHERE check_number=1250", {replaced});
    const auto reply = b.get("/payroll/checks");
    ASSERT_EQ(reply.status, 200);
    const auto& body = reply.body;
    EXPECT_TRUE(has(body, "#1250"));
    EXPECT_TRUE(has(body, "replaces #1051"));
    EXPECT_TRUE(has(body, "#1051</td>") || has(body, "#1051<"));
    EXPECT_FALSE(has(body, "#1050<"));
    // Highest number first: 1250 stands before 1249.
    EXPECT_LT(body.find("#1250"), body.find("#1249"));
}

TEST_F(CheckRegister, OnlyAHandwritingCompanyIsShownItsWaitingPaychecks) {
    const auto l = line(paid, ann, 800.00);
    // The same "hw" plus line id that the refusal redirects put after the #, which is how they
    // land on this form.
    const std::string form_id = "id=\"hw" + std::to_string(l) + "\"";
    EXPECT_FALSE(has(b.get("/payroll/checks").body, form_id));

    exec("UPDATE companies SET check_method='handwritten' WHERE id=?", {acme});
    // check() gives 990 a pay line of its own, so the $800.00 paycheck is still waiting for a
    // check.
    check(990, "issued", 1); // the last one written by hand
    auto body = b.get("/payroll/checks").body;
    EXPECT_TRUE(has(body, form_id));
    // The paycheck's amount as every page writes one; its box's hint as the box reads it.
    EXPECT_TRUE(has(body, ") · $800.00</p>"));
    EXPECT_TRUE(has(body, "placeholder=\"800.00\""));
    EXPECT_TRUE(has(body, "The last check recorded was #990."));
    EXPECT_FALSE(has(body, "This number is correct, record it anyway"));

    // The dup parameter names the pay line whose form reopens with the tick box. The memo holds
    // markup characters, so it must come back escaped, as &lt;zq&gt;, and not as a tag.
    body = b.get("/payroll/checks?dup=" + std::to_string(l) +
                 "&num=1042&date=2026-03-14&memo=" + web::url_quote("<zq>"))
               .body;
    EXPECT_TRUE(has(body, "This number is correct, record it anyway"));
    EXPECT_TRUE(has(body, "value=\"1042\""));
    EXPECT_TRUE(has(body, "value=\"2026-03-14\""));
    EXPECT_TRUE(has(body, "value=\"&lt;zq&gt;\""));
    EXPECT_FALSE(has(body, "<zq>"));

    // Any other refusal brings back what was typed, without the tick.
    body =
        b.get("/payroll/checks?again=" + std::to_string(l) + "&num=100000000&date=2026-03-14").body;
    EXPECT_FALSE(has(body, "This number is correct, record it anyway"));
    EXPECT_TRUE(has(body, "value=\"100000000\""));
    EXPECT_TRUE(has(body, "value=\"2026-03-14\""));
}

} // namespace
