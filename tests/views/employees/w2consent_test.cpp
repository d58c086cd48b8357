// The W-2 consent section's routes: the checks in their order, recording and withdrawing with
// their history rows, no success for a withdrawal of nothing, and the consent form's download
// name; plus the Show buttons' refusals that write nothing.
#include "cards.hpp"

#include "core/dates.hpp"
#include "support/pdf_text.hpp"
#include "views/employees/w2consent.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

std::string day_after(const std::string& iso, int days) {
    return dates::iso(dates::parse_date(iso) + std::chrono::days{days});
}

// The consent date box is read as every date box is, a day of today or earlier.
TEST(ConsentDate, IsReadAsEveryDateBoxIsAndNeverAfterToday) {
    const std::string today = "2026-03-10";
    const std::string after = "Enter the date the consent was given (today or earlier).";
    const std::string forms = "Date the consent was given must be a date written MM/DD/YYYY or "
                              "YYYY-MM-DD, in the years 1900 to 2100.";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2026-03-02", ""},
        {"03/02/2026", ""},
        {" 3/2/2026 ", ""},
        {today, ""},
        {"", after},
        {"2026-03-11", after},
        {"0001-01-05", forms},
        {"9999-01-05", forms},
        {"20260302", forms},
        {"2026-W10-1", forms},
        {"2026-02-29",
         "Date the consent was given is not a day on the calendar; check the month and day."},
    };
    for (const auto& [typed, said] : cases)
        EXPECT_EQ(views::employees_w2consent::date_refused(typed, today).value_or(""), said)
            << typed;
}

class W2Consent : public EmployeeCards {
protected:
    std::string today = dates::iso(dates::local_today());

    void SetUp() override {
        EmployeeCards::SetUp();
        auto c = conn();
        c.execute("UPDATE employees SET email='ann@example.com' WHERE id=?", {ann});
        c.commit();
    }
    Reply post(std::int64_t emp, std::initializer_list<std::pair<std::string, std::string>> f) {
        return b.post("/employees/" + std::to_string(emp) + "/w2-consent", form(f));
    }
    db::Row consent(std::int64_t emp) {
        auto c = conn();
        return *c.query_one("SELECT w2_consent_date, w2_consent_how, w2_consent_by, "
                            "w2_consent_withdrawn FROM employees WHERE id=?",
                            {emp});
    }
    std::string state(std::int64_t emp) {
        const auto r = consent(emp);
        return r.text("w2_consent_date") + "|" + r.text("w2_consent_how") + "|" +
               r.text("w2_consent_by") + "|" + r.text("w2_consent_withdrawn");
    }
};

TEST_F(W2Consent, ChecksTheDateThenTheWayThenTheSavedAddress) {
    const std::string date_msg = "Enter the date the consent was given (today or earlier).";
    const std::string how_msg = "Choose how the consent was given.";
    const std::string forms_msg = "Date the consent was given must be a date written MM/DD/YYYY or "
                                  "YYYY-MM-DD, in the years 1900 to 2100.";
    struct Case {
        std::int64_t emp;
        std::string date, how, message;
    };
    const std::vector<Case> cases = {
        {ann, "", "", date_msg},
        {ann, day_after(today, 1), "email_test", date_msg},
        {ann, "2026-02-30", "email_test",
         "Date the consent was given is not a day on the calendar; check the month and day."},
        {ann, "0001-01-05", "email_test", forms_msg},
        {ann, "2026-W10-1", "email_test", forms_msg},
        {ann, today, "", how_msg},
        {ann, today, "fax", how_msg},
        {ann, today, "Email_test", how_msg},
        // Bob has no saved address
        {bob, today, "email_test",
         "Enter Bob's email address first (Personal details) and save "
         "the employee."},
        {bob, "", "fax", date_msg},
    };
    for (const auto& c : cases) {
        auto r = post(c.emp, {{"w2_consent_date", c.date}, {"w2_consent_how", c.how}});
        EXPECT_EQ(r.status, 302);
        // back to the card, carrying only what was chosen
        const std::string card = card_url(c.emp, "");
        EXPECT_EQ(r.location().substr(0, card.size()), card);
        EXPECT_TRUE(r.location().ends_with("#w2-consent")) << r.location();
        EXPECT_EQ(flashes(), (Flashes{{c.message, "error"}})) << c.date << "/" << c.how;
    }
    EXPECT_EQ(state(ann), "|||");
    EXPECT_EQ(state(bob), "|||");
    EXPECT_TRUE(history("w2email").empty());
}

TEST_F(W2Consent, ARefusedConsentShowsWhatWasChosenAgain) {
    const std::string tomorrow = day_after(today, 1);
    auto r = post(ann, {{"w2_consent_date", tomorrow}, {"w2_consent_how", "paper_confirmed"}});
    flashes();
    // a browser keeps the fragment to itself
    const auto page_of = [&](const std::string& to) {
        return b.get(to.substr(0, to.find('#'))).body;
    };
    const std::string page = page_of(r.location());
    EXPECT_NE(page.find("name=\"w2_consent_date\" value=\"" + tomorrow + "\""), std::string::npos);
    EXPECT_NE(page.find("value=\"paper_confirmed\" selected"), std::string::npos);
    EXPECT_NE(page.find("id=\"err-w2_consent_date\">Enter the date the consent was given (today "
                        "or earlier).</span>"),
              std::string::npos);

    // a date that isn't one comes back as typed, what refused it beside it; a way not listed
    // is not carried back
    r = post(ann, {{"w2_consent_date", "<b>soon</b>"}, {"w2_consent_how", "fax\"><script>"}});
    flashes();
    const std::string fresh = page_of(r.location());
    EXPECT_NE(fresh.find("name=\"w2_consent_date\" value=\"&lt;b&gt;soon&lt;/b&gt;\" "
                         "aria-invalid=\"true\" aria-describedby=\"err-w2_consent_date\">"),
              std::string::npos)
        << fresh;
    EXPECT_NE(fresh.find("id=\"err-w2_consent_date\">Date the consent was given must be a date "
                         "written MM/DD/YYYY or YYYY-MM-DD"),
              std::string::npos);
    // with no date typed the card offers today
    r = post(ann, {{"w2_consent_date", ""}, {"w2_consent_how", ""}});
    flashes();
    EXPECT_NE(page_of(r.location()).find("name=\"w2_consent_date\" value=\"" + today + "\""),
              std::string::npos);
    EXPECT_EQ(fresh.find("value=\"paper_confirmed\" selected"), std::string::npos);
    EXPECT_EQ(fresh.find("fax"), std::string::npos);
}

TEST_F(W2Consent, RecordWithdrawAndRecordAgain) {
    post(ann, {{"w2_consent_date", today}, {"w2_consent_how", "email_test"}});
    EXPECT_EQ(flashes(), (Flashes{{"Electronic W-2 consent recorded for Ann.", "success"}}));
    EXPECT_EQ(state(ann), today + "|email_test|owner|");

    // a withdrawal reads no other field
    auto r = post(ann, {{"action", "withdraw"}, {"w2_consent_date", "junk"}});
    EXPECT_EQ(r.location(), card_url(ann, "#w2-consent"));
    EXPECT_EQ(flashes(),
              (Flashes{{"Consent withdrawn: Ann's W-2 goes on paper from now on.", "success"}}));
    EXPECT_EQ(state(ann), today + "|email_test|owner|" + today);

    // recording again puts it back in force with the new date and way (typed as a person types)
    const std::string earlier = day_after(today, -3);
    post(ann, {{"w2_consent_date", dates::us(dates::parse_date(earlier))},
               {"w2_consent_how", "paper_confirmed"}});
    EXPECT_EQ(state(ann), earlier + "|paper_confirmed|owner|");

    EXPECT_EQ(
        history("w2email"),
        (std::vector<std::string>{
            "w2_consent||" + today +
                "|Electronic W-2 consent recorded: By email, after opening a test PDF we sent",
            "w2_consent|" + today + "||Electronic W-2 consent withdrawn on " + today,
            "w2_consent||" + earlier +
                "|Electronic W-2 consent recorded: Signed the consent form, then confirmed "
                "by email"}));
    auto c = conn();
    const auto row = c.query_one("SELECT company_id, entity, entity_id, employee_id FROM "
                                 "change_log WHERE kind='w2email' ORDER BY id LIMIT 1");
    EXPECT_EQ(row->integer("company_id"), acme);
    EXPECT_EQ(row->text("entity"), "employee");
    EXPECT_EQ(row->integer("entity_id"), ann);
    EXPECT_EQ(row->integer("employee_id"), ann);
}

TEST_F(W2Consent, TheWalkThroughTheSection) {
    {
        auto c = conn();
        c.execute("UPDATE employees SET email='' WHERE id=?", {ann});
        c.commit();
    }
    post(ann, {{"w2_consent_date", today}, {"w2_consent_how", "email_test"}});
    EXPECT_EQ(flashes(), (Flashes{{"Enter Ann's email address first (Personal details) and save "
                                   "the employee.",
                                   "error"}}));
    {
        auto c = conn();
        c.execute("UPDATE employees SET email=' ann@example.com ' WHERE id=?", {ann});
        c.commit();
    }
    post(ann, {{"w2_consent_date", day_after(today, 1)}, {"w2_consent_how", "email_test"}});
    EXPECT_EQ(flashes(),
              (Flashes{{"Enter the date the consent was given (today or earlier).", "error"}}));
    post(ann, {{"w2_consent_date", today}, {"w2_consent_how", "email_test"}});
    EXPECT_EQ(flashes(), (Flashes{{"Electronic W-2 consent recorded for Ann.", "success"}}));
    post(ann, {{"action", "withdraw"}});
    EXPECT_EQ(flashes(),
              (Flashes{{"Consent withdrawn: Ann's W-2 goes on paper from now on.", "success"}}));
}

TEST_F(W2Consent, WithdrawingWhenNothingIsInForceIsRefused) {
    const std::string refused =
        "Ann has no electronic W-2 consent in force, so there is nothing to withdraw.";
    post(ann, {{"action", "withdraw"}});
    EXPECT_EQ(flashes(), (Flashes{{refused, "error"}}));
    EXPECT_EQ(state(ann), "|||");

    post(ann, {{"w2_consent_date", today}, {"w2_consent_how", "other_electronic"}});
    post(ann, {{"action", "withdraw"}});
    flashes();
    // already withdrawn: the first withdrawal's date stays
    {
        auto c = conn();
        c.execute("UPDATE employees SET w2_consent_withdrawn='2020-01-01' WHERE id=?", {ann});
        c.commit();
    }
    post(ann, {{"action", "withdraw"}});
    EXPECT_EQ(flashes(), (Flashes{{refused, "error"}}));
    EXPECT_EQ(consent(ann).text("w2_consent_withdrawn"), "2020-01-01");
    EXPECT_EQ(history("w2email").size(), 2u);
}

TEST_F(W2Consent, AnotherCompanysEmployeeIsNotFound) {
    EXPECT_EQ(post(zed, {{"w2_consent_date", today}, {"w2_consent_how", "email_test"}}).status,
              404);
    EXPECT_EQ(post(zed, {{"action", "withdraw"}}).status, 404);
    EXPECT_EQ(b.get("/employees/" + std::to_string(zed) + "/w2-consent-form.pdf").status, 404);
    EXPECT_EQ(b.get("/employees/999999/w2-consent-form.pdf").status, 404);
    EXPECT_EQ(state(zed), "|||");
    EXPECT_TRUE(history("w2email").empty());
}

TEST_F(W2Consent, TheFormOpensInTheBrowserUnderASafeName) {
    struct Case {
        std::string last, disposition;
    };
    const std::vector<Case> cases = {
        {"Able", "inline; filename=W2_consent_Able.pdf; filename*=UTF-8''W2_consent_Able.pdf"},
        {"", "inline; filename=W2_consent_.pdf; filename*=UTF-8''W2_consent_.pdf"},
        {"O\"Neil\r\nSet-Cookie: x=1",
         "inline; filename=\"W2_consent_ONeilSet-Cookie: x=1.pdf\"; "
         "filename*=UTF-8''W2_consent_ONeilSet-Cookie%3A%20x%3D1.pdf"},
        {"M\xc3\xbcller", "inline; filename=\"W2_consent_M__ller.pdf\"; "
                          "filename*=UTF-8''W2_consent_M%C3%BCller.pdf"},
    };
    for (const auto& c : cases) {
        {
            auto cn = conn();
            cn.execute("UPDATE employees SET last_name=? WHERE id=?", {c.last, ann});
            cn.commit();
        }
        auto r = b.get("/employees/" + std::to_string(ann) + "/w2-consent-form.pdf");
        ASSERT_EQ(r.status, 200) << c.last;
        EXPECT_EQ(r.header("Content-Type"), "application/pdf");
        EXPECT_EQ(r.header("Content-Disposition"), c.disposition) << c.last;
        EXPECT_TRUE(r.body.starts_with("%PDF-"));
    }
    const auto drawn = tw::testing::drawn_text(
        b.get("/employees/" + std::to_string(ann) + "/w2-consent-form.pdf").body);
    EXPECT_TRUE(has(drawn, "Consent to receive Form W-2 electronically"));
    EXPECT_TRUE(has(drawn, "Acme"));
    EXPECT_TRUE(has(drawn, "Employee:\nAnn M"));
}

class Reveal : public EmployeeCards {};

TEST_F(Reveal, NothingToShowWritesNothingAndIsNeverKept) {
    {
        auto c = conn();
        c.execute("INSERT INTO bank_accounts (employee_id, routing, account) VALUES (?, ?, ?)",
                  {bob, fieldcrypt::seal(c, std::string("011000015")),
                   fieldcrypt::seal(c, std::string("5550001234"))});
        c.commit();
    }
    const auto url = "/employees/" + std::to_string(ann) + "/reveal";
    for (const std::string body : {"what=bank&bank_id=99999999999999999999999",
                                   "what=bank&bank_id=1", "what=bank&bank_id=0"}) {
        auto r = b.post(url, body);
        EXPECT_EQ(r.status, 404) << body;
        EXPECT_FALSE(has(r.body, "1234")) << body;
    }
    for (const std::string body : {"what=ssn", "what=SSN", "what=bank&bank_id=-1", ""}) {
        auto r = b.post(url, body);
        EXPECT_EQ(r.status, 200) << body;
        EXPECT_EQ(nlohmann::json::parse(r.body), (nlohmann::json{{"ok", false}})) << body;
        EXPECT_EQ(r.header("Cache-Control"), "no-store") << body;
    }
    EXPECT_TRUE(history("viewed").empty());
}

} // namespace
