// The changes of where money goes or comes from that the owner's Dashboard shows: the agencies'
// receiving numbers, the company's own accounts of Company Setup and its tax bank accounts, from
// the change history, since the company's last file for a bank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/taxpay/banks.hpp"
#include "output/taxpay/money_changes.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"

namespace tw::taxpay {
namespace {

// Writes rows straight into change_log and ach_files of an encrypted test database, then compares
// what since_last_file returns for a company, flattened to text lines, with the lines expected.
// Two companies share the database, so a test can show that one company's changes and files stay
// out of the other's list. Rows are inserted first, committed, and only then read back. The second
// test goes the other way round: it saves a tax bank account through save_bank and reads the
// history rows this leaves.
class MoneyChanges : public testing::EncryptedDb {
protected:
    // The base SetUp runs first because the path and connection used here are inherited. Each
    // company id is read right after its own insert, since last_insert_rowid gives only the latest
    // one.
    void SetUp() override {
        EncryptedDb::SetUp();
        vault::set_key(db_path_, testing::TEST_DB_KEY);
        conn_.execute("INSERT INTO companies (name) VALUES ('Maple Ridge Bakery LLC')");
        maple_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name) VALUES ('Cedar Cafe')");
        cedar_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Adds one history row without committing, so a test commits after its last call. A null
    // company stores NULL, which marks a change that belongs to no single company, such as an
    // agency's number. The time is given by hand because the tests depend on what lies before and
    // after a file.
    void change(const std::string& at, std::optional<std::int64_t> company, const char* kind,
                const char* entity, const char* field, const char* was, const char* now,
                const char* note = "") {
        conn_.execute(
            "INSERT INTO change_log (at, company_id, who, kind, entity, field, "
            "old_value, new_value, note) VALUES (?, ?, 'pam', ?, ?, ?, ?, ?, ?)",
            {at, company ? db::Value(*company) : db::Value(), kind, entity, field, was, now, note});
    }
    // Keeps the order since_last_file returns, so comparing the lines checks the order too. An
    // empty old value leaves two spaces before the arrow.
    std::vector<std::string> shown(std::int64_t company) {
        std::vector<std::string> out;
        for (const auto& m : since_last_file(conn_, company))
            out.push_back(m.at + " " + m.what + ": " + m.old_value + " -> " + m.new_value);
        return out;
    }
    std::int64_t maple_ = 0, cedar_ = 0;
};

TEST_F(MoneyChanges, EveryChangeOfWhereMoneyGoesSinceTheLastFileAndNothingElse) {
    const std::string dot = "\u2022\u2022\u2022";
    change("2026-03-01 09:00:00", std::nullopt, "agency", "agency", "irs_ach_account",
           "\u2022\u2022\u20221009", "\u2022\u2022\u20227766", "IRS ACH credit: account number");
    // A due day is no place money goes to, so this agency row must stay out of both lists, as must
    // the company's name below.
    change("2026-03-01 09:01:00", std::nullopt, "agency", "agency", "mi_due_day", "20", "21");
    change("2026-03-01 09:02:00", maple_, "company", "company", "fund_pay_account",
           "\u2022\u2022\u20221111", "\u2022\u2022\u20222222");
    change("2026-03-01 09:03:00", maple_, "company", "company", "name", "Maple", "Maple Ridge");
    // The only row with an empty old value: absent while the company has no file, present once it
    // has one.
    change("2026-03-01 09:04:00", maple_, "company", "company", "ach_offset_routing", "",
           "\u2022\u2022\u20220780");
    // Must not show for Maple. For Cedar, which has no file, it makes two rows together with the
    // agency change of 09:00:00, which has no company.
    change("2026-03-01 09:05:00", cedar_, "company", "company", "fund_gen_account",
           "\u2022\u2022\u20223333", "\u2022\u2022\u20224444");
    // The note names the account, and the expected text adds ": account number" to it. The agency
    // row's note is shown as it stands, and the company rows have no note, so their wording comes
    // from the field.
    change("2026-03-01 09:06:00", maple_, "company", "tax_bank", "account",
           "\u2022\u2022\u20225555", "\u2022\u2022\u20226666", "Tax bank account Taxes");
    conn_.commit();
    // No file yet: a number filled in where there was none is left out.
    EXPECT_EQ(shown(maple_),
              (std::vector<std::string>{
                  "2026-03-01 09:00:00 IRS ACH credit: account number: " + dot + "1009 -> " + dot +
                      "7766",
                  "2026-03-01 09:02:00 Payroll account number: " + dot + "1111 -> " + dot + "2222",
                  "2026-03-01 09:06:00 Tax bank account Taxes: account number: " + dot +
                      "5555 -> " + dot + "6666"}));
    // A file made after the first two changes: only what came after it, an empty old value
    // included.
    conn_.execute("INSERT INTO ach_files (company_id, kind, created_at) VALUES (?, 'tax', "
                  "datetime('2026-03-01 09:01:30', 'utc'))",
                  {maple_});
    // SQLite's 'utc' modifier reads the time as local and converts it, so the file's time is
    // stored in UTC while the history rows are in local time. The cut at 09:01:30 must fall
    // between the second and third change in any time zone.
    conn_.commit();
    EXPECT_EQ(shown(maple_),
              (std::vector<std::string>{
                  "2026-03-01 09:02:00 Payroll account number: " + dot + "1111 -> " + dot + "2222",
                  "2026-03-01 09:04:00 Your account routing number (for the balanced file):  -> " +
                      dot + "0780",
                  "2026-03-01 09:06:00 Tax bank account Taxes: account number: " + dot +
                      "5555 -> " + dot + "6666"}));
    // Another company's file doesn't count for this one, its own changes do.
    EXPECT_EQ(shown(cedar_).size(), 2u);
}

TEST_F(MoneyChanges, ATaxBankAccountsNewNumbersAreInTheHistory) {
    // No id makes this a new account, so routing and account each get a row with an empty old
    // value. The id it returns is needed for the second save, hence the ASSERT.
    const auto saved = save_bank(conn_, maple_,
                                 {{"nickname", "Taxes"},
                                  {"routing", "123456780"},
                                  {"account", "4410226789"},
                                  {"acct_type", "checking"}},
                                 std::nullopt);
    ASSERT_TRUE(saved.id);
    // Saves the same account again with only the account number changed. The unchanged routing
    // number must add no row, which leaves three rows in all.
    save_bank(conn_, maple_,
              {{"nickname", "Taxes"},
               {"routing", "123456780"},
               {"account", "4410229999"},
               {"acct_type", "checking"}},
              saved.id);
    // Ordering by id gives the rows in the order they were written. The full numbers must not
    // appear in them: 4410226789 is kept as three bullets and 6789.
    std::vector<std::string> rows;
    for (const auto& r : conn_.query("SELECT field, old_value, new_value, note FROM change_log "
                                     "WHERE entity = 'tax_bank' ORDER BY id"))
        rows.push_back(r.text("field") + " " + r.text("old_value") + " -> " + r.text("new_value") +
                       " (" + r.text("note") + ")");
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "routing  -> \u2022\u2022\u20226780 (Tax bank account Taxes)",
                        "account  -> \u2022\u2022\u20226789 (Tax bank account Taxes)",
                        "account \u2022\u2022\u20226789 -> \u2022\u2022\u20229999 (Tax bank "
                        "account Taxes)"}));
}

} // namespace
} // namespace tw::taxpay
