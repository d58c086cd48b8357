// The Agency details page through the real pages: the groups with their defaults and sources,
// saving one detail, refusals that save nothing, the warning beside a receiving bank number off
// its default, the change history of every change, and the reset.
#include "support/real_app.hpp"

#include "views/taxpay/agencies.hpp"

namespace tw::testing_views {
namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;

class AgenciesPage : public ::testing::Test {
protected:
    RealApp real;
    Browser b;

    void SetUp() override {
        real.insert("INSERT INTO companies (name) VALUES ('Acme Tool')");
        b = real.as("owner", "owner");
        b.get("/tax-payments/agencies");
    }
    std::optional<std::string> stored(const std::string& key) {
        auto c = db::connect(real.db_path);
        const auto r = c.query_one("SELECT value FROM app_settings WHERE key=?", {"taxpay_" + key});
        return r ? std::optional(r->text("value")) : std::nullopt;
    }
    std::vector<std::string> history() {
        auto c = db::connect(real.db_path);
        std::vector<std::string> out;
        for (const auto& r : c.query("SELECT * FROM change_log WHERE kind='agency' ORDER BY id"))
            out.push_back(r.text("field") + " " + r.text("old_value") + " -> " +
                          r.text("new_value"));
        return out;
    }
};

TEST_F(AgenciesPage, ShowsEveryGroupWithDefaultsSourcesAndWhatIsUnconfirmed) {
    const auto r = b.get("/tax-payments/agencies");
    ASSERT_EQ(r.status, 200);
    for (const char* heading : {">IRS</h2>", ">Michigan Treasury</h2>", ">Michigan UIA</h2>",
                                ">Holidays</h2>", ">City income tax</h2>"})
        EXPECT_TRUE(has(r.body, heading)) << heading;
    EXPECT_TRUE(has(r.body, "name=\"fact_irs_ach_routing\" type=\"text\" value=\"061036000\""));
    EXPECT_TRUE(has(r.body, "<textarea id=\"fact-irs_941_address\" name=\"fact_irs_941_address\""));
    EXPECT_TRUE(has(r.body, escaped("UNVERIFIED: Form 2329 does not name one; ask your bank")));
    // The TXP figures no official copy confirms: each one marked beside its label.
    for (const char* label : {"UIA tax type code (report payment)", "UIA TXP addenda layout",
                              "IRS single-amount TXP: amount type (a partly paid Form 941 "
                              "deposit, Form 940)"})
        EXPECT_TRUE(has(r.body, std::string(label) +
                                    "<span class=\"check-tag\">To check with the agency</span>"))
            << label;
    EXPECT_FALSE(has(r.body, "differs from the built-in default"));
}

TEST_F(AgenciesPage, OnePostedDetailIsSavedAloneAndRecorded) {
    auto r = b.post("/tax-payments/agencies", form({{"fact_mi_due_day", "21"}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/tax-payments/agencies");
    EXPECT_EQ(real.flashes(b), (Flashes{{"Agency details saved.", "success"}}));
    EXPECT_EQ(stored("mi_due_day"), "21");
    EXPECT_EQ(stored("irs_ach_routing"), std::nullopt);
    EXPECT_EQ(history(), (std::vector<std::string>{"mi_due_day 20 -> 21"}));

    // Windows line ends become line feeds; the default typed back removes the setting.
    b.post("/tax-payments/agencies",
           form({{"fact_uia_address", " Box 1\r\nDetroit, MI \r\n"}, {"fact_mi_due_day", "20"}}));
    real.flashes(b);
    EXPECT_EQ(stored("uia_address"), "Box 1\nDetroit, MI");
    EXPECT_EQ(stored("mi_due_day"), std::nullopt);
}

TEST_F(AgenciesPage, RefusalsAreFlashedTogetherAndNothingIsSaved) {
    b.post("/tax-payments/agencies", form({{"fact_mi_due_day", "21"}}));
    real.flashes(b);
    const auto r = b.post("/tax-payments/agencies", form({{"fact_irs_ach_routing", "061036001"},
                                                          {"fact_mi_due_day", "30"},
                                                          {"fact_irs_ach_name", "SOMEONE"}}));
    EXPECT_EQ(r.status, 200);
    // Both shown on the page itself, in order.
    const auto first =
        r.body.find("IRS ACH credit: routing number: 061036001 fails the routing number check");
    const auto second = r.body.find("Michigan due day of the month must be a day from 1 to 28");
    ASSERT_NE(first, std::string::npos) << r.body;
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(stored("irs_ach_routing"), std::nullopt);
    EXPECT_EQ(stored("irs_ach_name"), std::nullopt);
    EXPECT_EQ(stored("mi_due_day"), "21");
    // The boxes hold what was typed, each refused one marked with its sentence beside it.
    EXPECT_TRUE(has(r.body,
                    "name=\"fact_irs_ach_routing\" type=\"text\" value=\"061036001\" "
                    "aria-describedby=\"fact-irs_ach_routing-err fact-irs_ach_routing-about\" "
                    "aria-invalid=\"true\""));
    EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"fact-irs_ach_routing-err\">IRS ACH "
                            "credit: routing number: 061036001 fails the routing number check"));
    EXPECT_TRUE(has(r.body, "name=\"fact_mi_due_day\" type=\"text\" value=\"30\""));
    EXPECT_TRUE(has(r.body, "name=\"fact_irs_ach_name\" type=\"text\" value=\"SOMEONE\""));
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(AgenciesPage, AReceivingNumberOffItsDefaultIsWarnedAboutAndMasked) {
    b.post("/tax-payments/agencies", form({{"fact_irs_ach_account", "99887766"}}));
    real.flashes(b);
    const auto r = b.get("/tax-payments/agencies");
    EXPECT_TRUE(has(r.body, escaped("IRS account number differs from the built-in default "
                                    "23401009: check it against EFTPS's instructions before "
                                    "you upload")));
    EXPECT_EQ(history(), (std::vector<std::string>{"irs_ach_account \u2022\u2022\u20221009 -> "
                                                   "\u2022\u2022\u20227766"}));
}

TEST_F(AgenciesPage, ResetPutsEveryDetailBack) {
    b.post("/tax-payments/agencies",
           form({{"fact_mi_due_day", "21"}, {"fact_extra_holidays", "2026-12-24"}}));
    real.flashes(b);
    real.insert("INSERT INTO app_settings (key, value) VALUES ('taxpay_city_due_day', '10')");
    const auto r = b.post("/tax-payments/agencies", form({{"action", "reset"}}));
    EXPECT_EQ(r.location(), "/tax-payments/agencies");
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Agency details reset to the built-in official defaults.", "success"}}));
    for (const char* key : {"mi_due_day", "extra_holidays", "city_due_day"})
        EXPECT_EQ(stored(key), std::nullopt) << key;
    EXPECT_EQ(history().size(), 5u) << "two saved, three put back";
}

TEST(AgencyValues, OnlyPostedBoxesTrimmedWithPlainLineFeeds) {
    web::MultiDict f;
    f.add("fact_mi_memo", "  memo\r\n");
    f.add("fact_irs_ach_name", "");
    f.add("other", "x");
    f.add("fact_not_a_detail", "y");
    EXPECT_EQ(views::taxpay_agencies::posted_values(f),
              (taxpay::FactValues{{"irs_ach_name", ""}, {"mi_memo", "memo"}}));
}

// Where tax payments go is the owner's to change; the owner's Dashboard shows each change of
// where money goes until the next file for a bank.
TEST_F(AgenciesPage, OnlyTheOwnerChangesWhereTaxPaymentsGoAndTheDashboardShowsIt) {
    real.add_person("pam", "payroll", "pam's password 1", false);
    Browser pam = real.with_token(real.as("pam", "payroll"), "token-pam");
    const auto page = pam.get("/tax-payments/agencies");
    EXPECT_TRUE(has(page.body, "name=\"fact_irs_ach_account\" type=\"text\" value=\"23401009\" "
                               "aria-describedby=\"fact-irs_ach_account-about\" readonly>"));
    EXPECT_TRUE(has(page.body, "name=\"fact_mi_due_day\" type=\"text\" value=\"20\" "
                               "aria-describedby=\"fact-mi_due_day-about\">"));
    const auto r =
        pam.post("/tax-payments/agencies",
                 form({{"fact_irs_ach_account", "99887766"}, {"fact_mi_due_day", "21"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, escaped("Only the owner can change \u201cIRS ACH credit: account "
                                    "number\u201d: it decides where the tax payments go. Nothing "
                                    "was saved.")))
        << r.body;
    EXPECT_EQ(stored("irs_ach_account"), std::nullopt);
    EXPECT_EQ(stored("mi_due_day"), std::nullopt);
    EXPECT_TRUE(history().empty());
    const std::string card = "Bank numbers changed since the last bank file";
    EXPECT_FALSE(has(b.get("/").body, card));

    b.post("/tax-payments/agencies", form({{"fact_irs_ach_account", "99887766"}}));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Agency details saved.", "success"}}));
    EXPECT_EQ(stored("irs_ach_account"), "99887766");
    const auto dash = b.get("/").body;
    EXPECT_TRUE(has(dash, card));
    EXPECT_TRUE(has(dash, "IRS ACH credit: account number: \u2022\u2022\u20221009 \u2192 "
                          "\u2022\u2022\u20227766, by owner at "))
        << dash;
    EXPECT_FALSE(has(pam.get("/").body, card)) << "shown to the owner alone";

    // A payroll reset puts the other details back and leaves the number as the owner set it.
    pam.post("/tax-payments/agencies", form({{"action", "reset"}}));
    EXPECT_EQ(real.flashes(pam),
              (Flashes{{"Agency details reset to the built-in official defaults, except the "
                        "receiving bank numbers: only the owner changes those.",
                        "success"}}));
    EXPECT_EQ(stored("irs_ach_account"), "99887766");

    // After the next file for a bank the change is no longer news.
    real.insert("INSERT INTO ach_files (company_id, kind, file_name, created_at) SELECT id, 'tax', "
                "'TAXFILE.txt', datetime('now', '+1 minute') FROM companies");
    EXPECT_FALSE(has(b.get("/").body, card));
}

} // namespace
} // namespace tw::testing_views
