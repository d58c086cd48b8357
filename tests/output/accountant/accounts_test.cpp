// The company's names for the 22 accounts: read over the defaults, saved from the page's form
// with the names a spreadsheet would run refused, and the entries as an export saves them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "output/accountant/accounts.hpp"
#include "support/test_db.hpp"

namespace tw::accountant {
namespace {

class Accounts : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Lakeshore Bakery')");
        company_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Writes straight to the column, past save_accounts, so that damaged or foreign text can be
    // put there.
    void store(const std::string& text) {
        conn_.execute("UPDATE companies SET gl_accounts = ? WHERE id = ?", {text, company_});
        conn_.commit();
    }
    std::string stored() {
        return conn_.query_one("SELECT gl_accounts FROM companies WHERE id = ?", {company_})
            ->text("gl_accounts");
    }
    // Reads the company row afresh each time, so a test sees what is in the database and not a
    // copy it kept.
    Names names() { return accounts(*db::get_company(conn_, company_)); }
    // The names saved from a form of the one field given, the others left empty.
    void save(const std::string& field, const std::string& value) {
        // A field is "gl_" with the account's position in ACCOUNTS, so gl_0 is wages and gl_19 is
        // cash.
        save_accounts(conn_, company_, {{field, value}});
    }
};

TEST(AccountTable, TwentyTwoAccountsInThePageOrder) {
    // An assertion that stops the test, because the lines below index the table up to 21.
    ASSERT_EQ(ACCOUNTS.size(), 22u);
    EXPECT_STREQ(ACCOUNTS[0].key, "wages");
    EXPECT_STREQ(ACCOUNTS[0].default_name, "Payroll Expenses:Wages");
    EXPECT_STREQ(ACCOUNTS[3].label, "Charged tips paid out (tips payable)");
    EXPECT_STREQ(ACCOUNTS[19].key, "cash");
    EXPECT_STREQ(ACCOUNTS[19].default_name, "Payroll Checking");
    EXPECT_STREQ(ACCOUNTS[21].key, "timebank");
    EXPECT_STREQ(ACCOUNTS[21].default_name, "Payroll Liabilities:Employee Time Bank");
    // The keys are also held in a list of their own, and both lists must keep the same order.
    for (std::size_t i = 0; i < ACCOUNTS.size(); ++i)
        EXPECT_STREQ(ACCOUNT_KEYS[i], ACCOUNTS[i].key);
}

TEST_F(Accounts, NothingUsableStoredGivesTheDefaults) {
    // The texts cover nothing at all, valid JSON that is not an object, an object without names,
    // and JSON that breaks off. None may raise an error, since reading the names has to work
    // whatever the column holds.
    for (const char* text : {"", "{}", "null", "[]", "not json", "{\"cash\": ", "[\"x\"]", "5"}) {
        SCOPED_TRACE(text);
        store(text);
        const Names n = names();
        ASSERT_EQ(n.names.size(), 22u);
        for (std::size_t i = 0; i < ACCOUNTS.size(); ++i) {
            EXPECT_EQ(n.names[i].first, ACCOUNTS[i].key);
            EXPECT_EQ(n.names[i].second, ACCOUNTS[i].default_name);
        }
    }
}

TEST_F(Accounts, StoredNamesReplaceTheDefaultsWhereTheyAreUsable) {
    const std::string long_name(150, 'x');
    // The order of the steps shows in the results. Control characters become blanks, the ends are
    // trimmed, the name is cut to 120, and the end is trimmed again. Two blanks and 150 letters
    // give 120 letters, not 118; 119 letters followed by " yz" are cut just after the blank, which
    // then goes too, leaving 119.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"cash": "1010 Payroll Bank"})", "1010 Payroll Bank"},
        {R"({"cash": ""})", "Payroll Checking"},
        {R"({"cash": "   "})", "Payroll Checking"},
        // Only a string is a name: the program never stores anything else.
        {R"({"cash": 1010})", "Payroll Checking"},
        {R"({"cash": 0})", "Payroll Checking"},
        {R"({"cash": 10.5})", "Payroll Checking"},
        {R"({"cash": ["Bank"]})", "Payroll Checking"},
        {R"({"cash": {"name": "Bank"}})", "Payroll Checking"},
        {R"({"cash": true})", "Payroll Checking"},
        {R"({"cash": null})", "Payroll Checking"},
        {R"({"bank": "Elsewhere"})", "Payroll Checking"},
        {"{\"cash\": \"  " + long_name + "\"}", std::string(120, 'x')},
        {R"({"cash": "Wages\r\nX"})", "Wages  X"},
        // Every control character is a blank, so no name can split a line of a file.
        {R"({"cash": "A\u0007B\u007f"})", "A B"},
        {R"({"cash": "\u0000Bank\u001f\u000bX\t"})", "Bank  X"},
        {"{\"cash\": \"" + std::string(119, 'x') + " yz\"}", std::string(119, 'x')},
        {R"({"cash": "L\u00f6hne"})", "L\xc3\xb6hne"},
    };
    for (const auto& [text, cash] : cases) {
        SCOPED_TRACE(text);
        store(text);
        const Names n = names();
        EXPECT_EQ(n.at("cash"), cash);
        // Whatever is wrong with one entry, the other accounts keep their defaults.
        EXPECT_EQ(n.at("wages"), "Payroll Expenses:Wages");
    }
}

TEST(AccountNames, AsIsGivesEveryKeyBackAndACompanyMapKnowsOnlyItsKeys) {
    const Names as_is = AsIs();
    EXPECT_EQ(as_is.at("Payroll Checking"), "Payroll Checking");
    EXPECT_EQ(as_is.at("cash"), "cash");
    // An empty row has no gl_accounts value at all, which counts as nothing stored.
    const Names company = accounts(db::Row{});
    EXPECT_EQ(company.at("cash"), "Payroll Checking");
    // An unknown key throws instead of coming back as a name, so a mistyped key cannot slip into
    // an export as an account.
    EXPECT_THROW(company.at("bank"), std::out_of_range);
}

TEST(AccountNames, NamedEntriesCarryNamesAndCentsAndNoTotals) {
    JournalEntry e{"2026-03-20",
                   "PR-57",
                   "memo",
                   {{"wages", 1500.0, 0.0}, {"cash", 0.0, 1234.565}},
                   {{"gross", 1500.0}}};
    // 2.675 has no exact binary form and is held as slightly less. The 2.68 expected below
    // therefore needs rounding by the decimal value, where plain rounding of the binary one would
    // give 2.67.
    const JournalEntry other{"2026-04-03", "PR-58", "memo 2", {{"fit", 0.0, 2.675}}, {}};
    const auto saved = named({e, other}, accounts(db::Row{}));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].date, "2026-03-20");
    EXPECT_EQ(saved[0].number, "PR-57");
    EXPECT_EQ(saved[0].memo, "memo");
    EXPECT_TRUE(saved[0].totals.empty());
    ASSERT_EQ(saved[0].lines.size(), 2u);
    EXPECT_EQ(saved[0].lines[0].account, "Payroll Expenses:Wages");
    EXPECT_EQ(saved[0].lines[0].debit, 1500.0);
    EXPECT_EQ(saved[0].lines[1].account, "Payroll Checking");
    EXPECT_EQ(saved[0].lines[1].credit, 1234.57);
    EXPECT_EQ(saved[1].lines[0].account, "Payroll Liabilities:Federal Withholding");
    EXPECT_EQ(saved[1].lines[0].credit, 2.68);
    EXPECT_EQ(e.lines[1].account, "cash"); // the input is left as it was

    // The lines now hold names and not keys, which a company map would refuse, so AsIs passes them
    // through. A second pass leaves names and cents as they are.
    const auto again = named(saved, AsIs());
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].lines[1].account, "Payroll Checking");
    EXPECT_EQ(again[0].lines[1].credit, 1234.57);
    EXPECT_EQ(again[1].lines[0].credit, 2.68);
}

TEST(AccountNames, ASavedEntryIsStoredAsTripletsAndReadsBackTheSame) {
    const JournalEntry e{
        "2026-03-20",
        "PR-57-REV",
        "Reversal of payroll #57 voided 2026-03-21",
        {{"Payroll Expenses:Wages", 0.0, 3700.0}, {"Payroll Checking", 2727.57, 0.0}},
        {}};
    const auto stored = saved_json(e);
    // The whole text is compared, which fixes the order of the keys, each line as account, debit
    // and credit, and whole amounts written with ".0". Totals are not part of it.
    EXPECT_EQ(stored_json::dumps(stored),
              R"({"date": "2026-03-20", "number": "PR-57-REV", "memo": "Reversal of payroll #57 )"
              R"(voided 2026-03-21", "lines": [["Payroll Expenses:Wages", 0.0, 3700.0], )"
              R"(["Payroll Checking", 2727.57, 0.0]]})");
    // The entry goes through text and back, not just through the JSON value, so the amounts are
    // shown to survive being written out.
    const JournalEntry back = saved_entry(stored_json::loads(stored_json::dumps(stored)));
    EXPECT_EQ(back.date, e.date);
    EXPECT_EQ(back.number, e.number);
    EXPECT_EQ(back.memo, e.memo);
    ASSERT_EQ(back.lines.size(), 2u);
    EXPECT_EQ(back.lines[1].account, "Payroll Checking");
    EXPECT_EQ(back.lines[1].debit, 2727.57);
    EXPECT_EQ(back.lines[0].credit, 3700.0);
    // A whole number without a decimal point is accepted as an amount. The same digit as a string
    // is refused in the next test.
    EXPECT_EQ(saved_entry(stored_json::loads(R"({"date": "d", "number": "n", "memo": "m", )"
                                             R"("lines": [["x", 1, 0]]})"))
                  .lines[0]
                  .debit,
              1.0);
}

TEST(AccountNames, ADamagedSavedEntryIsRefused) {
    // After the first text, which is not an object, each one has a single fault: a missing or
    // mistyped field, lines that are not a list, or a line that is not an account name followed by
    // two numbers. All of them parse as JSON, so the refusal comes from saved_entry.
    for (const char* text : {
             R"([])",
             R"({"number": "n", "memo": "m", "lines": []})",
             R"({"date": 1, "number": "n", "memo": "m", "lines": []})",
             R"({"date": "d", "number": "n", "memo": "m"})",
             R"({"date": "d", "number": "n", "memo": "m", "lines": {}})",
             R"({"date": "d", "number": "n", "memo": "m", "lines": [["x", 1]]})",
             R"({"date": "d", "number": "n", "memo": "m", "lines": [["x", "1", 0]]})",
             R"({"date": "d", "number": "n", "memo": "m", "lines": [[1, 1, 0]]})",
             R"({"date": "d", "number": "n", "memo": "m", "lines": [{"a": 1}]})",
         }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(saved_entry(stored_json::loads(text)), std::invalid_argument);
    }
}

TEST_F(Accounts, AnEmptyFormStoresNothing) {
    store(R"({"cash": "Operating Checking"})");
    save_accounts(conn_, company_, {});
    // A form replaces the whole set of names, so a field left out goes back to its default. With
    // nothing to keep, the column gets empty text and not "{}".
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(names().at("cash"), "Payroll Checking");
}

TEST_F(Accounts, TypedNamesAreStoredTrimmedCutAndWithoutControlCharacters) {
    const std::string typed_long(130, 'y');
    // A name equal to its default after trimming is not stored. gl_22 is one past the last account
    // and is ignored. The text with a zero byte needs its length of 9 given, and it is split after
    // \x7f because the B that follows would be read as another hex digit.
    const struct {
        const char* field;
        std::string typed;
        std::string stored;
    } cases[] = {
        {"gl_19", "Operating Checking", R"({"cash": "Operating Checking"})"},
        {"gl_19", "  Operating Checking \t", R"({"cash": "Operating Checking"})"},
        {"gl_19", "   ", ""},
        {"gl_19", "Payroll Checking", ""},
        {"gl_19", "  Payroll Checking  ", ""},
        // It differs from the default until its tab is made a blank.
        {"gl_19", "Payroll\tChecking", R"({"cash": "Payroll Checking"})"},
        {"gl_19", "Bank\r\nX", R"({"cash": "Bank  X"})"},
        {"gl_19", "Ba\x01nk", R"({"cash": "Ba nk"})"},
        {"gl_19",
         std::string("\x1f\x7f"
                     "Bank\x00X\x0b",
                     9),
         R"({"cash": "Bank X"})"},
        {"gl_19", "Wages\r\nX", R"({"cash": "Wages  X"})"},
        {"gl_0", typed_long, "{\"wages\": \"" + std::string(120, 'y') + "\"}"},
        {"gl_0", "L\xc3\xb6hne", R"({"wages": "L\u00f6hne"})"},
        {"gl_21", "Time Bank", R"({"timebank": "Time Bank"})"},
        {"gl_22", "Nowhere", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each save replaces what the case before it left, so an expected empty text shows that
        // the earlier name was really removed.
        save(c.field, c.typed);
        EXPECT_EQ(stored(), c.stored);
    }
}

TEST_F(Accounts, SavedInTheCallersTransactionTheNamesWaitForItsCommit) {
    {
        // The inner block ends the transaction's life without a commit, which is what rolls the
        // names back.
        db::Transaction tx(conn_);
        save_accounts(tx, company_, {{"gl_19", "Operating Checking"}});
        // Seen inside it; left without its commit, it is rolled back.
        EXPECT_EQ(stored(), R"({"cash": "Operating Checking"})");
    }
    EXPECT_EQ(stored(), "");
    // No company has this id, and the save reports that instead of quietly updating no row.
    EXPECT_THROW(save_accounts(conn_, company_ + 100, {{"gl_19", "Operating Checking"}}),
                 UserError);
}

TEST_F(Accounts, SeveralNamesAreStoredInTheOrderOfTheAccounts) {
    // The fields come out of order and gl_19 comes twice. The stored text follows the order of the
    // accounts, and the first value given for a field wins.
    save_accounts(conn_, company_,
                  {{"gl_19", "Operating Checking"}, {"gl_0", "Wages"}, {"gl_19", "Second"}});
    EXPECT_EQ(stored(), R"({"wages": "Wages", "cash": "Operating Checking"})");
    const Names n = names();
    EXPECT_EQ(n.at("wages"), "Wages");
    EXPECT_EQ(n.at("cash"), "Operating Checking");
    EXPECT_EQ(n.at("fit"), "Payroll Liabilities:Federal Withholding");
}

TEST_F(Accounts, ANameASpreadsheetWouldRunIsRefusedAndNothingIsSaved) {
    store(R"({"cash": "Operating Checking"})");
    // The last two hide the sign behind blanks and behind a control character. Both would be
    // trimmed away before storing, so the check has to look at the name as it would be stored.
    const std::pair<const char*, const char*> cases[] = {
        {"gl_0", "=HYPERLINK(\"http://x\")"},
        {"gl_0", "+1"},
        {"gl_0", "-Wages"},
        {"gl_0", "@SUM(A1)"},
        {"gl_0", "  =1"},
        {"gl_0", "\x01=1"},
    };
    for (const auto& [field, typed] : cases) {
        SCOPED_TRACE(typed);
        try {
            // A good name travels in the same form, ahead of the bad one. It must not be saved
            // either: the form is taken whole or not at all.
            save_accounts(conn_, company_, {{"gl_19", "New Checking"}, {field, typed}});
            ADD_FAILURE() << "saved";
        } catch (const AccountNameError& e) {
            // The message names the account by its label as the page shows it, while the
            // exception's field tells which input was at fault.
            EXPECT_STREQ(e.what(), "The name for \"Wages expense\" can't start with \"=\", \"+\", "
                                   "\"-\" or \"@\": a spreadsheet would read it as a formula.");
            EXPECT_EQ(e.field, "gl_0");
        }
        EXPECT_EQ(stored(), R"({"cash": "Operating Checking"})");
    }
    // Inside a name the signs are plain text.
    save("gl_0", "Wages - hourly");
    // The cash name stored earlier is gone as well, since this form did not include it.
    EXPECT_EQ(stored(), R"({"wages": "Wages - hourly"})");
}

} // namespace
} // namespace tw::accountant
