// Sealed column values, opened rows, the sealing sweep, re-sealing, the recorded reveal, and
// stored-password tokens with their legacy form.
#include "store/audit.hpp"
#include "store/crypto.hpp"
#include "store/fieldcrypt.hpp"
#include "store/schema.hpp"
#include "store/secretbox.hpp"
#include "support/test_db.hpp"

#include <gmock/gmock.h>

using namespace tw;
using ::testing::StartsWith;

namespace {

// Every test gets its own database file with a random key registered in the vault under that
// file's path. Calls that take conn_ find the key through the vault, so forgetting the path locks
// them, while dk_ stays here for the calls that take a key directly, such as seal_value and
// reseal.
class Sealed : public tw::testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        dk_ = crypto::random_bytes(32);
        vault::set_key(db_path_, dk_);
        conn_ = db::connect(db_path_);
        conn_.execute_script(schema::script());
        // Later rows refer to this company as company_id 1, and the token test's UPDATE statements
        // without a WHERE rely on it being the sole company.
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
        conn_.commit();
    }
    std::string dk_;
    db::Connection conn_;
};

// std::get throws if the value holds another type, so a null or blob fails the test instead of
// being compared as text.
std::string text(const db::Value& v) {
    return std::get<std::string>(v);
}

} // namespace

TEST_F(Sealed, ValuesSealOnWriteOpenOnReadAndForeignOnesStaySealed) {
    db::Value sealed = fieldcrypt::seal(conn_, std::string("123-45-6789"));
    EXPECT_THAT(text(sealed), StartsWith("fv1:"));
    // Sealing the same text twice gives different results, so sealed columns cannot be matched by
    // equality; compare opened values instead.
    EXPECT_NE(sealed, fieldcrypt::seal(conn_, std::string("123-45-6789")));
    EXPECT_EQ(fieldcrypt::seal_value(sealed, dk_), sealed); // never sealed twice
    // An empty key means no sealing, so each kind of value comes back unchanged. The integer check
    // after the loop uses a real key to show that non-text is passed over for its type as well.
    for (db::Value v : {db::Value{}, db::Value{std::string()}, db::Value{std::int64_t(5)},
                        db::Value{db::Blob{"x"}}, db::Value{std::string("FV1:caps")}})
        EXPECT_EQ(fieldcrypt::seal_value(v, ""), v);
    EXPECT_EQ(fieldcrypt::seal_value(std::int64_t(5), dk_), db::Value(std::int64_t(5)));

    std::string other = crypto::random_bytes(32);
    // This value has the right form but a key this database does not hold. Reading it back must
    // return the sealed text unchanged, not fail the query.
    db::Value foreign = fieldcrypt::seal_value(std::string("987-65-4321"), other);
    conn_.execute(
        "INSERT INTO employees (id, company_id, ssn, photo, first_name, last_name) VALUES "
        "(1, 1, ?, ?, 'FV1:not sealed', 'Doe')",
        {sealed, foreign});
    // The prefix alone does not make a sealed value: this text cannot be opened, so the read hands
    // it back as it stands.
    conn_.execute("INSERT INTO employees (first_name, last_name, id, company_id, ssn) VALUES "
                  "('Pat', 'Doe', 2, 1, 'fv1:garbage')");
    conn_.commit();
    // Renaming the column does not stop ssn from being opened, and text() finds the name in
    // another case. The prefix itself is case-sensitive, so the first name starting with FV1: is
    // ordinary text.
    auto row = conn_.query_one("SELECT ssn AS tax_id, photo, first_name FROM employees WHERE id=1");
    EXPECT_EQ(row->text("TAX_ID"), "123-45-6789");
    EXPECT_EQ((*row)["photo"], foreign);
    EXPECT_EQ(row->text("first_name"), "FV1:not sealed");
    EXPECT_EQ(conn_.query_one("SELECT ssn FROM employees WHERE id=2")->text("ssn"), "fv1:garbage");
    // query_stored skips the opening step, which makes it the way to check what is really in the
    // table.
    EXPECT_EQ(conn_.query_stored("SELECT ssn FROM employees WHERE id=1")[0][0], sealed);

    // While locked, writers store plain values and readers see sealed text.
    vault::forget(db_path_);
    EXPECT_EQ(fieldcrypt::seal(conn_, std::string("x")), db::Value(std::string("x")));
    EXPECT_EQ(fieldcrypt::open_(conn_, sealed), sealed);
    // Punctuation is dropped before the last four characters are taken: (555) 123-4567 becomes
    // 5551234567, then 4567. Letters count too, and a shorter result is returned whole.
    EXPECT_EQ(fieldcrypt::last4(std::string("(555) 123-4567")), "4567");
    EXPECT_EQ(fieldcrypt::last4(std::string("A-1")), "A1");
    EXPECT_EQ(fieldcrypt::last4(db::Value{}), "");
}

// The cache starts empty here so the counts are exact. Nine keys fit; the tenth clears the cache
// and is then stored alone, so the size goes from 9 to 1 rather than staying at 9.
TEST_F(Sealed, FieldKeyCacheIsBounded) {
    fieldcrypt::forget_keys();
    for (int i = 0; i < 9; ++i)
        fieldcrypt::fernet(std::string(32, char('a' + i)));
    EXPECT_EQ(fieldcrypt::cache_size(), 9u);
    fieldcrypt::fernet(std::string(32, 'z'));
    EXPECT_EQ(fieldcrypt::cache_size(), 1u);
    // Forgetting one database's key empties the whole field key cache, even though the entry left
    // in it came from an unrelated key.
    vault::forget(db_path_);
    EXPECT_EQ(fieldcrypt::cache_size(), 0u);
}

TEST_F(Sealed, SweepSealsPlainValuesAndDepositLinesOnce) {
    conn_.execute("INSERT INTO employees (first_name, last_name, id, company_id, ssn, ssn_last4) "
                  "VALUES ('Pat', 'Doe', 1, 1, '123-45-6789', '')");
    // An empty ssn has nothing to seal, yet the sweep must still clear its stale ssn_last4. That
    // repair is not part of the returned count.
    conn_.execute("INSERT INTO employees (first_name, last_name, id, company_id, ssn, ssn_last4) "
                  "VALUES ('Pat', 'Doe', 2, 1, '', 'stale')");
    conn_.execute("INSERT INTO employees (first_name, last_name, id, company_id, photo) VALUES "
                  "('Pat', 'Doe', 3, 1, ?)",
                  {db::Blob{"jpeg"}});
    conn_.execute("INSERT INTO bank_accounts (employee_id, routing, account) VALUES (1, "
                  "'072000326', '5550001234')");
    conn_.execute("INSERT INTO payroll_runs (period_start, period_end, id, company_id, pay_date, "
                  "status) VALUES ('2026-01-01', '2026-01-01', 1, 1, '2026-01-02', 'final')");
    conn_.execute(
        "INSERT INTO pay_lines (run_id, employee_id, detail) VALUES (1, 1, ?)",
        {std::string(
            R"({"deposits": [{"routing": "072000326", "account": "5550001234", "amount": 10.0}], "net": 10.0})")});
    // Here routing sits outside the deposits list, so the sweep must leave this detail text
    // exactly as written.
    conn_.execute("INSERT INTO pay_lines (run_id, employee_id, detail) VALUES (1, 1, ?)",
                  {std::string(R"({"routing": "x", "deposits": []})")});
    conn_.commit();

    // The count is per stored column value: routing and account in bank_accounts add two, but a
    // detail adds one however many numbers inside it are sealed. The empty ssn, the blob photo and
    // the detail without deposits add nothing.
    EXPECT_EQ(fieldcrypt::seal_all(conn_), 4); // ssn, routing, account, one detail
    EXPECT_FALSE(conn_.in_transaction());
    auto emp = conn_.query_stored("SELECT ssn, ssn_last4 FROM employees ORDER BY id");
    EXPECT_THAT(text(emp[0][0]), StartsWith("fv1:"));
    EXPECT_EQ(text(emp[0][1]), "6789");
    EXPECT_EQ(text(emp[1][1]), "");
    auto detail = conn_.query_stored("SELECT detail FROM pay_lines ORDER BY id");
    auto parsed = nlohmann::ordered_json::parse(text(detail[0][0]));
    // Once the account is sealed inside the JSON, its last four digits are kept beside it as plain
    // text; the amount is untouched.
    EXPECT_EQ(parsed["deposits"][0]["account_last4"], "1234");
    EXPECT_EQ(parsed["deposits"][0]["amount"], 10.0);
    EXPECT_THAT(parsed["deposits"][0]["routing"].get<std::string>(), StartsWith("fv1:"));
    EXPECT_EQ(text(detail[1][0]), R"({"routing": "x", "deposits": []})");
    EXPECT_EQ(fieldcrypt::seal_all(conn_), 0);

    // Re-sealing moves everything to a new key and leaves a third key's values alone.
    std::string third = crypto::random_bytes(32);
    conn_.execute("UPDATE employees SET ssn=? WHERE id=2",
                  {fieldcrypt::seal_value(std::string("111-22-3333"), third)});
    std::string fresh = crypto::random_bytes(32);
    // With equal old and new keys there is nothing to move, so the result is 0.
    EXPECT_EQ(fieldcrypt::reseal(conn_, dk_, dk_), 0);
    // The same four values move. Employee 2's ssn does not open with dk_, so it is neither counted
    // nor changed.
    EXPECT_EQ(fieldcrypt::reseal(conn_, dk_, fresh), 4);
    conn_.commit();
    // The vault still holds dk_, so an ordinary read could not open these values; the stored text
    // is opened with an explicit key instead.
    auto ssn1 = conn_.query_stored("SELECT ssn FROM employees WHERE id=1")[0][0];
    EXPECT_EQ(fieldcrypt::open_value(ssn1, fresh), db::Value(std::string("123-45-6789")));
    auto ssn2 = conn_.query_stored("SELECT ssn FROM employees WHERE id=2")[0][0];
    EXPECT_EQ(fieldcrypt::open_value(ssn2, third), db::Value(std::string("111-22-3333")));
    parsed = nlohmann::ordered_json::parse(
        text(conn_.query_stored("SELECT detail FROM pay_lines WHERE id=1")[0][0]));
    EXPECT_EQ(fieldcrypt::open_value(parsed["deposits"][0]["account"].get<std::string>(), fresh),
              db::Value(std::string("5550001234")));
}

TEST_F(Sealed, RevealIsRecordedOrRefused) {
    EXPECT_EQ(fieldcrypt::reveal(conn_, 1, 7, "account", "5550001234", "bank_account", 3),
              "5550001234");
    auto row = conn_.query_one("SELECT * FROM change_log");
    EXPECT_EQ(row->text("kind"), "viewed");
    EXPECT_EQ(row->text("note"), "Full bank account number shown");
    // The log entry notes that the number was shown without copying the number into old_value.
    EXPECT_EQ(row->text("old_value"), "");
    // No transaction is left open, so a later rollback by the caller cannot erase the record of
    // the viewing.
    EXPECT_FALSE(conn_.in_transaction());
    // Without a history table the reveal fails instead of showing an unrecorded number.
    auto plain = db::connect(":memory:");
    // The schema script was never run on this in-memory database, so writing the log entry throws
    // before any number is returned.
    EXPECT_THROW(fieldcrypt::reveal(plain, 1, 7, "ssn", "123-45-6789", "employee", 7),
                 db::DatabaseError);
}

TEST_F(Sealed, StoredPasswordTokens) {
    std::string token = secretbox::encrypt(conn_, "smtp-pass");
    EXPECT_THAT(token, StartsWith("dk1:"));
    EXPECT_EQ(secretbox::decrypt(conn_, token), "smtp-pass");
    EXPECT_EQ(secretbox::encrypt(conn_, ""), "");
    EXPECT_EQ(secretbox::decrypt(conn_, ""), "");
    // Returns the ValueError message, or "(none)" if decryption succeeds; other exceptions escape
    // and fail the test. Without dk the key comes from the connection. The string_view points into
    // the by-value parameter, which outlives the call.
    auto error = [&](const std::string& t, std::optional<std::string> dk = std::nullopt) {
        try {
            secretbox::decrypt(conn_, t, dk ? std::optional<std::string_view>(*dk) : std::nullopt);
        } catch (const secretbox::ValueError& e) {
            return std::string(e.what());
        }
        return std::string("(none)");
    };
    EXPECT_EQ(error(token, crypto::random_bytes(32)),
              "A saved password cannot be decrypted (it belongs to other data); enter it again.");
    // Token prefixes are case-sensitive, so DK1: is reported as an unknown format, not as a wrong
    // key.
    EXPECT_EQ(error("DK1:abc"), "Stored password is in an unknown format; enter it again.");
    EXPECT_EQ(error("fernet1:abc"), "The key file (payroll.key) is missing, so saved passwords "
                                    "cannot be read. Enter the passwords again.");

    conn_.execute("UPDATE companies SET email_password_enc=?, acct_password_enc=?", {token, token});
    conn_.execute("INSERT INTO app_settings (key, value) VALUES ('backup_passphrase_enc', ?)",
                  {token});
    // This name ends in enc without the underscore, so it must not be taken for a token setting.
    // In SQL LIKE an unescaped underscore matches any character, and '%_enc' would match xenc. The
    // total is therefore 3: two company columns and one setting.
    conn_.execute("INSERT INTO app_settings (key, value) VALUES ('xenc', ?)", {token});
    conn_.commit();
    EXPECT_EQ(secretbox::sealed_tokens(conn_).size(), 3u);
    // The pair holds the readable count, then the unreadable one. Passing nullopt uses the
    // connection's own key.
    EXPECT_EQ(secretbox::readable(conn_, std::nullopt), (std::pair<int, int>{3, 0}));
    std::string other = crypto::random_bytes(32);
    EXPECT_EQ(secretbox::readable(conn_, other), (std::pair<int, int>{0, 3}));

    // Legacy tokens open with an existing payroll.key and are converted; none is ever made.
    std::string legacy = crypto::urlsafe_b64encode(crypto::random_bytes(32));
    std::string old_token = "fernet1:" + crypto::Fernet::from_text(legacy)->encrypt("old-pass");
    conn_.execute("UPDATE companies SET email_password_enc=?", {old_token});
    conn_.execute("INSERT INTO employees (first_name, last_name, company_id, stub_pin_enc) VALUES "
                  "('Pat', 'Doe', 1, ?)",
                  {old_token});
    conn_.commit();
    EXPECT_EQ(error(old_token), "The key file (payroll.key) is missing, so saved passwords cannot "
                                "be read. Enter the passwords again.");
    // A failed legacy read must not create the key file as a side effect.
    EXPECT_FALSE(exists(path("payroll.key")));
    // The trailing newline checks that the key text is trimmed when the file is read.
    write_file(path("payroll.key"), legacy + "\n");
    EXPECT_EQ(secretbox::decrypt(conn_, old_token), "old-pass");
    // Two legacy tokens are converted, the company's email password and the employee's
    // stub_pin_enc. The second run finds none left and returns zeros.
    EXPECT_EQ(secretbox::rewrap_legacy(conn_, legacy, dk_), (std::pair<int, int>{2, 0}));
    EXPECT_EQ(secretbox::decrypt(conn_, conn_.query_one("SELECT email_password_enc FROM companies")
                                            ->text("email_password_enc")),
              "old-pass");
    EXPECT_EQ(secretbox::rewrap_legacy(conn_, legacy, dk_), (std::pair<int, int>{0, 0}));

    // Re-sealing under a new key, left uncommitted, rolls back whole.
    secretbox::reseal(conn_, dk_, other, false);
    // The same connection sees its own uncommitted changes, so all tokens open with the new key
    // here. After the rollback, four open with dk_ again: two company columns, one setting and one
    // employee column.
    EXPECT_EQ(secretbox::readable(conn_, other).second, 0);
    conn_.rollback();
    EXPECT_EQ(secretbox::readable(conn_, dk_), (std::pair<int, int>{4, 0}));

    // Locked with no legacy key file: nothing is sealed and no key file appears.
    std::filesystem::remove(path("payroll.key"));
    vault::forget(db_path_);
    // Unlike fieldcrypt::seal, which passes plain text through while locked, encrypt refuses, so a
    // password is never handed back for storage unsealed.
    EXPECT_THROW(secretbox::encrypt(conn_, "x"), secretbox::ValueError);
    EXPECT_FALSE(exists(path("payroll.key")));
    EXPECT_EQ(error(token),
              "Tallyworth is locked, so saved passwords cannot be read. Sign in first.");
}
