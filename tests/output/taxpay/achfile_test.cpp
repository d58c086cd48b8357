// Keeping a tax ACH file: the marks of live files re-read under the write lock, the day's file ID
// modifiers shared by live and test tax files, the sealed copy and its marks, and two requests
// at once making one file.
#include <atomic>
#include <thread>

#include "core/errors.hpp"
#include "output/taxpay/achfile.hpp"
#include "output/taxpay/reminders.hpp"
#include "store/fieldcrypt.hpp"
#include "store/vault.hpp"
#include "taxpay_fixture.hpp"

namespace tw::taxpay {
namespace {

const std::string NOW = "2026-04-08 09:15:30";

class TaxAchStore : public testing::TaxCompany {
protected:
    TaxBank bank;

    void SetUp() override {
        TaxCompany::SetUp();
        vault::set_key(db_path_, testing::TEST_DB_KEY); // the program's key, which seals
        set("ein", std::string("12-3456789"));
        const BankSaved saved = save_bank(conn_, cid,
                                          {{"nickname", "Taxes"},
                                           {"bank_name", "Lakeshore Savings Bank"},
                                           {"routing", "123456780"},
                                           {"account", "4410226789"},
                                           {"acct_type", "checking"},
                                           {"ach_company_id", "1123456789"}});
        ASSERT_TRUE(saved.id) << (saved.problems.empty() ? "" : saved.problems[0].message);
        bank = *get_bank(conn_, cid, *saved.id);
        pay("2026-03-06", 1000.00); // March's Form 941 deposit: $1,000.00 of income tax
        pay("2026-04-03", 250.00);  // April's: $250.00
    }
    Obligation owed(const std::string& key) {
        auto o = find(conn_, company(), "941", key, dates::parse_date("2026-04-08"));
        EXPECT_TRUE(o) << key;
        return *o;
    }
    std::vector<AchItem> march() { return {{owed("2026-03"), "2026-04-15"}}; }
    db::Rows files() {
        return conn_.query("SELECT kind, file_name, entry_count, total_credit, items, content "
                           "FROM ach_files ORDER BY id");
    }
};

TEST_F(TaxAchStore, ALiveFileIsStoredSealedWithItsMarks) {
    const AchFileMade made = make_ach_file(
        conn_, company(), bank, {{owed("2026-03"), "2026-04-15"}, {owed("2026-04"), "2026-05-15"}},
        FACT_DEFAULTS, "live", false, NOW);
    EXPECT_TRUE(made.repeats.empty());
    EXPECT_EQ(made.file_name, "tax_live_20260408_091530.ach");
    EXPECT_DOUBLE_EQ(made.summary.total_credit, 1250.00);
    const db::Rows rows = files();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("kind"), "tax");
    EXPECT_EQ(rows[0].text("file_name"), made.file_name);
    EXPECT_EQ(rows[0].integer("entry_count"), 2);
    EXPECT_DOUBLE_EQ(rows[0].real("total_credit"), 1250.00);
    EXPECT_EQ(rows[0].text("items"), R"(["941|2026-03", "941|2026-04"])");
    // Sealed at rest, and what opens is the file handed out.
    EXPECT_TRUE(fieldcrypt::is_sealed(
        conn_.query_stored("SELECT content FROM ach_files")[0].text("content")));
    EXPECT_EQ(rows[0].text("content"), made.text);
    EXPECT_EQ(made.text.substr(33, 1), "A");
}

TEST_F(TaxAchStore, APaymentInALiveFileIsARepeatUntilAskedOrATestFile) {
    make_ach_file(conn_, company(), bank, march(), FACT_DEFAULTS, "live", false, NOW);
    const AchFileMade again =
        make_ach_file(conn_, company(), bank, march(), FACT_DEFAULTS, "live", false, NOW);
    ASSERT_EQ(again.repeats.size(), 1u);
    EXPECT_EQ(again.repeats[0].obligation.period_key, "2026-03");
    EXPECT_FALSE(again.repeats[0].made_at.empty());
    EXPECT_EQ(files().size(), 1u) << "a refused file stores nothing";

    const AchFileMade test =
        make_ach_file(conn_, company(), bank, march(), FACT_DEFAULTS, "prenote", false, NOW);
    EXPECT_TRUE(test.repeats.empty());
    const AchFileMade asked =
        make_ach_file(conn_, company(), bank, march(), FACT_DEFAULTS, "live", true, NOW);
    EXPECT_TRUE(asked.repeats.empty());
    const db::Rows rows = files();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].text("kind"), "tax_test");
    EXPECT_EQ(rows[1].text("items"), "");
    EXPECT_EQ(rows[1].text("file_name"), "tax_prenote_20260408_091530.ach");
    // Live and test files of one day take the letters in turn.
    EXPECT_EQ(test.text.substr(33, 1), "B");
    EXPECT_EQ(asked.text.substr(33, 1), "C");
}

TEST_F(TaxAchStore, TheBuildersRefusalStoresNothing) {
    EXPECT_THROW(
        make_ach_file(conn_, company(), std::nullopt, march(), FACT_DEFAULTS, "live", false, NOW),
        UserError);
    EXPECT_THROW(make_ach_file(conn_, company(), bank,
                               {{owed("2026-03"), "2026-04-15"}, {owed("2026-03"), "2026-04-15"}},
                               FACT_DEFAULTS, "live", false, NOW),
                 UserError);
    EXPECT_TRUE(files().empty());
}

TEST_F(TaxAchStore, PayrollFilesOfTheDayDontMoveTheTaxLetters) {
    conn_.execute("INSERT INTO ach_files (company_id, kind, file_name, created_at) VALUES (?, "
                  "'payroll', 'p.txt', datetime('now'))",
                  {cid});
    conn_.commit();
    const std::string today = conn_.query_one("SELECT date('now','localtime') AS d")->text("d");
    EXPECT_EQ(next_tax_file_modifier(conn_, cid, today), 'A');
    conn_.execute("INSERT INTO ach_files (company_id, kind, file_name, created_at) VALUES (?, "
                  "'tax_test', 't.ach', datetime('now'))",
                  {cid});
    conn_.commit();
    EXPECT_EQ(next_tax_file_modifier(conn_, cid, today), 'B');
    EXPECT_EQ(next_tax_file_modifier(conn_, cid, "2000-01-01"), 'A');
}

TEST_F(TaxAchStore, TwoRequestsAtOnceMakeOneFile) {
    const std::vector<AchItem> items = march();
    const db::Row c = company();
    for (int round = 0; round < 20; ++round) {
        conn_.execute("DELETE FROM ach_files");
        conn_.commit();
        std::atomic<int> made{0}, refused{0};
        auto request = [&] {
            db::Connection own = db::connect(db_path_, testing::TEST_DB_KEY);
            const AchFileMade out =
                make_ach_file(own, c, bank, items, FACT_DEFAULTS, "live", false, NOW);
            ++(out.repeats.empty() ? made : refused);
        };
        std::thread a(request), b(request);
        a.join();
        b.join();
        EXPECT_EQ(made.load(), 1) << "round " << round;
        EXPECT_EQ(refused.load(), 1) << "round " << round;
        EXPECT_EQ(files().size(), 1u) << "round " << round;
    }
}

TEST_F(TaxAchStore, TwoTestFilesAtOnceTakeTwoLetters) {
    const std::vector<AchItem> items = march();
    const db::Row c = company();
    for (int round = 0; round < 20; ++round) {
        conn_.execute("DELETE FROM ach_files");
        conn_.commit();
        std::string letters[2];
        auto request = [&](int i) {
            db::Connection own = db::connect(db_path_, testing::TEST_DB_KEY);
            letters[i] = make_ach_file(own, c, bank, items, FACT_DEFAULTS, "zero", false, NOW)
                             .text.substr(33, 1);
        };
        std::thread a(request, 0), b(request, 1);
        a.join();
        b.join();
        EXPECT_NE(letters[0], letters[1]) << "round " << round;
        EXPECT_EQ(files().size(), 2u) << "round " << round;
    }
}

} // namespace
} // namespace tw::taxpay
