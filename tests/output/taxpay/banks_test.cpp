// The tax bank accounts: every check answered at once beside its field, the numbers sealed at
// rest and opened when read, the order of the list, and one company's accounts kept from another.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "output/taxpay/banks.hpp"
#include "store/fieldcrypt.hpp"
#include "store/row_numbers.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"

namespace tw::taxpay {
namespace {

using Values = std::map<std::string, std::string>;

class TaxBanks : public testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        vault::set_key(db_path_, testing::TEST_DB_KEY); // the program's key, which seals
        conn_.execute("INSERT INTO companies (name) VALUES ('Maple Ridge Bakery LLC')");
        maple_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name) VALUES ('Cedar Cafe')");
        cedar_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    static Values good(Values changed = {}) {
        Values v = {{"nickname", "Tax account at Lake Michigan CU"},
                    {"bank_name", "Lake Michigan Credit Union"},
                    {"routing", "072000326"},
                    {"account", "4410-22-6789"},
                    {"acct_type", "checking"},
                    {"ach_immediate_destination", " 072000326"},
                    {"ach_company_id", "1123456789"},
                    {"ach_balanced", ""}};
        for (const auto& [k, val] : changed)
            v[k] = val;
        return v;
    }
    std::vector<std::string> fields_refused(const Values& v) {
        std::vector<std::string> out;
        const BankSaved s = save_bank(conn_, maple_, v);
        EXPECT_FALSE(s.id.has_value());
        for (const auto& p : s.problems)
            out.push_back(p.field);
        return out;
    }
    std::int64_t rows() {
        return conn_.query_one("SELECT COUNT(*) AS n FROM tax_bank_accounts")->integer("n");
    }
    std::int64_t maple_ = 0, cedar_ = 0;
};

TEST_F(TaxBanks, EachValueIsCheckedAndRefusedBesideItsField) {
    struct Case {
        const char* what;
        Values changed;
        std::vector<std::string> refused;
    };
    const std::vector<Case> cases = {
        {"nine zeros", {{"routing", "000000000"}}, {"routing"}},
        {"8 digits", {{"routing", "07200032"}}, {"routing"}},
        {"a wrong check digit", {{"routing", "072000327"}}, {"routing"}},
        {"a blank routing number", {{"routing", ""}}, {"routing"}},
        {"18 digits", {{"account", "123456789012345678"}}, {"account"}},
        {"only hyphens", {{"account", "---"}}, {"account"}},
        {"a slash", {{"account", "12/34"}}, {"account"}},
        {"a blank account", {{"account", " "}}, {"account"}},
        {"Checking with a capital C", {{"acct_type", "Checking"}}, {"acct_type"}},
        {"a nickname of spaces", {{"nickname", "   "}}, {"nickname"}},
        {"an 11-character destination",
         {{"ach_immediate_destination", "07200032600"}},
         {"ach_immediate_destination"}},
        {"an 11-character origin",
         {{"ach_immediate_origin", "11234567890"}},
         {"ach_immediate_origin"}},
        {"an 11-character company ID", {{"ach_company_id", "11234567890"}}, {"ach_company_id"}},
        {"everything at once, routing first and nickname after the account type",
         {{"routing", ""}, {"account", ""}, {"acct_type", ""}, {"nickname", ""}},
         {"routing", "account", "acct_type", "nickname"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fields_refused(good(c.changed)), c.refused);
    }
    EXPECT_EQ(rows(), 0) << "nothing is written while anything is refused";

    const BankSaved all = save_bank(conn_, maple_, {});
    EXPECT_EQ(all.problems,
              (std::vector<BankProblem>{
                  {"routing", "The bank routing number must be 9 digits and pass the routing "
                              "number check."},
                  {"account", "The account number must be 1 to 17 letters, digits or dashes."},
                  {"acct_type", "Account type must be checking or savings."},
                  {"nickname", "Give the account a nickname, e.g. Tax account at Lake Michigan "
                               "CU."}}));
    // Ten characters fit; 17 digits with hyphens between groups are accepted.
    EXPECT_TRUE(save_bank(conn_, maple_,
                          good({{"account", "1234-5678-9012-34567"},
                                {"ach_immediate_origin", "1123456789"}}))
                    .problems.empty());
}

TEST_F(TaxBanks, NumbersAreSealedAtRestAndOpenedWhenRead) {
    const BankSaved s = save_bank(conn_, maple_, good());
    ASSERT_TRUE(s.problems.empty());
    ASSERT_TRUE(s.id);
    // The stored columns as hex text, which the connection doesn't open: a sealed token, not
    // the number.
    const auto raw = conn_.query_one(
        "SELECT hex(routing) AS r, hex(account) AS a FROM tax_bank_accounts WHERE id=?", {*s.id});
    ASSERT_TRUE(raw);
    const auto unhex = [](const std::string& h) {
        std::string out;
        for (std::size_t i = 0; i + 1 < h.size(); i += 2)
            out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        return out;
    };
    for (const char* col : {"r", "a"}) {
        const std::string stored = unhex(db::column_text(*raw, col));
        EXPECT_TRUE(fieldcrypt::is_sealed(stored)) << col;
        EXPECT_TRUE(stored.find("072000326") == std::string::npos &&
                    stored.find("4410-22-6789") == std::string::npos)
            << col << " holds the number in the clear";
    }
    const auto got = get_bank(conn_, maple_, *s.id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->routing, "072000326");
    EXPECT_EQ(got->account, "4410-22-6789");
    EXPECT_EQ(got->ach_immediate_destination, " 072000326") << "saved as typed";
    EXPECT_TRUE(got->active);
    EXPECT_FALSE(got->ach_balanced);
    EXPECT_EQ(got->bank_phone, "") << "a field the values don't hold is empty";

    const BankView v = bank_view(*got);
    EXPECT_EQ(v.account_masked, "\u2022\u2022\u2022\u20226789");
    EXPECT_EQ(v.routing, "072000326");
}

TEST_F(TaxBanks, WithoutTheDataKeyNothingIsStoredInTheClear) {
    vault::forget(db_path_);
    EXPECT_THROW(save_bank(conn_, maple_, good()), std::runtime_error);
    EXPECT_EQ(rows(), 0);
}

TEST_F(TaxBanks, BalancedIsOnlyTheWordsThatMeanYes) {
    for (const auto& [typed, want] : std::vector<std::pair<std::string, bool>>{{"On", true},
                                                                               {"TRUE", true},
                                                                               {"1", true},
                                                                               {"yes", true},
                                                                               {"no", false},
                                                                               {"0", false},
                                                                               {"", false},
                                                                               {" yes", false},
                                                                               {"y", false}}) {
        const BankSaved s = save_bank(conn_, maple_, good({{"ach_balanced", typed}}));
        ASSERT_TRUE(s.id) << typed;
        EXPECT_EQ(get_bank(conn_, maple_, *s.id)->ach_balanced, want) << "'" << typed << "'";
    }
    Values missing = good();
    missing.erase("ach_balanced");
    const BankSaved s = save_bank(conn_, maple_, missing);
    EXPECT_FALSE(get_bank(conn_, maple_, *s.id)->ach_balanced);
}

TEST_F(TaxBanks, OneCompanysAccountsAreKeptFromAnother) {
    const BankSaved mine = save_bank(conn_, maple_, good());
    ASSERT_TRUE(mine.id);
    EXPECT_FALSE(get_bank(conn_, cedar_, *mine.id)) << "another company's id reads as none";

    // Saving with another company's account id changes nobody's row.
    const BankSaved theirs = save_bank(conn_, cedar_, good({{"nickname", "Hijacked"}}), *mine.id);
    EXPECT_EQ(theirs.id, mine.id);
    EXPECT_TRUE(theirs.problems.empty());
    EXPECT_EQ(get_bank(conn_, maple_, *mine.id)->nickname, "Tax account at Lake Michigan CU");
    EXPECT_TRUE(banks(conn_, cedar_).empty());

    // The same values saved twice without an id are two accounts; an id of 0 adds one too.
    save_bank(conn_, maple_, good());
    save_bank(conn_, maple_, good(), 0);
    EXPECT_EQ(banks(conn_, maple_).size(), 3u);

    // An edit keeps the account's id and changes its fields.
    const BankSaved edited = save_bank(
        conn_, maple_, good({{"nickname", "Payroll taxes"}, {"acct_type", "savings"}}), *mine.id);
    EXPECT_EQ(edited.id, mine.id);
    const auto after = get_bank(conn_, maple_, *mine.id);
    EXPECT_EQ(after->nickname, "Payroll taxes");
    EXPECT_EQ(after->acct_type, "savings");
}

TEST_F(TaxBanks, ActiveAccountsComeFirstThenByNicknameInByteOrder) {
    std::map<std::string, std::int64_t> id;
    for (const char* name : {"beta", "Alpha", "alpha", "Zulu", "Off"})
        id[name] = *save_bank(conn_, maple_, good({{"nickname", name}})).id;
    conn_.execute("UPDATE tax_bank_accounts SET active=0 WHERE id=?", {id["Off"]});
    conn_.commit();
    std::vector<std::string> all, active;
    for (const auto& b : banks(conn_, maple_))
        all.push_back(b.nickname);
    for (const auto& b : banks(conn_, maple_, true))
        active.push_back(b.nickname);
    EXPECT_EQ(all, (std::vector<std::string>{"Alpha", "Zulu", "alpha", "beta", "Off"}));
    EXPECT_EQ(active, (std::vector<std::string>{"Alpha", "Zulu", "alpha", "beta"}));
}

} // namespace
} // namespace tw::taxpay
