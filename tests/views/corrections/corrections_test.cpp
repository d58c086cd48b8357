// The corrections pages through the real app: who may open them, another company's correction
// or letter answering 404, the new correction's four steps to the cent, the notice and its
// refusals, printed decision letters kept once per minute, a double-posted decision, and the
// employee page's lines leading to their records.
#include "support/real_app.hpp"

#include <fmt/format.h>

#include <thread>

#include "core/dates.hpp"
#include "engine/corrections/records.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/correct.hpp"
#include "engine/run/finalize.hpp"
#include "store/setting_keys.hpp"
#include "views/shared/pages.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;

// Pat Lee, hourly at 20.00 with a weekly payroll: 40 regular hours (800.00) paid on Friday,
// March 6, 2026 for February 23 to March 1. The pages' today is Friday, March 20.
class CorrectionPages : public ::testing::Test {
protected:
    RealApp real;
    Browser owner;
    std::int64_t acme = 0, zenith = 0, pat = 0, run = 0, line = 0;

    void SetUp() override {
        views::testing::today() = dates::parse_date("2026-03-20");
        owner = real.with_token(real.as("owner", "owner"), "token-for-the-corrections-pages");
        acme = real.insert("INSERT INTO companies (name, address, city, state, zip, "
                           "pay_frequency) VALUES ('Acme', '1 Main St', 'Lansing', 'MI', "
                           "'48933', 'weekly')");
        zenith = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', "
                             "'weekly')");
        pat = real.insert("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                          "hourly_rate, w4_version, filing_status, mi_exemptions, address, city, "
                          "state, zip) VALUES (?, 'Pat', 'Lee', 'hourly', 20.0, '2020', "
                          "'single', 1, '5 Elm St', 'Lansing', 'MI', '48933')",
                          {acme});
        run = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                          "pay_date, pay_group_id) VALUES (?, '2026-02-23', '2026-03-01', "
                          "'2026-03-06', 0)",
                          {acme});
        real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 40)",
                    {run, pat});
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(acme)));
        engine::compute_run(c, run);
        engine::finalize_run(c, run);
        line = c.query_one("SELECT id FROM pay_lines WHERE run_id=?", {run})->integer("id");
    }
    void TearDown() override { views::testing::today().reset(); }

    db::Row company_row(std::int64_t id) {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM companies WHERE id=?", {id});
    }
    // A correction saved through the model: Regular typed as `reg` hours.
    std::int64_t saved(double reg, std::optional<double> sick = std::nullopt) {
        auto c = db::connect(real.db_path);
        return engine::save_correction(c, company_row(acme), line,
                                       {reg, std::nullopt, sick, std::nullopt, std::nullopt},
                                       "Typed wrong", true, dates::parse_date("2026-03-20"))
            .id;
    }
    std::int64_t op_id(std::int64_t cid) {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT id FROM overpayments WHERE correction_id=?", {cid})
            ->integer("id");
    }
    std::int64_t count(const std::string& sql) { return real.count(sql); }
    Flashes flashes(Browser& b) { return real.flashes(b); }
    static std::string at(std::int64_t cid, const std::string& rest = "") {
        return "/corrections/" + std::to_string(cid) + rest;
    }
    // A correction, its overpayment and a kept letter of Zenith, made by hand.
    std::pair<std::int64_t, std::int64_t> zenith_letter() {
        const auto zed = real.insert("INSERT INTO employees (company_id, first_name, last_name) "
                                     "VALUES (?, 'Zed', 'Zee')",
                                     {zenith});
        const auto cid = real.insert("INSERT INTO pay_corrections (company_id, employee_id, "
                                     "orig_pay_date, kind, amount) VALUES (?, ?, '2026-03-06', "
                                     "'over', 10)",
                                     {zenith, zed});
        const auto op = real.insert("INSERT INTO overpayments (correction_id, company_id, "
                                    "employee_id, amount, orig_pay_date, deadline) VALUES (?, ?, "
                                    "?, 10, '2026-03-06', '2026-09-06')",
                                    {cid, zenith, zed});
        const auto lid = real.insert("INSERT INTO correction_letters (overpayment_id, kind, "
                                     "method, made_at, pdf, status) VALUES (?, 'notice', "
                                     "'hand', '2026-03-10 09:00:00', X'255044462D', "
                                     "'signed')",
                                     {op});
        return {cid, lid};
    }
};

struct Route {
    const char* method;
    std::string path;
};

std::vector<Route> routes(std::int64_t cid, std::int64_t lid) {
    auto p = [&](const char* rest) { return "/corrections/" + std::to_string(cid) + rest; };
    return {{"GET", "/corrections/"},
            {"GET", "/corrections/new?line=1"},
            {"POST", "/corrections/new"},
            {"GET", p("")},
            {"GET", p("/print")},
            {"POST", p("/cancel")},
            {"GET", p("/notice.pdf?how=hand")},
            {"POST", p("/notice")},
            {"POST", p("/mail-days")},
            {"POST", p("/consent")},
            {"POST", p("/cash")},
            {"POST", p("/dispute")},
            {"POST", p("/notes")},
            {"POST", p("/decide")},
            {"GET", p("/letter.pdf?how=hand")},
            {"POST", p("/letter-email")},
            {"GET", "/corrections/letter/" + std::to_string(lid) + ".pdf"}};
}

} // namespace

TEST_F(CorrectionPages, TheSupervisorAndTheEmployeeMayOpenNone) {
    const auto cid = saved(38);
    const auto lid = real.insert("INSERT INTO correction_letters (overpayment_id, kind, method, "
                                 "made_at, pdf, status) VALUES (?, 'notice', 'hand', "
                                 "'2026-03-10 09:00:00', X'255044462D', 'signed')",
                                 {op_id(cid)});
    const auto before = count("SELECT COUNT(*) FROM change_log");
    for (const std::string role : {"supervisor", "employee"}) {
        real.insert("INSERT INTO app_users (username, role) VALUES (?, ?)", {"u_" + role, role});
        Browser b = real.with_token(real.as("u_" + role, role), "token-" + role);
        const Flashes refused = {
            {"Your sign-in (" + users::ROLE_LABELS.at(role) + ") can't open that page.",
             "warning"}};
        for (const auto& r : routes(cid, lid)) {
            const auto reply = std::string(r.method) == "GET"
                                   ? b.get(r.path)
                                   : b.post(r.path, form({{"how", "hand"},
                                                          {"notice_signed", "1"},
                                                          {"notice_signed_date", "2026-03-10"},
                                                          {"decision", "forgive"}}));
            EXPECT_EQ(reply.status, 302) << role << " " << r.path;
            EXPECT_FALSE(reply.location().starts_with("/corrections")) << role << " " << r.path;
            EXPECT_EQ(flashes(b), refused) << role << " " << r.path;
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections WHERE status='open'"), 1);
}

TEST_F(CorrectionPages, AnotherCompanysCorrectionOrLetterIsNotFound) {
    const auto [cid, lid] = zenith_letter();
    const auto before = count("SELECT COUNT(*) FROM change_log");
    for (const auto& r : routes(cid, lid)) {
        if (r.path.starts_with("/corrections/new") || r.path == "/corrections/")
            continue;
        const auto reply = std::string(r.method) == "GET"
                               ? owner.get(r.path)
                               : owner.post(r.path, form({{"how", "hand"},
                                                          {"notice_signed", "1"},
                                                          {"notice_signed_date", "2026-03-10"},
                                                          {"decision", "forgive"}}));
        EXPECT_EQ(reply.status, 404) << r.path;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections WHERE status='open'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM overpayments WHERE decision=''"), 1);

    // Acme's own kept letter opens, with its name.
    const auto own = saved(38);
    const auto mine = real.insert("INSERT INTO correction_letters (overpayment_id, kind, method, "
                                  "made_at, pdf, status) VALUES (?, 'notice', 'hand', "
                                  "'2026-03-10 09:00:00', X'255044462D', 'signed')",
                                  {op_id(own)});
    const auto letter = owner.get("/corrections/letter/" + std::to_string(mine) + ".pdf");
    EXPECT_EQ(letter.status, 200);
    EXPECT_EQ(letter.body, "%PDF-");
    EXPECT_EQ(letter.header("Content-Type"), "application/pdf");
    EXPECT_EQ(letter.header("Content-Disposition"),
              "inline; filename=letter_" + std::to_string(mine) + ".pdf");
    // A letter kept without its PDF is no letter to open.
    real.insert("UPDATE correction_letters SET pdf=X'' WHERE id=?", {mine});
    EXPECT_EQ(owner.get("/corrections/letter/" + std::to_string(mine) + ".pdf").status, 404);
}

TEST_F(CorrectionPages, ACorrectionOfHoursHasNoOverpaymentPagesButCanBeCancelled) {
    const auto cid = saved(32, 8.0);
    for (const std::string rest : {"/notice.pdf", "/letter.pdf"})
        EXPECT_EQ(owner.get(at(cid, rest)).status, 404) << rest;
    for (const std::string rest : {"/notice", "/mail-days", "/consent", "/cash", "/dispute",
                                   "/notes", "/decide", "/letter-email"})
        EXPECT_EQ(owner.post(at(cid, rest), "how=hand").status, 404) << rest;
    const auto done = owner.post(at(cid, "/cancel"));
    EXPECT_EQ(done.status, 302);
    EXPECT_EQ(done.location(), at(cid));
    EXPECT_EQ(flashes(owner), (Flashes{{"Correction cancelled.", "success"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections WHERE status='cancelled'"), 1);
    owner.post(at(cid, "/cancel"));
    EXPECT_EQ(flashes(owner), (Flashes{{"This correction is already cancelled.", "error"}}));
}

TEST_F(CorrectionPages, TheFourStepsFigureThenSave) {
    // Step 2: what the check paid.
    auto page = owner.get("/corrections/new?line=" + std::to_string(line));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<th scope=\"row\">Regular</th><td class=\"num\">40</td><td "
                               "class=\"num\">20.00</td><td class=\"num\">$800.00</td>"));
    EXPECT_FALSE(has(page.body, "id=\"corr-diff\""));
    EXPECT_FALSE(has(page.body, "value=\"save\""));

    // Step 3: 8 of the 40 were a sick day, paid at the same 20.00: hours move, no money.
    const std::string l = std::to_string(line);
    page = owner.post("/corrections/new",
                      form({{"line", l}, {"corr_reg", "32"}, {"corr_sick", "8"}, {"action", ""}}));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<th scope=\"row\">Regular</th><td class=\"num\">40</td><td "
                               "class=\"num\">32</td><td class=\"num\">\xE2\x88\x92"
                               "8</td><td class=\"num\">20.00</td><td class=\"num\">\xE2\x88\x92"
                               "$160.00</td>"));
    EXPECT_TRUE(has(page.body, "<td class=\"num\">+$160.00</td>"));
    EXPECT_TRUE(has(page.body, "id=\"corr-total\">$0.00<"));
    EXPECT_TRUE(has(page.body, "<strong>Hours moved (no money)</strong>"));
    EXPECT_TRUE(has(page.body, "name=\"corr_sick\" value=\"8\""));
    EXPECT_TRUE(has(page.body, "value=\"save\""));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 0);

    // Step 4 without a reason: refused, shown again with the difference.
    page =
        owner.post("/corrections/new",
                   form({{"line", l}, {"corr_reg", "32"}, {"corr_sick", "8"}, {"action", "save"}}));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "id=\"why_corr_reason\">Type the reason, e.g. Supervisor "
                               "reported a sick day late.<"));
    EXPECT_TRUE(has(page.body, "id=\"corr-total\">$0.00<"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 0);

    // Step 4.
    const auto done = owner.post("/corrections/new", form({{"line", l},
                                                           {"corr_reg", "32"},
                                                           {"corr_sick", "8"},
                                                           {"corr_reason", "Sick day late"},
                                                           {"action", "save"}}));
    ASSERT_EQ(done.status, 302);
    auto c = db::connect(real.db_path);
    const auto row = *c.query_one("SELECT * FROM pay_corrections");
    EXPECT_EQ(done.location(), at(row.integer("id")));
    EXPECT_EQ(row.text("kind"), "hours");
    EXPECT_DOUBLE_EQ(row.real("sick_hours"), 8.0);
    EXPECT_DOUBLE_EQ(row.real("amount"), 0.0);
    EXPECT_EQ(flashes(owner),
              (Flashes{{"Correction saved: Correction for the paycheck of 03/06/2026: "
                        "\xE2\x88\x92"
                        "8 regular h, +8 sick h, $0.00",
                        "success"},
                       {"It waits for the next payroll of Pat Lee.", "info"}}));

    // A double click of Save: the second finds the hours already as typed.
    page = owner.post("/corrections/new", form({{"line", l},
                                                {"corr_reg", "32"},
                                                {"corr_sick", "8"},
                                                {"corr_reason", "Sick day late"},
                                                {"action", "save"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 1);
    EXPECT_TRUE(has(page.body, "Type the hours that should have been paid: they are the same as "
                               "what was paid."));
}

TEST_F(CorrectionPages, AnOverpaymentAsksWhetherItWasAClericalError) {
    const std::string l = std::to_string(line);
    // 2 regular hours too many at 20.00.
    auto page = owner.post("/corrections/new", form({{"line", l},
                                                     {"corr_reg", "38"},
                                                     {"corr_reason", "Double-counted"},
                                                     {"action", "save"}}));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "id=\"corr-total\">\xE2\x88\x92$40.00<"));
    EXPECT_TRUE(has(page.body, "name=\"corr_clerical\" value=\"yes\""));
    EXPECT_TRUE(has(page.body, "id=\"why_corr_clerical\""));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 0);

    const auto done = owner.post("/corrections/new", form({{"line", l},
                                                           {"corr_reg", "38"},
                                                           {"corr_reason", "Double-counted"},
                                                           {"corr_clerical", "yes"},
                                                           {"action", "save"}}));
    ASSERT_EQ(done.status, 302);
    const auto got = flashes(owner);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], (std::pair<std::string, std::string>{
                          "Overpayment of $40.00 recorded. Nothing is taken from pay until the "
                          "written notice is given: open the record to print, email or mail it.",
                          "warning"}));
    auto c = db::connect(real.db_path);
    EXPECT_DOUBLE_EQ(c.query_one("SELECT amount FROM overpayments")->real("amount"), 40.00);
}

TEST_F(CorrectionPages, BoxesThatDontReadAndChecksThatCantBeCorrected) {
    const std::string l = std::to_string(line);
    auto page = owner.post("/corrections/new",
                           form({{"line", l}, {"corr_sick", "eight"}, {"action", "save"}}));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "id=\"why_corr_sick\">Sick hours must be a number, e.g. 8 or "
                               "7.5.<"));
    EXPECT_TRUE(has(page.body, "name=\"corr_sick\" value=\"eight\""));
    EXPECT_FALSE(has(page.body, "id=\"corr-diff\""));
    page = owner.post("/corrections/new",
                      form({{"line", l}, {"corr_reg", "1,001"}, {"action", "figure"}}));
    EXPECT_TRUE(has(page.body, "id=\"why_corr_reg\">Regular hours must be 0 or more.<"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 0);

    // No check, a check of another company, an id that isn't digits: back to the list.
    const auto other_run = real.insert("INSERT INTO payroll_runs (company_id, period_start, "
                                       "period_end, pay_date, pay_group_id) VALUES (?, "
                                       "'2026-02-23', '2026-03-01', '2026-03-06', 0)",
                                       {zenith});
    const auto zed = real.insert("INSERT INTO employees (company_id, first_name, last_name, "
                                 "pay_type, hourly_rate) VALUES (?, 'Zed', 'Zee', 'hourly', 15)",
                                 {zenith});
    real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 40)",
                {other_run, zed});
    {
        auto c = db::connect(real.db_path);
        engine::compute_run(c, other_run);
        engine::finalize_run(c, other_run);
    }
    const auto theirs =
        real.count("SELECT id FROM pay_lines WHERE run_id=" + std::to_string(other_run));
    for (const std::string& query :
         {std::string(""), "?line=" + std::to_string(theirs), std::string("?line=%2B") + l,
          std::string("?line=abc&line_id=x")}) {
        const auto r = owner.get("/corrections/new" + query);
        EXPECT_EQ(r.status, 302) << query;
        EXPECT_EQ(r.location(), "/corrections/") << query;
        EXPECT_EQ(flashes(owner), (Flashes{{"That paycheck wasn't found.", "error"}})) << query;
    }
    // `line_id` is read when `line` gives none.
    EXPECT_EQ(owner.get("/corrections/new?line=0&line_id=" + l).status, 200);
}

TEST_F(CorrectionPages, AHandNoticeWithoutTheTickWritesNothing) {
    const auto cid = saved(38);
    const auto before = count("SELECT COUNT(*) FROM change_log");
    const auto r = owner.post(at(cid, "/notice"),
                              form({{"how", "hand"}, {"notice_signed_date", "2026-03-10"}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), at(cid, "#notice"));
    EXPECT_EQ(flashes(owner), (Flashes{{"Tick Signed copy received once the employee has signed "
                                        "and given back their copy.",
                                        "error"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM overpayments WHERE notice_received!=''"), 0);
    for (const std::string how : {"", "fax"}) {
        owner.post(at(cid, "/notice"), form({{"how", how}, {"notice_signed", "1"}}));
        EXPECT_EQ(flashes(owner), (Flashes{{"Pick how the notice is given.", "error"}})) << how;
    }
    owner.post(at(cid, "/notice"), "notice_signed=1");
    EXPECT_EQ(flashes(owner), (Flashes{{"Pick how the notice is given.", "error"}}));
    // No address to e-mail it to: nothing kept.
    owner.post(at(cid, "/notice"), form({{"how", "email"}}));
    EXPECT_EQ(flashes(owner), (Flashes{{"Pat has no email address, so the letter can't be "
                                        "emailed. Hand it to them or mail it.",
                                        "error"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), before);

    // Ticked: kept as signed.
    owner.post(
        at(cid, "/notice"),
        form({{"how", "hand"}, {"notice_signed", "1"}, {"notice_signed_date", "2026-03-10"}}));
    const auto got = flashes(owner);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, "success");
    EXPECT_TRUE(got[0].first.starts_with(
        "Notice recorded (hand it to them). It counts as received 03/10/2026, so the first "
        "deduction can be taken from a paycheck dated after "))
        << got[0].first;
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE status='signed' AND "
                    "kind='notice' AND method='hand'"),
              1);
}

TEST_F(CorrectionPages, AMailedNoticeCountsThreeBusinessDaysLater) {
    const auto cid = saved(38);
    // Mailed Friday, March 6, 2026: received Wednesday, March 11; one full weekly pay period
    // after that, the first paycheck that may take a deduction is dated after March 18.
    const auto r = owner.post(
        at(cid, "/notice"),
        form({{"how", "mail"}, {"notice_mailed_date", "2026-03-06"}, {"notice_mail_days", ""}}));
    EXPECT_EQ(r.location(), at(cid, "#notice"));
    EXPECT_EQ(flashes(owner),
              (Flashes{{"Notice recorded (mail). It counts as received 03/11/2026, so the first "
                        "deduction can be taken from a paycheck dated after 03/18/2026.",
                        "success"}}));
    auto c = db::connect(real.db_path);
    const auto op = *c.query_one("SELECT * FROM overpayments WHERE correction_id=?", {cid});
    EXPECT_EQ(op.text("notice_received"), "2026-03-11");
    EXPECT_EQ(op.integer("mail_days"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE status='mailed'"), 1);
    // The days changed later move the received day with them.
    owner.post(at(cid, "/mail-days"), form({{"notice_mail_days", "0"}}));
    EXPECT_EQ(flashes(owner), (Flashes{{"Saved.", "success"}}));
    EXPECT_EQ(c.query_one("SELECT notice_received FROM overpayments WHERE correction_id=?", {cid})
                  ->text("notice_received"),
              "2026-03-06");
    owner.post(at(cid, "/mail-days"), form({{"notice_mail_days", "31"}}));
    EXPECT_EQ(flashes(owner),
              (Flashes{{"Days until it counts as received must be 0 to 30.", "error"}}));
}

TEST_F(CorrectionPages, ThePrintedNoticeNamesAKnownMethodOnly) {
    const auto cid = saved(38);
    for (const auto& [how, named] :
         std::vector<std::pair<std::string, std::string>>{{"hand", "hand"},
                                                          {"mail", "mail"},
                                                          {"email", "email"},
                                                          {"fax", "hand"},
                                                          {"", "hand"},
                                                          {"hand%0D%0AX-Evil:%201", "hand"}}) {
        const auto r = owner.get(at(cid, "/notice.pdf?how=" + how));
        EXPECT_EQ(r.status, 200) << how;
        EXPECT_TRUE(r.body.starts_with("%PDF-")) << how;
        EXPECT_EQ(r.header("Content-Disposition"),
                  fmt::format("inline; filename=overpayment_notice_{}_{}.pdf", cid, named))
            << how;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 0);
}

TEST_F(CorrectionPages, APrintedDecisionLetterIsKeptOncePerMinute) {
    const auto cid = saved(38);
    const std::string name = fmt::format("inline; filename=overpayment_letter_{}.pdf", cid);
    auto first = owner.get(at(cid, "/letter.pdf?how=mail"));
    ASSERT_EQ(first.status, 200);
    EXPECT_TRUE(first.body.starts_with("%PDF-"));
    EXPECT_EQ(first.header("Content-Disposition"), name);
    // A reload within the minute: the same copy, nothing kept again.
    const auto reload = owner.get(at(cid, "/letter.pdf?how=mail"));
    EXPECT_EQ(reload.body, first.body);
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE field='stands_letter'"), 1);
    // A minute later it is another print.
    real.insert("UPDATE correction_letters SET made_at=datetime(made_at, '-61 seconds')");
    owner.get(at(cid, "/letter.pdf?how=mail"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE status='printed' AND "
                    "kind='stands' AND method='mail'"),
              2);
    auto c = db::connect(real.db_path);
    const auto logged = c.query("SELECT new_value, note FROM change_log WHERE "
                                "field='stands_letter' ORDER BY id");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].text("new_value"), "printed");
    EXPECT_EQ(logged[1].text("note"), "Decision letter printed (mail)");
    // "email" is no way to print: the hand version, another method, another copy.
    owner.get(at(cid, "/letter.pdf?how=email"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE method='hand'"), 1);
    EXPECT_EQ(c.query_one("SELECT note FROM change_log WHERE field='stands_letter' ORDER BY id "
                          "DESC LIMIT 1")
                  ->text("note"),
              "Decision letter printed (hand it to them)");
}

TEST_F(CorrectionPages, ADecisionPostedTwiceIsMadeOnce) {
    const auto cid = saved(38);
    owner.post(at(cid, "/dispute"));
    EXPECT_EQ(flashes(owner), (Flashes{{"Marked disputed: deductions are paused. The 6-month "
                                        "limit keeps running.",
                                        "success"}}));
    const std::string body = form({{"decision", "cancel"}, {"decision_reason", "Clock was right"}});
    const auto r = owner.post(at(cid, "/decide"), body);
    EXPECT_EQ(r.location(), at(cid, "#dispute"));
    EXPECT_EQ(flashes(owner), (Flashes{{"Cancelled: anything already deducted is paid back on "
                                        "the next payroll. Give the employee the letter below.",
                                        "success"}}));
    owner.post(at(cid, "/decide"), body);
    EXPECT_EQ(flashes(owner), (Flashes{{"This overpayment was already decided.", "error"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity='overpayment' AND "
                    "field='decision'"),
              1);
    // The record offers the cancel letter.
    const auto page = owner.get(at(cid));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "href=\"" + at(cid, "/letter.pdf?how=hand") + "\""));
    owner.get(at(cid, "/letter.pdf?how=hand"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters WHERE kind='cancel'"), 1);
}

TEST_F(CorrectionPages, TheRecordPageAndItsPrintShowTheSameCorrection) {
    const auto cid = saved(38);
    owner.post(at(cid, "/cash"), form({{"cash_amount", "15.00"},
                                       {"cash_date", "2026-03-18"},
                                       {"cash_method", "check"},
                                       {"cash_note", "Check 501"}}));
    EXPECT_EQ(flashes(owner), (Flashes{{"Repayment recorded.", "success"}}));
    for (const std::string rest : {"", "/print"}) {
        const auto page = owner.get(at(cid, rest));
        ASSERT_EQ(page.status, 200) << rest;
        EXPECT_TRUE(has(page.body, "Correction #" + std::to_string(cid) + ": Pat Lee")) << rest;
        EXPECT_TRUE(has(page.body, "<strong>\xE2\x88\x92$40.00</strong>")) << rest;
        EXPECT_TRUE(has(page.body, "<td class=\"num\">$15.00</td>")) << rest;
        EXPECT_TRUE(has(page.body, escaped("Repaid outside payroll: wages and taxes already "
                                           "reported are not changed")))
            << rest;
        EXPECT_FALSE(has(page.body, "ssn")) << rest;
    }
    // Left to repay: 40.00 less the 15.00 repaid.
    EXPECT_TRUE(has(owner.get(at(cid)).body, "id=\"op-balance\">$25.00<"));
}

TEST_F(CorrectionPages, TheListAndTheEmployeePageLeadToTheRecord) {
    auto list = owner.get("/corrections/?corr_employee=" + std::to_string(pat));
    ASSERT_EQ(list.status, 200);
    EXPECT_TRUE(has(list.body, "href=\"/corrections/new?line=" + std::to_string(line) + "\""));
    EXPECT_TRUE(has(list.body, "<option value=\"" + std::to_string(pat) + "\" selected>"));
    for (const std::string& bad :
         std::vector<std::string>{"abc", "-1", std::to_string(pat) + "x"}) {
        list = owner.get("/corrections/?corr_employee=" + bad);
        EXPECT_EQ(list.status, 200) << bad;
        EXPECT_FALSE(has(list.body, "id=\"corr-checks\"")) << bad;
        EXPECT_FALSE(has(list.body, "id=\"corr-no-checks\"")) << bad;
    }
    const auto cid = saved(38);
    list = owner.get("/corrections/");
    EXPECT_TRUE(has(list.body, "href=\"" + at(cid) + "\""));
    const auto emp = owner.get("/employees/" + std::to_string(pat));
    ASSERT_EQ(emp.status, 200);
    EXPECT_TRUE(has(emp.body, "<a href=\"" + at(cid) + "\">Owes $40.00 back"));
    // The payroll role may use the pages.
    real.insert("INSERT INTO app_users (username, role) VALUES ('pay', 'payroll')");
    EXPECT_EQ(real.as("pay", "payroll").get(at(cid)).status, 200);
}

TEST_F(CorrectionPages, TwoPrintsAtOnceKeepOneCopy) {
    const auto cid = saved(38);
    const std::string path = at(cid, "/letter.pdf?how=hand");
    for (int round = 0; round < 20; ++round) {
        real.insert("DELETE FROM correction_letters");
        Browser one = owner, two = owner;
        int first = 0, second = 0;
        std::thread a([&] { first = one.get(path).status; });
        std::thread b([&] { second = two.get(path).status; });
        a.join();
        b.join();
        EXPECT_EQ(first, 200) << round;
        EXPECT_EQ(second, 200) << round;
        EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 1) << round;
    }
}
