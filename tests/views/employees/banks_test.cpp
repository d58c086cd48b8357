// The direct-deposit card: reading the Add account form, storing an account sealed with a masked
// history row, removing and verifying one, showing the full numbers on purpose, and a card page
// that never holds a full number.
#include "cards.hpp"

#include "core/errors.hpp"
#include "support/test_db.hpp"

using namespace tw;
using namespace tw::testing_views;
using views::employees_banks::NewAccount;
using views::employees_banks::read_account;

namespace {

// Passes the ABA check, which weights the nine digits 3, 7, 1 over and over and wants a sum
// divisible by 10: here 7 + 1 + 7 + 5 = 20.
const std::string GOOD_ROUTING = "011000015";
// The same weights give 3 + 14 + 3 + 12 + 35 + 6 + 21 + 56 + 9 = 159 for 123456789, which is no
// multiple of 10. The length is right, so this message comes up and not the nine-digit one.
const std::string ROUTING_FAILS =
    "Routing number 123456789 fails the ABA checksum - please re-check it.";
const std::string BAD_ACCOUNT = "Account number must be 1-17 letters/digits.";
const std::string NO_MATCH = "Account numbers do not match.";
const std::string BAD_PERCENT = "Percent must be between 0 and 100.";
const std::string ROUTING_DIGITS =
    "Routing number must be 9 digits, the first number at the bottom of a check.";
const std::string BAD_TYPE = "Account type must be Checking or Savings.";
const std::string BAD_SPLIT = "Split must be Remainder, Percent or Amount.";
const std::string BAD_PRIORITY = "Priority must be a whole number from 0 to 9999.";

// Holds exactly the fields given and fills in nothing, unlike account_form(), so it can show what
// read_account() does when fields are missing.
web::MultiDict form_of(std::initializer_list<std::pair<std::string, std::string>> fields) {
    web::MultiDict f;
    for (const auto& [k, v] : fields)
        f.add(k, v);
    return f;
}

// A valid account, with some fields replaced or left out ("-" removes the field).
web::MultiDict account_form(std::vector<std::pair<std::string, std::string>> changes) {
    // These seven fields pass as they stand, so a problem in a test comes from its changes alone.
    // The prenote is left out on purpose; a test that wants one adds it.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"routing", GOOD_ROUTING}, {"account", "12345678"},     {"account_confirm", "12345678"},
        {"acct_type", "checking"}, {"split_type", "remainder"}, {"split_value", ""},
        {"priority", "1"}};
    // A change replaces the default of the same name, and a name without a default is appended. If
    // a name is given twice the later value wins, because the first one is already in the list by
    // then.
    for (const auto& [k, v] : changes) {
        bool found = false;
        for (auto& f : fields)
            if (f.first == k) {
                f.second = v;
                found = true;
            }
        if (!found)
            fields.emplace_back(k, v);
    }
    web::MultiDict out;
    // Only the exact value "-" removes a field, so "---" and "-5" still reach the form as typed.
    // An empty string is posted as an empty field, which is a different case from a missing one.
    for (const auto& [k, v] : fields)
        if (v != "-")
            out.add(k, v);
    return out;
}

// Each case is compared with the whole list of problems, so a missing, extra or reordered message
// fails it. An empty list means that the form is accepted.
TEST(BankAccountForm, RoutingAccountConfirmSplitTypeAndPriorityChecks) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> changes;
        // In the order read_account() reports them: routing, then account, then the confirmation,
        // as the case with three faults shows.
        std::vector<std::string> problems;
    };
    // One digit more than the 17 that are allowed; the 17-digit number in the table is the longest
    // that passes.
    const std::string eighteen = "123456789012345678";
    const std::vector<Case> cases = {
        {{}, {}},
        {{{"routing", "123456789"}}, {ROUTING_FAILS}},
        // the last digit raised by one breaks the weighted sum
        {{{"routing", "011000016"}},
         {"Routing number 011000016 fails the ABA checksum - please re-check it."}},
        // its sum is a multiple of 10, but it names no bank
        {{{"routing", "000000000"}},
         {"Routing number 000000000 fails the ABA checksum - please re-check it."}},
        {{{"routing", "01100001"}}, {ROUTING_DIGITS}},
        {{{"routing", "01100001X"}}, {ROUTING_DIGITS}},
        {{{"routing", "12,50"}}, {ROUTING_DIGITS}},
        {{{"routing", "  011000015 "}}, {}},
        {{{"account", "12-345 678"}, {"account_confirm", "12-345 678"}}, {}},
        {{{"account", "---"}, {"account_confirm", "---"}}, {BAD_ACCOUNT}},
        {{{"account", "12345678901234567"}, {"account_confirm", "12345678901234567"}}, {}},
        {{{"account", eighteen}, {"account_confirm", eighteen}}, {BAD_ACCOUNT}},
        {{{"account", "12/34"}, {"account_confirm", "12/34"}}, {BAD_ACCOUNT}},
        // 16 digits in 19 characters: the bank file writes the digits alone, so it fits
        {{{"account", "1234-5678-9012-3456"}, {"account_confirm", "1234-5678-9012-3456"}}, {}},
        // 18 digits between the dashes: too many however it is written
        {{{"account", "1234-5678-9012-3456-78"}, {"account_confirm", "1234-5678-9012-3456-78"}},
         {BAD_ACCOUNT}},
        {{{"account", "1234-5678-9012-34"}, {"account_confirm", "1234-5678-9012-34"}}, {}},
        // an empty account is one problem, not two
        {{{"account", ""}, {"account_confirm", ""}}, {BAD_ACCOUNT}},
        {{{"account_confirm", "12345679"}}, {NO_MATCH}},
        {{{"account_confirm", "-"}}, {NO_MATCH}},
        {{{"routing", "123456789"}, {"account", "12/34"}}, {ROUTING_FAILS, BAD_ACCOUNT, NO_MATCH}},
        {{{"split_type", "percent"}, {"split_value", "100"}}, {}},
        {{{"split_type", "percent"}, {"split_value", "0"}}, {BAD_PERCENT}},
        {{{"split_type", "percent"}, {"split_value", "100.01"}}, {BAD_PERCENT}},
        {{{"split_type", "percent"}, {"split_value", "half"}}, {BAD_PERCENT}},
        {{{"split_type", "percent"}, {"split_value", "nan"}}, {BAD_PERCENT}},
        {{{"split_type", "amount"}, {"split_value", "0.01"}}, {}},
        // an amount is read as every box of dollars is
        {{{"split_type", "amount"}, {"split_value", "0"}}, {"Amount must be more than $0.00."}},
        {{{"split_type", "amount"}, {"split_value", "-5"}},
         {"Amount must be 0 or more, without a minus sign."}},
        {{{"split_type", "amount"}, {"split_value", "$1,000"}}, {}},
        {{{"split_type", "amount"}, {"split_value", "2.675"}},
         {"Amount must be in dollars and cents, at most two places after the point, like 2.68."}},
        {{{"split_type", "amount"}, {"split_value", "inf"}},
         {"Amount must be an amount in dollars and cents, like 1,234.50."}},
        {{{"split_type", "amount"}, {"split_value", "1e308"}},
         {"Amount must be written out in digits, like 1500.00, without an exponent."}},
        {{{"split_type", "amount"}, {"split_value", "ten"}},
         {"Amount must be an amount in dollars and cents, like 1,234.50."}},
        {{{"split_type", "amount"}, {"split_value", "10000000"}},
         {"Amount must be at most $9,999,999.99."}},
        {{{"split_type", "amount"}, {"split_value", "9999999.99"}}, {}},
        // any other split would be paid as a percent of net pay
        {{{"split_type", "everything"}, {"split_value", "500"}}, {BAD_SPLIT}},
        {{{"acct_type", "savings"}}, {}},
        {{{"acct_type", "money market"}}, {BAD_TYPE}},
        {{{"acct_type", "-"}}, {}},
        {{{"priority", "1.5"}}, {BAD_PRIORITY}},
        {{{"priority", "-1"}}, {BAD_PRIORITY}},
        {{{"priority", "99999999999999999999999"}}, {BAD_PRIORITY}},
        {{{"priority", ""}}, {}},
    };
    for (const auto& c : cases) {
        // A new account for each case, so values read from an earlier form can't carry over into
        // this one.
        NewAccount a;
        // Names the changed fields when a case fails, as in "routing=123456789 "; for the
        // untouched form it is empty.
        std::string label;
        for (const auto& [k, v] : c.changes)
            label += k + "=" + v + " ";
        EXPECT_EQ(read_account(account_form(c.changes), a), c.problems) << label;
    }
}

// Passing the checks isn't enough: the values handed on must be the trimmed and converted ones.
// The second half pins what missing fields turn into, the third what happens to a share typed
// beside a remainder.
TEST(BankAccountForm, ReadsWhatIsStored) {
    NewAccount a;
    // Stops the test if the form is refused, since the values below would then mean nothing. The
    // account has outer spaces and its confirmation has none, so the two must be compared after
    // trimming.
    ASSERT_TRUE(read_account(account_form({{"routing", " 011000015 "},
                                           {"account", " 12-345 678 "},
                                           {"account_confirm", "12-345 678"},
                                           {"acct_type", "savings"},
                                           {"split_type", "amount"},
                                           {"split_value", " 125.50 "},
                                           {"priority", "3"},
                                           {"prenote", "1"}}),
                             a)
                    .empty());
    EXPECT_EQ(a.routing, "011000015");
    EXPECT_EQ(a.account, "12-345 678"); // spaces and hyphens kept
    EXPECT_EQ(a.acct_type, "savings");
    EXPECT_EQ(a.split_type, "amount");
    EXPECT_DOUBLE_EQ(a.split_value, 125.50);
    EXPECT_EQ(a.priority, 3);
    EXPECT_TRUE(a.prenote);

    // left out: a checking remainder account at priority 1 without a prenote
    NewAccount d;
    // Built with form_of() because account_form() would send the type, split and priority itself
    // and hide the defaults being tested.
    ASSERT_TRUE(
        read_account(
            form_of({{"routing", GOOD_ROUTING}, {"account", "987"}, {"account_confirm", "987"}}), d)
            .empty());
    EXPECT_EQ(d.acct_type, "checking");
    EXPECT_EQ(d.split_type, "remainder");
    EXPECT_DOUBLE_EQ(d.split_value, 0);
    EXPECT_EQ(d.priority, 1);
    EXPECT_FALSE(d.prenote);

    // a remainder takes no share, but a value typed there is read, never dropped unread
    NewAccount r;
    // The split stays "remainder" here, so the message speaks of "Percent or amount" where the
    // cases with an amount split say just "Amount".
    EXPECT_EQ(read_account(account_form({{"split_value", "lots"}}), r),
              std::vector<std::string>{
                  "Percent or amount must be an amount in dollars and cents, like 1,234.50."});
}

// Adds nothing to its base; it gives the test below a suite name of its own.
class NoDataKey : public tw::testing::EncryptedDb {};

TEST_F(NoDataKey, AnAccountIsNeverStoredInClear) {
    // The calls below use id 1 for both the company and the employee, so each of these has to be
    // row 1 of its table.
    conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (1, 'A', 'B')");
    NewAccount a;
    a.routing = GOOD_ROUTING;
    a.account = "12345678";
    // Calls the storing step directly with an account filled in by hand, so the refusal has to
    // come from store_account() and not from the form checks or the route.
    EXPECT_THROW(views::employees_banks::store_account(conn_, 1, 1, a), UserError);
    // Neither the account nor its history row may be left behind by the failed call; a history row
    // alone would tell of an account that doesn't exist.
    EXPECT_TRUE(conn_.query("SELECT id FROM bank_accounts").empty());
    EXPECT_TRUE(conn_.query("SELECT id FROM change_log WHERE kind='bank'").empty());
}

// Drives the card the way a browser does and then looks at the tables. add() and act() hand back
// the reply unchecked, so that a test can expect a redirect or a 404, while reveal() itself
// expects status 200.
class BankCard : public EmployeeCards {
protected:
    // Starts from the valid form of account_form(), so a test names just what differs. The form is
    // kept in a local variable so that it outlives the loop over its items.
    Reply add(std::int64_t emp, std::vector<std::pair<std::string, std::string>> changes) {
        std::string body;
        const auto fields = account_form(std::move(changes));
        // Values are escaped because some hold characters with a meaning in a form body, such as
        // the space in "12-345 678". The field names are plain words and go in as they are.
        for (const auto& [k, v] : fields.items())
            body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        return b.post("/employees/" + std::to_string(emp) + "/banks", body);
    }
    // The employee and the account are separate arguments and nothing here checks that they belong
    // together, which lets a test try one employee's account through another's page.
    Reply act(std::int64_t emp, std::int64_t bank, const std::string& action) {
        return b.post("/employees/" + std::to_string(emp) + "/banks/" + std::to_string(bank) + "/" +
                      action);
    }
    // Removed accounts are included. Ordering by id puts the oldest first, so at(0) is the first
    // account added and back() the newest. The numbers come back readable, while query_stored()
    // shows them as they lie in the table.
    db::Rows accounts(std::int64_t emp) {
        auto c = conn();
        return c.query("SELECT * FROM bank_accounts WHERE employee_id=? ORDER BY id", {emp});
    }
    // A refusal also answers 200, with "ok" false, so the status alone doesn't tell whether a
    // number was shown. Pass `raw` to look at the headers or the unparsed body. A body that isn't
    // JSON makes the parse throw and fails the test.
    nlohmann::json reveal(std::int64_t emp, const std::string& body, Reply* raw = nullptr) {
        auto r = b.post("/employees/" + std::to_string(emp) + "/reveal", body);
        if (raw)
            *raw = r;
        EXPECT_EQ(r.status, 200) << body;
        return nlohmann::json::parse(r.body);
    }
};

TEST_F(BankCard, AddingTellsOfThePrenoteAndStoresItsStatus) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> changes;
        std::string message, status;
    } cases[] = {
        {{{"prenote", "1"}},
         "Bank account added - a prenote will be required before live deposits.",
         "pending"},
        {{}, "Bank account added.", "none"},
    };
    for (const auto& c : cases) {
        auto r = add(ann, c.changes);
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), card_url(ann, "#banks"));
        // Each round expects one message only, so reading the messages must also clear them;
        // otherwise the second round would see the first one's too.
        EXPECT_EQ(flashes(), (Flashes{{c.message, "success"}}));
        // Both rounds add to the same employee, so the account just stored is the last row.
        EXPECT_EQ(accounts(ann).back().text("prenote_status"), c.status);
    }
    EXPECT_EQ(accounts(ann).size(), 2u);
}

TEST_F(BankCard, ProblemsAreAllFlashedAndNothingIsStored) {
    // Three faults in one post: a bad checksum, a slash in the account and a confirmation that
    // differs. All three must be told at once, and one bad field is enough to keep the whole
    // account out.
    auto r = add(ann, {{"routing", "123456789"}, {"account", "12/34"}, {"account_confirm", "x"}});
    EXPECT_EQ(r.location(), card_url(ann, "#banks"));
    EXPECT_EQ(flashes(),
              (Flashes{{ROUTING_FAILS, "error"}, {BAD_ACCOUNT, "error"}, {NO_MATCH, "error"}}));
    EXPECT_TRUE(accounts(ann).empty());
    EXPECT_TRUE(history("bank").empty());
}

TEST_F(BankCard, NumbersAreStoredSealedAndTheHistoryKeepsTheLastFour) {
    add(ann, {{"account", "12-345 678"},
              {"account_confirm", "12-345 678"},
              {"split_type", "percent"},
              {"split_value", "25"},
              {"priority", "2"}});
    auto c = conn();
    // Reads the columns as they lie in the table. The ordinary query in accounts() gives the
    // readable numbers, so it couldn't show whether they were sealed.
    const auto stored = c.query_stored("SELECT routing, account FROM bank_accounts");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(fieldcrypt::is_sealed(stored[0].text("routing")));
    EXPECT_TRUE(fieldcrypt::is_sealed(stored[0].text("account")));
    const auto row = accounts(ann).at(0);
    // The same row through the ordinary query: sealing must give back exactly what was typed, with
    // the hyphen and the space in the account.
    EXPECT_EQ(row.text("routing"), GOOD_ROUTING);
    EXPECT_EQ(row.text("account"), "12-345 678");
    EXPECT_EQ(row.text("split_type"), "percent");
    EXPECT_DOUBLE_EQ(row.real("split_value"), 25);
    EXPECT_EQ(row.integer("priority"), 2);
    EXPECT_EQ(row.integer("active"), 1);
    EXPECT_TRUE(row.is_null("prenote_sent_date"));
    // The parts are field, old value, new value and note; the old value is empty for an added
    // account. The mask skips separators: "12-345 678" ends in "5678", though its last four
    // characters are a space and "678".
    EXPECT_EQ(history("bank"), (std::vector<std::string>{
                                   "account||\u2022\u2022\u20225678|Bank account added (routing "
                                   "\u2022\u2022\u20220015, checking)"}));
    // The history row must carry the employee and the company as well, so that it can be found by
    // either.
    const auto log = c.query_one("SELECT entity, entity_id, employee_id, company_id FROM "
                                 "change_log WHERE kind='bank'");
    EXPECT_EQ(log->text("entity"), "bank_account");
    EXPECT_EQ(log->integer("employee_id"), ann);
    EXPECT_EQ(log->integer("company_id"), acme);
}

TEST_F(BankCard, RemoveKeepsTheRowAndVerifyMarksThePrenote) {
    // Asks for a prenote so that the status starts as "pending" and the change to "verified" can
    // be seen.
    add(ann, {{"prenote", "1"}});
    const std::int64_t id = accounts(ann).at(0).integer("id");

    EXPECT_EQ(act(ann, id, "verified").location(), card_url(ann, "#banks"));
    EXPECT_EQ(accounts(ann).at(0).text("prenote_status"), "verified");
    EXPECT_EQ(act(ann, id, "delete").location(), card_url(ann, "#banks"));
    // Removing only clears the active flag; at(0) would throw if the row itself were gone.
    EXPECT_EQ(accounts(ann).at(0).integer("active"), 0);
    // removing it again writes another row and leaves it removed
    act(ann, id, "delete");
    EXPECT_EQ(accounts(ann).at(0).integer("active"), 0);
    // an action the card doesn't know changes nothing and writes nothing
    act(ann, id, "restore");
    EXPECT_EQ(accounts(ann).at(0).integer("active"), 0);

    const std::string four = "\u2022\u2022\u20225678";
    // Oldest first, so the first entry is the one from adding. The unknown action must have left
    // no entry, or the list below would be longer.
    auto rows = history("bank");
    rows.erase(rows.begin()); // the add
    // Verifying leaves the number as it was, so the masked number stands as both old and new.
    // Removing has an old value and an empty new one.
    EXPECT_EQ(rows,
              (std::vector<std::string>{"account|" + four + "|" + four + "|Prenote marked verified",
                                        "account|" + four + "||Bank account removed",
                                        "account|" + four + "||Bank account removed"}));
    // Nothing read the messages earlier in this test, so this also shows that verifying and
    // removing flash none of their own.
    EXPECT_EQ(flashes(), (Flashes{{"Bank account added - a prenote will be required before "
                                   "live deposits.",
                                   "success"}}));
}

// Two different limits: an employee of another company is not found at all, while a colleague's
// account sends the browser back without a change, or gives 404 when its numbers are asked for.
TEST_F(BankCard, AnotherCompanysEmployeeOrAnotherEmployeesAccountIsNotFound) {
    add(bob, {});
    const std::int64_t bobs = accounts(bob).at(0).integer("id");
    // Taken after Bob's account is added, so its entry is counted and any later growth comes from
    // the refused requests.
    const auto before = history("bank").size();

    EXPECT_EQ(add(zed, {}).status, 404);
    EXPECT_EQ(act(zed, bobs, "delete").status, 404);
    // Posted directly because reveal() expects status 200 and would fail on the 404.
    EXPECT_EQ(b.post("/employees/" + std::to_string(zed) + "/reveal", "what=ssn").status, 404);
    // Bob's account through Ann's page: nothing changes, nothing is shown
    EXPECT_EQ(act(ann, bobs, "delete").status, 302);
    EXPECT_EQ(act(ann, bobs, "verified").status, 302);
    EXPECT_EQ(b.post("/employees/" + std::to_string(ann) + "/reveal",
                     "what=bank&bank_id=" + std::to_string(bobs))
                  .status,
              404);
    EXPECT_EQ(accounts(bob).at(0).integer("active"), 1);
    EXPECT_EQ(accounts(bob).at(0).text("prenote_status"), "none");
    EXPECT_TRUE(accounts(zed).empty());
    EXPECT_EQ(history("bank").size(), before);
    EXPECT_TRUE(history("viewed").empty());
}

TEST_F(BankCard, ShowingAFullNumberIsRecordedAndNeverKept) {
    {
        auto c = conn();
        // Written straight to the table, so the test has to seal the SSN itself. The block commits
        // and ends before the browser asks for it.
        c.execute("UPDATE employees SET ssn=? WHERE id=?",
                  {fieldcrypt::seal(c, std::string("123-45-6789")), ann});
        c.commit();
    }
    add(ann, {{"account", "98765432101"}, {"account_confirm", "98765432101"}});
    const std::int64_t id = accounts(ann).at(0).integer("id");
    act(ann, id, "delete"); // a removed account is shown like an active one
    const std::string bank = "what=bank&bank_id=" + std::to_string(id);

    Reply raw;
    // The account id sent along is ignored when the SSN is asked for: the answer holds the SSN and
    // no bank numbers.
    EXPECT_EQ(reveal(ann, "what=ssn&bank_id=" + std::to_string(id), &raw),
              (nlohmann::json{{"ok", true}, {"ssn", "123-45-6789"}}));
    // Tells the browser and anything between not to keep a copy of the reply, which holds a full
    // number.
    EXPECT_EQ(raw.header("Cache-Control"), "no-store");
    EXPECT_EQ(
        reveal(ann, bank, &raw),
        (nlohmann::json{{"ok", true}, {"routing", GOOD_ROUTING}, {"account", "98765432101"}}));
    EXPECT_EQ(raw.header("Cache-Control"), "no-store");
    reveal(ann, "what=ssn");

    // nothing to show: nothing recorded
    for (const std::string body : {"what=ssn", "what=bank&bank_id=", "what=bank&bank_id=1x",
                                   "what=bank", "what=photo", "x=1"})
        EXPECT_EQ(reveal(bob, body), (nlohmann::json{{"ok", false}})) << body;

    // Three showings give three entries in the order they were made, the repeated SSN included,
    // and Bob's refused requests add none. Old and new values are empty, so the history doesn't
    // repeat even the last four digits.
    EXPECT_EQ(history("viewed"), (std::vector<std::string>{"ssn|||Full SSN shown",
                                                           "account|||Full bank account number "
                                                           "shown",
                                                           "ssn|||Full SSN shown"}));
}

TEST_F(BankCard, AShowingThatCantBeRecordedIsNotMade) {
    // Has to come before the history table is renamed, because adding an account writes a history
    // row too.
    add(ann, {});
    const std::int64_t id = accounts(ann).at(0).integer("id");
    {
        auto c = conn();
        c.execute("UPDATE employees SET ssn=? WHERE id=?",
                  {fieldcrypt::seal(c, std::string("123-45-6789")), ann});
        // Without a table of the expected name the history row can't be written. The numbers
        // themselves are still there to read, so only the failed record can hold them back.
        c.execute("ALTER TABLE change_log RENAME TO change_log_away");
        c.commit();
    }
    Reply raw;
    for (const std::string& body :
         std::vector<std::string>{"what=ssn", "what=bank&bank_id=" + std::to_string(id)}) {
        EXPECT_EQ(reveal(ann, body, &raw), (nlohmann::json{{"ok", false}})) << body;
        // The last four digits of the SSN and of the default account 12345678. Looking for the
        // endings catches a masked number in the reply as well as a full one.
        EXPECT_FALSE(has(raw.body, "6789")) << body;
        EXPECT_FALSE(has(raw.body, "5678")) << body;
    }
}

TEST_F(BankCard, TheCardShowsOnlyTheLastFourDigits) {
    // Two accounts that differ in every part the page shows: this one is active savings with a
    // fixed amount and a prenote, the next a removed checking account that takes the remainder.
    add(ann, {{"routing", "021000021"},
              {"account", "98765432101"},
              {"account_confirm", "98765432101"},
              {"acct_type", "savings"},
              {"split_type", "amount"},
              {"split_value", "1250"},
              {"prenote", "1"}});
    add(ann, {{"routing", "121000358"}});
    act(ann, accounts(ann).at(1).integer("id"), "delete");
    // Takes the messages left by the posts off the session before the page is fetched.
    flashes();

    auto page = b.get("/cardtest/banks/" + std::to_string(ann));
    ASSERT_EQ(page.status, 200);
    for (const std::string shown :
         {"\u2022\u2022\u20222101", "\u2022\u2022\u20220021", "\u2022\u2022\u20225678",
          "\u2022\u2022\u20220358", "Savings", "$1,250.00", "The rest of net pay", "Removed",
          "Mark prenote verified", "Show numbers"})
        EXPECT_TRUE(has(page.body, shown)) << shown;
    // Both accounts are looked for, since a removed one is still drawn and must be masked too. The
    // default account number is the second one's.
    for (const std::string hidden : {"98765432101", "021000021", "12345678", "121000358"})
        EXPECT_FALSE(has(page.body, hidden)) << hidden;
}

} // namespace
