// The tax payment setup checklist: which items appear for each choice of payment methods, what
// the company's data ticks, and the user's dated ticks kept across saves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/taxpay/checklist.hpp"
#include "store/row_numbers.hpp"
#include "support/test_db.hpp"

namespace tw::taxpay {
namespace {

class TaxChecklist : public testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, ein) VALUES ('Maple Ridge Bakery LLC', "
                      "'12-3456789')");
        id_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    void set(const std::string& assignments, const db::Params& params = {}) {
        db::Params p = params;
        p.emplace_back(id_);
        conn_.execute("UPDATE companies SET " + assignments + " WHERE id=?", p);
        conn_.commit();
    }
    void methods(const char* irs, const char* mi, const char* uia) {
        set("taxpay_method_irs=?, taxpay_method_mi=?, taxpay_method_uia=?",
            {std::string(irs), std::string(mi), std::string(uia)});
    }
    std::vector<ChecklistItem> items() { return checklist(conn_, *db::get_company(conn_, id_)); }
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        for (const auto& i : items())
            out.push_back(i.key);
        return out;
    }
    const ChecklistItem item(const std::string& key) {
        for (const auto& i : items())
            if (i.key == key)
                return i;
        ADD_FAILURE() << key << " not listed";
        return {};
    }
    std::string stored() {
        return db::get_setting(conn_, "taxpay_checklist_" + std::to_string(id_));
    }
    std::int64_t id_ = 0;
};

const std::vector<std::string> ALWAYS = {"ein",     "mi_acct", "uia_acct", "schedule", "mi_freq",
                                         "methods", "eftps",   "mto",      "miui"};

std::vector<std::string> with(std::vector<std::string> more) {
    std::vector<std::string> out = ALWAYS;
    out.insert(out.end(), more.begin(), more.end());
    out.push_back("facts");
    return out;
}

TEST_F(TaxChecklist, ItemsFollowThePaymentMethods) {
    struct Case {
        const char *irs, *mi, *uia;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"electronic", "electronic", "electronic", with({})},
        {"ach_file", "ach_file", "ach_file", with({"bank", "bank_ok", "eftps_ach", "prenote"})},
        {"bank_slip", "electronic", "electronic", with({"bank", "bank_ok", "eftps_ach"})},
        {"electronic", "ach_file", "electronic", with({"bank", "bank_ok", "prenote"})},
        {"electronic", "electronic", "bank_screen", with({"bank", "bank_ok"})},
        {"check", "accountant", "check", with({})},
    };
    for (const auto& c : cases) {
        methods(c.irs, c.mi, c.uia);
        EXPECT_EQ(keys(), c.want) << c.irs << " " << c.mi << " " << c.uia;
    }
}

TEST_F(TaxChecklist, TheCompanysDataTicksTheAutomaticItems) {
    // The defaults: electronic everywhere, the EIN typed with its hyphen, nothing else.
    auto list = items();
    ASSERT_EQ(list.size(), 10u);
    for (const auto& i : list) {
        const bool want = i.key == "ein" || i.key == "mi_acct" || i.key == "methods";
        EXPECT_EQ(i.done, want) << i.key;
        EXPECT_EQ(i.when, "") << i.key;
        EXPECT_EQ(i.automatic,
                  i.key == "ein" || i.key == "mi_acct" || i.key == "uia_acct" || i.key == "methods")
            << i.key;
    }
    for (const auto& [ein, done] : std::vector<std::pair<std::string, bool>>{
             {"123456789", true}, {"12-345678", false}, {"12-34567890", false}}) {
        set("ein=?", {ein});
        EXPECT_EQ(item("ein").done, done) << ein;
    }
    set("ein='', mi_withholding_acct='ME0012345'");
    EXPECT_FALSE(item("mi_acct").done) << "the withholding account field isn't looked at";
    set("taxpay_mi_taxpayer_id=' TR12345 '");
    EXPECT_TRUE(item("mi_acct").done);
    for (const auto& [ean, done] :
         std::vector<std::pair<std::string, bool>>{{"1234567", true},
                                                   {"12-34567", true},
                                                   {"1234567890", true},
                                                   {"", false},
                                                   {"12345678", false},
                                                   {"123456789", false},
                                                   {"12345678901", false}}) {
        set("mi_uia_acct=?", {ean});
        EXPECT_EQ(item("uia_acct").done, done) << ean;
    }
    methods("ach_file", "electronic", "electronic");
    for (const auto& [bank, done] :
         std::vector<std::pair<db::Value, bool>>{{db::Value(), false},
                                                 {db::Value(std::int64_t(0)), false},
                                                 {db::Value(std::int64_t(7)), true}}) {
        set("taxpay_bank_id=?", {bank});
        EXPECT_EQ(item("bank").done, done);
    }
}

TEST_F(TaxChecklist, AnAccountantsAgencyKeepsItsItemWithOtherWords) {
    methods("accountant", "electronic", "electronic");
    const auto eftps = item("eftps");
    EXPECT_EQ(eftps.label, "IRS: your accountant can make the deposits (their own EFTPS access, "
                           "or your EFTPS enrollment)");
    EXPECT_FALSE(eftps.automatic);
    EXPECT_EQ(item("mto").label, "Michigan Treasury Online (MTO) account set up");
    methods("accountant", "accountant", "accountant");
    EXPECT_EQ(item("mto").label,
              "Michigan Treasury: your accountant can pay in Michigan Treasury Online (MTO)");
    EXPECT_EQ(item("miui").label, "Michigan UIA: your accountant can file and pay in MiUI (as "
                                  "your third-party agent, or with your MiLogin)");
    EXPECT_EQ(keys(), with({}));
}

TEST_F(TaxChecklist, TicksKeepTheDateOfTheirFirstSave) {
    save_checklist(conn_, id_, {"schedule"}, dates::parse_date("2026-02-01"));
    save_checklist(conn_, id_, {"schedule", "facts", "schedule"}, dates::parse_date("2026-03-02"));
    EXPECT_EQ(stored(), R"({"schedule": "2026-02-01", "facts": "2026-03-02"})");
    EXPECT_TRUE(item("schedule").done);
    EXPECT_EQ(item("schedule").when, "2026-02-01");
    EXPECT_EQ(item("facts").when, "2026-03-02");

    save_checklist(conn_, id_, {"facts"}, dates::parse_date("2026-04-01"));
    EXPECT_EQ(stored(), R"({"facts": "2026-03-02"})");
    EXPECT_FALSE(item("schedule").done);

    // A tick stored for an automatic item shows its date but never decides it.
    set("ein=''");
    save_checklist(conn_, id_, {"ein", "caf\u00e9"}, dates::parse_date("2026-05-01"));
    EXPECT_EQ(stored(), R"({"ein": "2026-05-01", "caf\u00e9": "2026-05-01"})");
    EXPECT_FALSE(item("ein").done);
    EXPECT_EQ(item("ein").when, "2026-05-01");

    save_checklist(conn_, id_, {});
    EXPECT_EQ(stored(), "{}");
    for (const auto& i : items())
        EXPECT_TRUE(i.automatic || !i.done) << i.key;
}

TEST_F(TaxChecklist, ADamagedSettingIsAnErrorNotAnEmptyList) {
    db::set_setting(conn_, "taxpay_checklist_" + std::to_string(id_), db::Value("[1, 2]"));
    EXPECT_THROW(items(), std::exception);
    EXPECT_THROW(save_checklist(conn_, id_, {"facts"}), std::exception);
    EXPECT_EQ(stored(), "[1, 2]");
    save_checklist(conn_, id_, {}); // nothing ticked replaces it
    EXPECT_EQ(stored(), "{}");
}

} // namespace
} // namespace tw::taxpay
