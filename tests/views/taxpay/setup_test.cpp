// The tax payment setup page and the tax bank account page, through the real pages.
#include "taxpay_fixture.hpp"

#include "output/taxpay/banks.hpp"
#include "taxes/taxpay/methods.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// Posts the setup form and the bank account forms as a signed-in browser, then checks the
// messages, the stored rows and the page that comes back. setup_form builds a body that passes
// unless a test overrides a field, and save posts it and collects the messages from wherever the
// outcome puts them. The company, its owner sign-in and the bank helper come from TaxPages, and
// gtest builds a new fixture for each test, so no picked account or changed setting carries over.
// Bank tests lean on one page rule: the first account saved becomes the company's pick.
class SetupPages : public TaxPages {
protected:
    // A valid setup form with `changed` laid over it (an empty value drops the field).
    std::string setup_form(std::map<std::string, std::string> changed = {}) {
        // The monthly frequency and schedule equal what the fixture stores for maple, so a save
        // with these defaults can't show that either was written. Tests that check storing pass
        // other values.
        std::map<std::string, std::string> fields = {
            {"taxpay_method_irs", "electronic"}, {"taxpay_method_mi", "electronic"},
            {"taxpay_method_uia", "electronic"}, {"taxpay_lead_days", "2"},
            {"taxpay_reminder_days", "14"},      {"mi_filing_frequency", "monthly"},
            {"depositor_schedule", "monthly"}};
        // operator[] replaces a default and also adds names the defaults lack, such as
        // taxpay_bank_id.
        for (const auto& [k, v] : changed)
            fields[k] = v;
        std::string out;
        // Only the marker "(none)" leaves a field out of the body. An empty string is still sent,
        // so {"taxpay_method_uia", ""} posts "taxpay_method_uia=". The map walks its keys in
        // order, so fields go out sorted by name.
        for (const auto& [k, v] : fields)
            if (v != "(none)")
                out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        return out;
    }
    // Gives one result for both outcomes, so a test can compare messages without caring how they
    // arrived. After a redirect they are fetched with flashes(); after a 200 they are read out of
    // the body.
    Flashes save(const std::string& body) {
        const auto r = b.post("/tax-payments/setup", body);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return void and this function
        // returns Flashes.
        EXPECT_TRUE(r.status == 302 || r.status == 200) << r.status;
        if (r.status != 302)
            return shown(r.body); // refused: the page itself shows the messages
        EXPECT_EQ(r.location(), "/tax-payments/setup");
        return flashes();
    }
};

// Compared as a whole list, so an added warning or error next to the success message fails the
// test too.
const Flashes SAVED = {{"Tax payment setup saved.", "success"}};

TEST_F(SetupPages, AValidSetupIsStoredAndMissingMethodsAreElectronic) {
    // The method starts as check so that "electronic" below must come from the save and not from
    // the row as it was. insert() runs an UPDATE just as well; its returned id is ignored.
    insert("UPDATE companies SET taxpay_method_irs='check' WHERE id=?", {maple});
    // Leaves out all three methods and puts blanks around the lead days and the taxpayer id, which
    // are stored as 3 and "MI-778". 60 is the highest reminder the page accepts.
    EXPECT_EQ(save(setup_form({{"taxpay_method_irs", "(none)"},
                               {"taxpay_method_mi", "(none)"},
                               {"taxpay_method_uia", "(none)"},
                               {"taxpay_lead_days", " 3 "},
                               {"taxpay_reminder_days", "60"},
                               {"taxpay_mi_taxpayer_id", "  MI-778  "},
                               {"mi_filing_frequency", "quarterly"},
                               {"depositor_schedule", "semiweekly"}})),
              SAVED);
    const db::Row c = company();
    EXPECT_EQ(c.text("taxpay_method_irs"), "electronic");
    EXPECT_EQ(c.text("taxpay_method_mi"), "electronic");
    EXPECT_EQ(c.text("taxpay_method_uia"), "electronic");
    EXPECT_EQ(c.integer("taxpay_lead_days"), 3);
    EXPECT_EQ(c.integer("taxpay_reminder_days"), 60);
    EXPECT_EQ(c.text("taxpay_mi_taxpayer_id"), "MI-778");
    EXPECT_EQ(c.text("mi_filing_frequency"), "quarterly");
    EXPECT_EQ(c.text("depositor_schedule"), "semiweekly");
}

// The deposit schedule is the employer's: saved in a second business name of the EIN it is kept
// in step in the first, and the Q1 return the first marked filed keeps its monthly schedule as
// the second reads it too.
TEST_F(SetupPages, AScheduleSavedInASisterCompanyIsTheEinsAndKeepsTheFiledQuarters) {
    // cafe has the same EIN as maple, and both rows carry ein_shared_ok, the second set by the
    // UPDATE below.
    const auto cafe = insert("INSERT INTO companies (name, pay_frequency, ein, ein_shared_ok, "
                             "depositor_schedule, mi_filing_frequency) VALUES ('Maple Ridge Cafe', "
                             "'weekly', '12-3456789', 1, 'monthly', 'monthly')");
    insert("UPDATE companies SET ein_shared_ok = 1 WHERE id = ?", {maple});
    // The filed Q1 return belongs to maple alone. When cafe also reads monthly for Q1 below, the
    // filing has been found through the shared EIN.
    insert("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES (?, '941', "
           "'2026-Q1', '2026-04-20')",
           {maple});
    // Makes cafe the session's current company, so the save goes through the second name and not
    // through maple.
    b.post("/company/switch", "company_id=" + std::to_string(cafe));
    // Takes any message left by the switch, so that save() returns only its own.
    flashes();
    EXPECT_EQ(save(setup_form({{"depositor_schedule", "semiweekly"}})), SAVED);
    EXPECT_EQ(company(maple).text("depositor_schedule"), "semiweekly");
    auto c = db::connect(real.db_path);
    // Both companies must give the same history. Q1 ends 2026-03-31 and is filed, so it stays
    // monthly; Q2 begins the next day and has the new semiweekly schedule.
    for (const auto id : {maple, cafe}) {
        const db::Row row = *db::get_company(c, id);
        // Comparing with a one-element list also rules out a quarter that holds both schedules.
        EXPECT_EQ(db::setting_held(c, row, "depositor_schedule", "2026-01-01", "2026-03-31"),
                  std::vector<std::string>{"monthly"})
            << row.text("name");
        EXPECT_EQ(db::setting_held(c, row, "depositor_schedule", "2026-04-01", "2026-06-30"),
                  std::vector<std::string>{"semiweekly"})
            << row.text("name");
    }
}

// Each body carries a taxpayer id that is fine by itself. If a refusal stored the good fields and
// skipped the bad one, NEW would be in the row at the end.
TEST_F(SetupPages, BadDaysAndMethodsRefuseTheWholeSave) {
    const std::string lead = "Bank lead time must be a whole number from 1 to 10.";
    const std::string remind = "Remind me must be a whole number from 1 to 60.";
    // 0 and 11 sit just outside 1 to 10, and 61 just outside 1 to 60. A missing number is refused
    // like a bad one, whereas a missing method falls back to electronic; a method sent blank is
    // refused. With two faults both messages appear, the method before the lead time.
    const std::vector<std::pair<std::map<std::string, std::string>, Flashes>> cases = {
        {{{"taxpay_lead_days", "0"}}, {{lead, "error"}}},
        {{{"taxpay_lead_days", "11"}}, {{lead, "error"}}},
        {{{"taxpay_lead_days", "2.5"}}, {{lead, "error"}}},
        {{{"taxpay_lead_days", "-3"}}, {{lead, "error"}}},
        {{{"taxpay_lead_days", "(none)"}}, {{lead, "error"}}},
        {{{"taxpay_reminder_days", "61"}}, {{remind, "error"}}},
        {{{"taxpay_reminder_days", "(none)"}}, {{remind, "error"}}},
        {{{"taxpay_method_irs", "wire"}, {"taxpay_lead_days", "0"}},
         {{"Pick a payment method for IRS (federal).", "error"}, {lead, "error"}}},
        {{{"taxpay_method_uia", ""}},
         {{"Pick a payment method for Michigan UIA (unemployment).", "error"}}},
    };
    for (const auto& [changed, expected] : cases) {
        // The extra field can be joined with "&" because setup_form never returns an empty body
        // for these cases.
        const std::string body = setup_form(changed) + "&taxpay_mi_taxpayer_id=NEW";
        EXPECT_EQ(save(body), expected) << body;
    }
    // One look after the loop is enough, since a taxpayer id stored by any case would still be
    // there.
    const db::Row c = company();
    EXPECT_EQ(c.text("taxpay_mi_taxpayer_id"), "") << "nothing was stored";
    EXPECT_EQ(c.integer("taxpay_lead_days"), 2);
}

// Two fields are wrong and the reminder is the valid default of 14, so two sentences must appear
// and the third must not.
TEST_F(SetupPages, ARefusedFieldHasItsSentenceBesideIt) {
    const auto r = b.post("/tax-payments/setup",
                          setup_form({{"taxpay_lead_days", "11"}, {"taxpay_method_mi", "wire"}}));
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"err-taxpay_lead_days\">Bank lead "
                            "time must be a whole number from 1 to 10.</span>"));
    // The box points at its sentence by id, so this value has to match the id of the span checked
    // above.
    EXPECT_TRUE(has(r.body, "aria-describedby=\"err-taxpay_lead_days\""));
    EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"err-taxpay_method_mi\">Pick a "
                            "payment method for Michigan Treasury (withholding).</span>"));
    // A field that passed gets no sentence, even though the form as a whole was refused.
    EXPECT_FALSE(has(r.body, "Remind me must be"));
}

// A refusal keeps everything typed: the other boxes come back as posted, not as stored.
TEST_F(SetupPages, ARefusedSaveComesBackAsTyped) {
    // Only the lead days are wrong. The frequency, reminder and taxpayer id are valid and differ
    // from the stored row, so finding them in the page shows they came from the post.
    const auto r = b.post("/tax-payments/setup", setup_form({{"taxpay_lead_days", "1e3"},
                                                             {"mi_filing_frequency", "quarterly"},
                                                             {"taxpay_reminder_days", "21"},
                                                             {"taxpay_mi_taxpayer_id", "98765"}}));
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "name=\"taxpay_lead_days\" value=\"1e3\""));
    EXPECT_TRUE(has(r.body, "aria-invalid=\"true\" aria-describedby=\"err-taxpay_lead_days\""));
    EXPECT_TRUE(has(r.body, "name=\"taxpay_reminder_days\" value=\"21\""));
    EXPECT_TRUE(has(r.body, "name=\"taxpay_mi_taxpayer_id\" value=\"98765\""));
    // The row still says monthly, so quarterly can be selected only because it was posted.
    EXPECT_TRUE(has(r.body, "<option value=\"quarterly\" selected>"));
    const auto c = company();
    EXPECT_EQ(c.text("taxpay_mi_taxpayer_id"), "") << "nothing was stored";
    EXPECT_EQ(c.integer("taxpay_lead_days"), 2);
}

// Unlike a bad method or day count, an unknown frequency or schedule raises no message and doesn't
// stop the save: the stored value stays, and the lead days of 4 in the same form are written.
TEST_F(SetupPages, AnUnknownFrequencyOrScheduleIsLeftAsItWas) {
    EXPECT_EQ(save(setup_form({{"mi_filing_frequency", "weekly"},
                               {"depositor_schedule", "daily"},
                               {"taxpay_lead_days", "4"}})),
              SAVED);
    const db::Row c = company();
    EXPECT_EQ(c.text("mi_filing_frequency"), "monthly");
    EXPECT_EQ(c.text("depositor_schedule"), "monthly");
    EXPECT_EQ(c.integer("taxpay_lead_days"), 4);
}

TEST_F(SetupPages, ABankMethodWithoutABankWarnsAndStillSaves) {
    // The warning comes before the success message, and the order counts because the lists are
    // compared element by element. The parentheses around Flashes keep the commas inside the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(save(setup_form({{"taxpay_method_irs", "ach_file"}})),
              (Flashes{{"Add and pick the tax bank account the payments come from.", "warning"},
                       {"Tax payment setup saved.", "success"}}));
    EXPECT_EQ(company().text("taxpay_method_irs"), "ach_file");
    // The checklist now asks for the bank and the test file.
    const auto page = b.get("/tax-payments/setup");
    // These two checklist lines belong to the ach_file method, which the save has just stored in
    // spite of the warning.
    EXPECT_TRUE(has(page.body, "Tax bank account added and selected"));
    EXPECT_TRUE(has(page.body, "Test file sent (prenote or zero-dollar)"));
}

TEST_F(SetupPages, OnlyTheCompanysOwnAccountCanBePicked) {
    // This account is picked as soon as it is saved, being the first. The null after the next save
    // therefore shows that posting a foreign id clears the pick and doesn't merely leave it alone.
    const auto own = add_bank();
    const auto zenith =
        insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
    // Plain SQL puts the row under Zenith while the session stays on maple.
    const auto foreign = insert("INSERT INTO tax_bank_accounts (company_id, nickname) VALUES (?, "
                                "'Theirs')",
                                {zenith});
    // The foreign id is dropped without a message: the answer is the ordinary success, and only
    // the stored row shows that nothing was picked.
    EXPECT_EQ(save(setup_form({{"taxpay_bank_id", std::to_string(foreign)}})), SAVED);
    EXPECT_TRUE(company().is_null("taxpay_bank_id"));
    EXPECT_EQ(save(setup_form({{"taxpay_bank_id", std::to_string(own)}})), SAVED);
    EXPECT_EQ(company().integer("taxpay_bank_id"), own);
    // Text that isn't a number is treated like a foreign id. The own account picked one step
    // earlier is cleared again.
    EXPECT_EQ(save(setup_form({{"taxpay_bank_id", "x7"}})), SAVED);
    EXPECT_TRUE(company().is_null("taxpay_bank_id"));
}

TEST_F(SetupPages, TheChecklistKeepsTheDateOfTheFirstTick) {
    // Ticks two items, which gives both a stored date to work with.
    EXPECT_EQ(save(setup_form() + "&check=schedule&check=mi_freq"), SAVED);
    // Moves both dates to a known past day. Without this a date kept from the first tick would
    // look the same as one written again by the second save. The LIKE pattern finds the setting
    // without spelling out its key.
    insert("UPDATE app_settings SET value='{\"schedule\": \"2026-01-05\", \"mi_freq\": "
           "\"2026-01-05\"}' WHERE key LIKE '%checklist%'");
    // Sends schedule again and leaves mi_freq out. The first must keep its old date, and the
    // second must lose its tick.
    EXPECT_EQ(save(setup_form() + "&check=schedule"), SAVED);
    const auto page = b.get("/tax-payments/setup");
    EXPECT_TRUE(has(page.body, "value=\"schedule\" checked"));
    // The stored 2026-01-05 in US order; a date renewed by the second save would read as today.
    EXPECT_TRUE(has(page.body, "01/05/2026"));
    EXPECT_FALSE(has(page.body, "value=\"mi_freq\" checked"));
}

TEST_F(SetupPages, CityMethodsAreOfferedWithTheFeatureAndRefusedOutsideTheFour) {
    // An employee in Lansing is not enough by itself: the city field stays off the page until the
    // company's feature_city_tax is set.
    insert("UPDATE employees SET city_name='Lansing' WHERE id=?", {ann});
    EXPECT_FALSE(has(b.get("/tax-payments/setup").body, "taxpay_city_method_lansing"));
    insert("UPDATE companies SET feature_city_tax=1 WHERE id=?", {maple});
    EXPECT_TRUE(has(b.get("/tax-payments/setup").body, "name=\"taxpay_city_method_lansing\""));
    // ach_file is accepted for the IRS method but refused for a city, so the list of allowed
    // methods differs between the two.
    EXPECT_EQ(save(setup_form() + "&taxpay_city_method_lansing=ach_file"),
              (Flashes{{"Pick a payment method for Lansing city tax.", "error"}}));
    EXPECT_EQ(save(setup_form() + "&taxpay_city_method_lansing=check"), SAVED);
    auto c = db::connect(real.db_path);
    // The form field ends in the lower-case "lansing", while the lookup takes the city's name as
    // written on the employee.
    EXPECT_EQ(taxpay::city_method(c, maple, "Lansing"), "check");
}

TEST_F(SetupPages, ABadAccountIsRefusedWithEveryMessageAndShownAsTyped) {
    // The routing number has nine digits but fails the checksum with weights 3, 7, 1: 3*(1+4+7) +
    // 7*(2+5+8) + (3+6+9) = 159, which is not a multiple of 10. The nickname is left out
    // altogether, and the account box is blank, which a new account can't have.
    auto r = b.post("/tax-payments/banks/new", form({{"bank_routing", "123456789"},
                                                     {"bank_account", ""},
                                                     {"bank_acct_type", "money market"},
                                                     {"bank_bank_name", "Lakeshore"}}));
    ASSERT_EQ(r.status, 200);
    // All four faults are reported in one answer and in this order, so the user can correct them
    // together.
    EXPECT_EQ(
        shown(r.body),
        (Flashes{{"The bank routing number must be 9 digits and pass the routing number "
                  "check.",
                  "error"},
                 {"The account number must be 1 to 17 letters, digits or dashes.", "error"},
                 {"Account type must be checking or savings.", "error"},
                 {"Give the account a nickname, e.g. Tax account at Lake Michigan CU.", "error"}}));
    // Even the refused routing number comes back in its box.
    EXPECT_TRUE(has(r.body, "value=\"123456789\""));
    EXPECT_TRUE(has(r.body, "value=\"Lakeshore\""));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_bank_accounts"), 0);
}

TEST_F(SetupPages, TheFirstSavedAccountIsPickedAndItsNumberIsNeverShown) {
    // No account is picked beforehand, so saving this one sets taxpay_bank_id as well.
    const auto first = add_bank("Taxes");
    EXPECT_EQ(company().integer("taxpay_bank_id"), first);
    const auto second = add_bank("Reserve");
    EXPECT_EQ(company().integer("taxpay_bank_id"), first) << "a later one doesn't replace it";
    // The entries are wrapped in std::string because a braced range needs one element type, and
    // the second entry is already a std::string.
    for (const std::string& path :
         {std::string("/tax-payments/setup"), "/tax-payments/banks/" + std::to_string(first),
          std::string("/tax-payments/?year=2026"), std::string("/tax-payments/pay/941/2026-03")}) {
        const auto page = b.get(path);
        EXPECT_EQ(page.status, 200) << path;
        // The full number must appear nowhere in the page, which covers the value of an input box
        // as well as visible text.
        EXPECT_FALSE(has(page.body, "4410226789")) << path;
        EXPECT_TRUE(has(page.body, "\u2022\u2022\u2022\u20226789")) << path;
    }
    // An empty account box keeps the number on file.
    auto r = b.post("/tax-payments/banks/" + std::to_string(second),
                    form({{"bank_nickname", "Reserve 2"},
                          {"bank_routing", "123456780"},
                          {"bank_account", ""},
                          {"bank_acct_type", "savings"}}));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(flashes(), (Flashes{{"Tax bank account saved.", "success"}}));
    auto c = db::connect(real.db_path);
    const auto kept = taxpay::get_bank(c, maple, second);
    // The blank box kept the number, while the type and nickname in the same post changed from
    // checking to savings and from Reserve to Reserve 2.
    EXPECT_EQ(kept->account, "4410226789");
    EXPECT_EQ(kept->acct_type, "savings");
    EXPECT_EQ(kept->nickname, "Reserve 2");
}

TEST_F(SetupPages, TurningOffThePickedAccountClearsThePick) {
    const auto first = add_bank("Taxes");
    const auto second = add_bank("Reserve");
    // second is not the picked account, so turning it off has to leave the pick on first.
    auto r = b.post("/tax-payments/banks/" + std::to_string(second), "action=deactivate");
    EXPECT_EQ(r.location(), "/tax-payments/setup");
    EXPECT_EQ(flashes(), (Flashes{{"Tax bank account turned off.", "success"}}));
    EXPECT_EQ(company().integer("taxpay_bank_id"), first);
    // Now the picked account itself is turned off. The pick becomes null and doesn't pass to
    // another account.
    b.post("/tax-payments/banks/" + std::to_string(first), "action=deactivate");
    flashes();
    EXPECT_TRUE(company().is_null("taxpay_bank_id"));
    // Both rows are still in the table with active=0: turning off marks an account and doesn't
    // delete it.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_bank_accounts WHERE active=0"), 2);
    // Still listed, marked, and still pickable.
    const auto page = b.get("/tax-payments/setup");
    EXPECT_TRUE(has(page.body, "(turned off)"));
}

TEST_F(SetupPages, AnotherCompanysAccountIsNotFound) {
    const auto zenith =
        insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
    const auto foreign = insert("INSERT INTO tax_bank_accounts (company_id, nickname) VALUES (?, "
                                "'Theirs')",
                                {zenith});
    const std::string path = "/tax-payments/banks/" + std::to_string(foreign);
    EXPECT_EQ(b.get(path).status, 404);
    // The POST is refused as well as the GET, and the count at the end confirms that the other
    // company's account wasn't turned off.
    EXPECT_EQ(b.post(path, "action=deactivate").status, 404);
    EXPECT_EQ(b.get("/tax-payments/banks/999999").status, 404);
    // A number far beyond 64 bits must give the same 404 as an id that doesn't exist.
    EXPECT_EQ(b.get("/tax-payments/banks/99999999999999999999999").status, 404);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_bank_accounts WHERE active=0"), 0);
}

// The account tax payments are drawn from is the owner's to add, change or choose; a payroll
// sign-in keeps every other setting and detail.
TEST_F(SetupPages, OnlyTheOwnerChangesTheAccountTaxPaymentsArePaidFrom) {
    // first becomes the pick by being saved first; second exists so that there is another account
    // to choose.
    const auto first = add_bank("Taxes");
    const auto second = add_bank("Reserve");
    flashes();
    real.add_person("pam", "payroll", "pam's password 1", false);
    // pam gets a browser of her own, so b stays signed in as the owner and the two can take turns
    // on the same company.
    Browser pam = real.with_token(real.as("pam", "payroll"), "token-pam");
    const std::string only = "Only the owner can add a tax bank account or change its routing or "
                             "account number.";
    // The two ways to bring in a different account number: a new account, and a new number on an
    // existing one.
    struct Case {
        const char* what;
        std::string path;
        std::string account;
    } refused[] = {
        {"a new account", "/tax-payments/banks/new", "5550001111"},
        {"another account number", "/tax-payments/banks/" + std::to_string(first), "5550001111"},
    };
    for (const auto& c : refused) {
        const auto r = pam.post(c.path, form({{"bank_nickname", "Mine"},
                                              {"bank_routing", "123456780"},
                                              {"bank_account", c.account},
                                              {"bank_acct_type", "checking"}}));
        // The form is shown again with the reason. A 302 here would mean that the change had been
        // saved.
        EXPECT_EQ(r.status, 200) << c.what;
        EXPECT_TRUE(has(r.body, escaped(only))) << c.what;
    }
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_bank_accounts"), 2);
    {
        auto c = db::connect(real.db_path);
        // The count alone would miss a changed number on the existing row, so the account is read
        // as well.
        EXPECT_EQ(taxpay::get_bank(c, maple, first)->account, "4410226789");
    }
    // The nickname alone, the numbers kept: saved.
    EXPECT_EQ(pam.post("/tax-payments/banks/" + std::to_string(first),
                       form({{"bank_nickname", "Tax account"},
                             {"bank_routing", "123456780"},
                             {"bank_account", ""},
                             {"bank_acct_type", "checking"}}))
                  .status,
              302);
    // Clears the message of the save that worked before pam's next posts.
    real.flashes(pam);
    // Choosing the other account: refused for payroll, saved for the owner.
    auto r =
        pam.post("/tax-payments/setup", setup_form({{"taxpay_bank_id", std::to_string(second)}}));
    // The bank id is the only thing wrong with this form, and it is enough to refuse the save for
    // a payroll sign-in.
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "Only the owner can choose the account tax payments are paid from."));
    EXPECT_EQ(company().integer("taxpay_bank_id"), first);
    // Posting the account that is already picked is not a choice of a new one, so payroll can save
    // the rest of the form with the bank field in it.
    EXPECT_EQ(pam.post("/tax-payments/setup", setup_form({{"taxpay_bank_id", std::to_string(first)},
                                                          {"taxpay_lead_days", "3"}}))
                  .status,
              302);
    EXPECT_EQ(company().integer("taxpay_lead_days"), 3);
    EXPECT_EQ(save(setup_form({{"taxpay_bank_id", std::to_string(second)}})), SAVED);
    EXPECT_EQ(company().integer("taxpay_bank_id"), second);
    // Just the owner's move from first to second counts here. The refused post and the save with
    // the same account add no entry, and neither does the automatic pick when first was saved.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE entity = 'tax_bank' AND field = "
                         "'taxpay_bank_id'"),
              1);
}

} // namespace
