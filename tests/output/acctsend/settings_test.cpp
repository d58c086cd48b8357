// The accountant's sending settings: what the Email settings form changes and refuses, what is
// still missing before a send, and the sealed password opened or refused with the vault's reason.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "output/acctsend/settings.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/secretbox.hpp"
#include "store/vault.hpp"
#include "support/rows.hpp"
#include "support/test_db.hpp"

namespace tw::acctsend {
namespace {

using namespace std::chrono_literals;

// The expected sentences are written out here instead of being taken from the code under test, so
// a change of wording there fails these tests until both sides agree.
const std::string BAD_ADDRESS = "Your accountant's email address is not a valid email address.";
// The twelve are counted in characters, not bytes: eleven letters of two bytes each make 22 bytes
// and still get this sentence.
const std::string TOO_SHORT =
    "The accountant password must be at least 12 characters (it locks names, pay and SSNs).";
const std::string DIFFERENT = "The two accountant passwords don't match.";
// This limit is counted in bytes: 127 times "p" passes and 128 times doesn't, and 64 accented
// letters of two bytes each come to 128 and are refused as well.
const std::string TOO_LONG = "The accountant password can be at most 127 plain letters, digits "
                             "and signs (fewer with accented letters): a PDF reader reads no more.";
const std::string CONTROL =
    "The accountant password can't hold a tab, a line break or another control character.";

// Late in the evening of December 18, 2026, by the local clock.
const local_time::WallTime DEC_18 =
    local_time::WallTime{std::chrono::sys_days{std::chrono::year{2026} / 12 / 18}} + 23h + 59min;

// Gives each test an encrypted database with its key in the vault and one company that has no
// accountant settings yet. Tests change that company through company() and hand the row it returns
// to the code under test.
class AccountantSettings : public testing::EncryptedDb {
protected:
    void SetUp() override {
        // The base goes first: the lines below already use its connection and database path.
        EncryptedDb::SetUp();
        // Sealing and opening a password need the key held for this database path. Without it,
        // password() gives the "Tallyworth is locked" reason that the last test brings about on
        // purpose.
        vault::set_key(db_path_, testing::TEST_DB_KEY);
        conn_.execute("INSERT INTO companies (name) VALUES ('Lakeshore Bakery')");
        // Read straight after the insert, because another insert on this connection would change
        // the answer.
        co = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Applies the given assignments, if any, and reads the company again, so the row shows what is
    // stored now. The assignments are pasted into the SQL as they stand: text values need their
    // own single quotes and must not hold one.
    db::Row company(const std::string& set = "") {
        if (!set.empty()) {
            conn_.execute("UPDATE companies SET " + set + " WHERE id=?", {co});
            // Committed at once, so that no transaction of the helper's own stays open on the
            // connection.
            conn_.commit();
        }
        // The result is dereferenced without a check, which relies on the company inserted in
        // SetUp still being there.
        return *db::get_company(conn_, co);
    }
    std::int64_t co = 0;
};

// What a value is expected to be; a sealed password is checked by opening it.
struct Want {
    Want(std::string c, std::string t) : column(std::move(c)), text(std::move(t)) {}
    Want(std::string c, std::int64_t n) : column(std::move(c)), number(n) {}
    std::string column;
    std::string text; // the plain password for acct_password_enc
    // When set, it decides that the value is compared as a number and the text is ignored; the zip
    // ticks are expected this way, as 0 or 1.
    std::optional<std::int64_t> number;
};

// One form as posted and everything that should come back from it. The first field only labels a
// failure, since all cases run in one test.
struct FormCase {
    std::string what;
    bool saved_password; // the company has one before the form
    // Holds only the fields that were posted. A browser sends nothing for an unticked box, so
    // acct_zip_shown is what tells "both unticked" from "this form had no zip boxes".
    FormItems form;
    // Exactly the columns the form changes, in the order they come back. A column that is left
    // alone must be missing here, not listed with its old value.
    std::vector<Want> values;
    // Compared as a whole, so the order counts as well: the address error comes before the
    // password error.
    std::vector<Refusal> errors;
    // None when the password stays as it was, including when a new one is refused or the clear box
    // is ticked with nothing saved.
    std::optional<std::string> note;
};

TEST_F(AccountantSettings, TheFormIsReadAsTheRulesSay) {
    // Exactly the minimum: six letters, a blank and five letters. "eleven char" in the cases below
    // is one letter less.
    const std::string twelve = "twelve chars";
    // A refused address still comes back among the values beside its error, while a refused
    // password brings no value at all. Only one password error is given at a time, and both length
    // errors come before the comparison of the two boxes: "eleven char" against "something else"
    // is only too short.
    const std::vector<FormCase> cases = {
        {"an address with blanks around it is stored trimmed",
         false,
         {{"acct_email", "  cpa@example.com \t"}},
         {{"acct_email", "cpa@example.com"}},
         {},
         std::nullopt},
        {"Unicode blanks around it are trimmed too",
         false,
         {{"acct_email", "\u00a0cpa@example.com\u3000\u2003"}},
         {{"acct_email", "cpa@example.com"}},
         {},
         std::nullopt},
        {"no dot after the at sign",
         false,
         {{"acct_email", "cpa@example"}},
         {{"acct_email", "cpa@example"}},
         {{"acct_email", BAD_ADDRESS}},
         std::nullopt},
        {"a blank inside",
         false,
         {{"acct_email", "cpa @example.com"}},
         {{"acct_email", "cpa @example.com"}},
         {{"acct_email", BAD_ADDRESS}},
         std::nullopt},
        {"a no-break space inside",
         false,
         {{"acct_email", "cpa\u00a0x@example.com"}},
         {{"acct_email", "cpa\u00a0x@example.com"}},
         {{"acct_email", BAD_ADDRESS}},
         std::nullopt},
        {"a control character inside",
         false,
         {{"acct_email", "cpa\x07@example.com"}},
         {{"acct_email", "cpa\x07@example.com"}},
         {{"acct_email", BAD_ADDRESS}},
         std::nullopt},
        {"an empty address clears it without an error",
         false,
         {{"acct_email", ""}},
         {{"acct_email", ""}},
         {},
         std::nullopt},
        {"only blanks clear it too",
         false,
         {{"acct_email", " \u00a0 "}},
         {{"acct_email", ""}},
         {},
         std::nullopt},
        {"no address field leaves the address alone",
         false,
         {{"other", "x"}},
         {},
         {},
         std::nullopt},
        {"the zip marker with no ticks turns both off",
         false,
         {{"acct_zip_shown", "1"}},
         {{"acct_zip", std::int64_t(0)}, {"acct_zip_remind", std::int64_t(0)}},
         {},
         std::nullopt},
        {"the zip marker with both ticks turns both on",
         false,
         {{"acct_zip_shown", "1"}, {"acct_zip", "1"}, {"acct_zip_remind", "on"}},
         {{"acct_zip", std::int64_t(1)}, {"acct_zip_remind", std::int64_t(1)}},
         {},
         std::nullopt},
        {"a tick posted empty is not ticked",
         false,
         {{"acct_zip_shown", "1"}, {"acct_zip", ""}, {"acct_zip_remind", "1"}},
         {{"acct_zip", std::int64_t(0)}, {"acct_zip_remind", std::int64_t(1)}},
         {},
         std::nullopt},
        {"without the marker the zip ticks are not read",
         false,
         {{"acct_zip", "1"}, {"acct_zip_remind", "1"}},
         {},
         {},
         std::nullopt},
        {"eleven characters are too short even when the boxes differ",
         false,
         {{"acct_pw", "eleven char"}, {"acct_pw2", "something else"}},
         {},
         {{"acct_pw", TOO_SHORT}},
         std::nullopt},
        {"only the second box filled counts the first as empty",
         false,
         {{"acct_pw", ""}, {"acct_pw2", twelve}},
         {},
         {{"acct_pw", TOO_SHORT}},
         std::nullopt},
        {"twelve characters typed differently",
         false,
         {{"acct_pw", twelve}, {"acct_pw2", "twelve chars!"}},
         {},
         {{"acct_pw2", DIFFERENT}},
         std::nullopt},
        {"characters, not bytes: eleven letters of two bytes each are too short",
         false,
         {{"acct_pw", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
          {"acct_pw2", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}},
         {},
         {{"acct_pw", TOO_SHORT}},
         std::nullopt},
        {"127 bytes are the most a PDF takes",
         false,
         {{"acct_pw", std::string(127, 'p')}, {"acct_pw2", std::string(127, 'p')}},
         {{"acct_password_enc", std::string(127, 'p')}, {"acct_password_set", "2026-12-18"}},
         {},
         "Accountant password set"},
        {"128 bytes would lock a PDF nobody opens",
         false,
         {{"acct_pw", std::string(128, 'p')}, {"acct_pw2", std::string(128, 'p')}},
         {},
         {{"acct_pw", TOO_LONG}},
         std::nullopt},
        {"64 accented letters are 128 bytes",
         false,
         {{"acct_pw",
           [] {
               std::string s;
               // 64 letters of two bytes make 128 bytes, one over the limit, though 64 characters
               // are well past the minimum of twelve. The second box holds just "x", so the case
               // also shows that the length is reported and not the difference.
               for (int i = 0; i < 64; ++i)
                   s += "\u00e9";
               return s;
           }()},
          {"acct_pw2", "x"}},
         {},
         {{"acct_pw", TOO_LONG}},
         std::nullopt},
        {"a tab inside",
         false,
         {{"acct_pw", "twelve\tchars"}, {"acct_pw2", "twelve\tchars"}},
         {},
         {{"acct_pw", CONTROL}},
         std::nullopt},
        {"twelve characters typed the same twice are set",
         false,
         {{"acct_pw", twelve}, {"acct_pw2", twelve}},
         {{"acct_password_enc", twelve}, {"acct_password_set", "2026-12-18"}},
         {},
         "Accountant password set"},
        {"over a saved one it is changed",
         true,
         {{"acct_pw", "Z\u00f6e's new one"}, {"acct_pw2", "Z\u00f6e's new one"}},
         {{"acct_password_enc", "Z\u00f6e's new one"}, {"acct_password_set", "2026-12-18"}},
         {},
         "Accountant password changed"},
        {"blanks at the ends are part of the password",
         false,
         {{"acct_pw", " twelve chars "}, {"acct_pw2", " twelve chars "}},
         {{"acct_password_enc", " twelve chars "}, {"acct_password_set", "2026-12-18"}},
         {},
         "Accountant password set"},
        {"the clear box wins over a new password",
         true,
         {{"acct_pw_clear", "1"}, {"acct_pw", "ignored password"}, {"acct_pw2", "different"}},
         {{"acct_password_enc", ""}, {"acct_password_set", ""}},
         {},
         "Accountant password removed"},
        {"the clear box with nothing saved changes nothing",
         false,
         {{"acct_pw_clear", "1"}, {"acct_pw", "short"}},
         {},
         {},
         std::nullopt},
        {"a clear box posted empty is not ticked",
         true,
         {{"acct_pw_clear", ""}},
         {},
         {},
         std::nullopt},
        {"both boxes empty keep the saved password",
         true,
         {{"acct_pw", ""}, {"acct_pw2", ""}},
         {},
         {},
         std::nullopt},
        {"every error is listed, in the order found",
         false,
         {{"acct_email", "nobody"}, {"acct_zip_shown", "1"}, {"acct_pw", "short"}},
         {{"acct_email", "nobody"},
          {"acct_zip", std::int64_t(0)},
          {"acct_zip_remind", std::int64_t(0)}},
         {{"acct_email", BAD_ADDRESS}, {"acct_pw", TOO_SHORT}},
         std::nullopt},
    };
    // The cases share one company. Each puts both password columns into a known state first, so
    // none depends on the case before it.
    for (const auto& c : cases) {
        // 'dk1:old' can't be opened; it only has to be non-empty for a password to count as saved.
        // That is what turns the note from "set" into "changed".
        const db::Row row =
            company(c.saved_password ? "acct_password_enc='dk1:old', acct_password_set='2025-01-02'"
                                     : "acct_password_enc='', acct_password_set=''");
        // The fixed time makes the expected stamp 2026-12-18. One minute before midnight, a shift
        // to another time zone could show up as a different day.
        const auto got = settings_from_form(conn_, row, c.form, DEC_18);
        EXPECT_EQ(got.errors, c.errors) << c.what;
        EXPECT_EQ(got.note, c.note) << c.what;
        // Must stop the test, not just record a failure: the loop below indexes the returned
        // values by the expected count and would read past the end of a shorter list.
        ASSERT_EQ(got.values.size(), c.values.size()) << c.what;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            const auto& [column, value] = got.values[i];
            const Want& want = c.values[i];
            EXPECT_EQ(column, want.column) << c.what;
            if (want.number)
                EXPECT_EQ(value, db::Value(*want.number)) << c.what << ": " << column;
            else if (column == "acct_password_enc" && !want.text.empty()) {
                // A removed password is expected as empty text and goes to the last branch
                // instead, since there is nothing to open.
                const std::string sealed = db::value_text(value);
                EXPECT_TRUE(sealed.starts_with("dk1:")) << c.what;
                // The prefix alone would also fit a value that carries the password in the clear
                // behind it, so the plain text is looked for too.
                EXPECT_EQ(sealed.find(want.text), std::string::npos) << c.what;
                EXPECT_EQ(secretbox::decrypt(conn_, sealed), want.text) << c.what;
            } else
                EXPECT_EQ(value, db::Value(want.text)) << c.what << ": " << column;
        }
    }
}

TEST_F(AccountantSettings, ANewPasswordIsDatedTodayWhenNoTimeIsGiven) {
    // The day is read before and after the call, and either may match: if midnight falls in
    // between, the stamp can rightly be the old day or the new one.
    const std::string before = dates::iso(dates::local_today());
    const auto got = settings_from_form(
        conn_, company(), {{"acct_pw", "twelve chars"}, {"acct_pw2", "twelve chars"}});
    const std::string after = dates::iso(dates::local_today());
    // Stops here on any other count, because the second value is indexed next; the sealed password
    // comes first and its date second.
    ASSERT_EQ(got.values.size(), 2u);
    const std::string stamped = db::value_text(got.values[1].second);
    EXPECT_TRUE(stamped == before || stamped == after) << stamped;
}

// The changes come back only as values. The company read again afterwards must still have its
// empty columns.
TEST_F(AccountantSettings, TheFormWritesNothingItself) {
    const auto got = settings_from_form(conn_, company(),
                                        {{"acct_email", "cpa@example.com"},
                                         {"acct_pw", "twelve chars"},
                                         {"acct_pw2", "twelve chars"}},
                                        DEC_18);
    EXPECT_TRUE(got.errors.empty());
    const db::Row row = company();
    EXPECT_EQ(row.text("acct_email"), "");
    EXPECT_EQ(row.text("acct_password_enc"), "");
    // SetUp committed its work, so a transaction open here could only have been started by reading
    // the form.
    EXPECT_FALSE(conn_.in_transaction());
}

// The two answers are expected separately because they differ: ready covers just the address and
// the password, while the problems also name the mail server. A company without an SMTP server is
// therefore ready and still has one problem.
struct ReadyCase {
    std::string what;
    std::optional<std::map<std::string, std::string>> company; // none: no company at all
    bool ready;
    std::vector<std::string> problems;
};

// Needs no database: the rows are built in memory, and neither function is given a connection. So
// "dk1:sealed" is never opened, and a password counts as present by its text alone.
TEST(AccountantReadiness, WhatIsMissingIsListedInItsOrder) {
    const std::map<std::string, std::string> all = {{"acct_email", "cpa@example.com"},
                                                    {"acct_password_enc", "dk1:sealed"},
                                                    {"email_smtp_host", "smtp.example.com"},
                                                    {"email_from_address", "pay@example.com"}};
    // Copies the complete record and overwrites the named columns. It can blank a column but not
    // take it away, so the case without any of the columns builds its own map.
    auto with = [&](std::map<std::string, std::string> changed) {
        auto out = all;
        for (const auto& [k, v] : changed)
            out[k] = v;
        return out;
    };
    // Missing server settings share one entry, with the missing ones named in the brackets: both
    // here, or just "SMTP server" when the From address is there.
    const std::string both = "the outgoing mail server (SMTP server, From address)";
    const std::vector<ReadyCase> cases = {
        {"no company",
         std::nullopt,
         false,
         {"your accountant's email address", "the accountant password", both}},
        {"a new company",
         with({{"acct_email", ""},
               {"acct_password_enc", ""},
               {"email_smtp_host", ""},
               {"email_from_address", ""}}),
         false,
         {"your accountant's email address", "the accountant password", both}},
        {"a record without any of the columns",
         std::map<std::string, std::string>{{"name", "Lakeshore Bakery"}},
         false,
         {"your accountant's email address", "the accountant password", both}},
        {"everything set", all, true, {}},
        {"address and password but no mail server",
         with({{"email_smtp_host", " "}}),
         true,
         {"the outgoing mail server (SMTP server)"}},
        {"no From address",
         with({{"email_from_address", ""}}),
         true,
         {"the outgoing mail server (From address)"}},
        {"an address that is not one",
         with({{"acct_email", "cpa@example"}}),
         false,
         {"your accountant's email address"}},
        {"an address with blanks around it still counts",
         with({{"acct_email", " cpa@example.com "}}),
         true,
         {}},
        {"no password", with({{"acct_password_enc", ""}}), false, {"the accountant password"}},
        {"an address holding a control character",
         with({{"acct_email", "cpa\x01@example.com"}}),
         false,
         {"your accountant's email address"}},
    };
    for (const auto& c : cases) {
        // No company is passed as a null pointer, which must give the same answers as a company
        // with nothing filled in.
        if (!c.company) {
            EXPECT_EQ(ready(nullptr), c.ready) << c.what;
            EXPECT_EQ(problems(nullptr), c.problems) << c.what;
            continue;
        }
        // Kept in a variable because both calls take its address.
        const db::Row row = testing::text_row(*c.company);
        EXPECT_EQ(ready(&row), c.ready) << c.what;
        EXPECT_EQ(problems(&row), c.problems) << c.what;
    }
}

// Gives the sentence of a refused opening, or "(opened)" when there was none. Only SendError is
// caught, so an error of any other type escapes and fails the test.
std::string refusal(db::Connection& conn, const db::Row& row) {
    try {
        password(conn, row);
    } catch (const SendError& e) {
        return e.what();
    }
    return "(opened)";
}

TEST_F(AccountantSettings, ThePasswordOpensOrSaysWhyNot) {
    // No saved password is not an error: the result is empty and nothing is thrown, so a caller
    // has to tell that case apart itself.
    EXPECT_EQ(password(conn_, company()), "") << "none saved";
    // The blanks at both ends must survive sealing and opening, as the form counts them as part of
    // the password.
    const std::string sealed = secretbox::encrypt(conn_, " twelve chars ");
    EXPECT_EQ(password(conn_, company("acct_password_enc='" + sealed + "'")), " twelve chars ");

    // A key of 32 equal bytes, different from the one in the vault. The value sealed with it has
    // the right form, so it is refused for its key and not for its format.
    const std::string other_key(32, '\x21');
    const std::string foreign = secretbox::encrypt(conn_, "twelve chars", other_key);
    EXPECT_EQ(refusal(conn_, company("acct_password_enc='" + foreign + "'")),
              "The saved accountant password can't be read (A saved password cannot be decrypted "
              "(it belongs to other data); enter it again.) Type it again in Setup > E-mail "
              "settings.");
    // Text without the form of a sealed value gets a reason of its own, and is not handed back as
    // if it were the password.
    EXPECT_EQ(refusal(conn_, company("acct_password_enc='plain text'")),
              "The saved accountant password can't be read (Stored password is in an unknown "
              "format; enter it again.) Type it again in Setup > E-mail settings.");

    // The same sealed value opened above, and its row is read before the key goes, so the missing
    // key is the only thing that can cause the refusal.
    const db::Row saved = company("acct_password_enc='" + sealed + "'");
    // Comes last because the checks above need the key to seal and open their values.
    vault::forget(db_path_);
    EXPECT_EQ(
        refusal(conn_, saved),
        "The saved accountant password can't be read (Tallyworth is locked, so saved "
        "passwords cannot be read. Sign in first.) Type it again in Setup > E-mail settings.");
}

} // namespace
} // namespace tw::acctsend
