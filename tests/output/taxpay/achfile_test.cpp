// Keeping a tax ACH file: the marks of live files re-read under the write lock, the day's file ID
// modifiers shared by live and test tax files, the sealed copy and its marks, and two requests
// at once making one file.
#include <atomic>
#include <thread>

#include "core/errors.hpp"
#include "output/taxpay/achfile.hpp"
#include "output/taxpay/carried.hpp"
#include "output/taxpay/log.hpp"
#include "output/taxpay/reminders.hpp"
#include "store/fieldcrypt.hpp"
#include "store/vault.hpp"
#include "support/golden.hpp"
#include "support/test_thread.hpp"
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
    std::int64_t files_id(std::size_t n) {
        return conn_.query("SELECT id FROM ach_files ORDER BY id").at(n).integer("id");
    }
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
    const AchFileMade asked = make_ach_file(conn_, company(), bank, march(), FACT_DEFAULTS, "live",
                                            true, NOW, files_id(0));
    EXPECT_TRUE(asked.repeats.empty());
    EXPECT_FALSE(asked.confirm);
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

// Payroll and tax files of a day go out under one sequence of modifiers: both starting at "A"
// would hand one bank two files it takes for one.
TEST_F(TaxAchStore, PayrollAndTaxFilesOfTheDayShareOneSequence) {
    conn_.execute("INSERT INTO ach_files (company_id, kind, file_name, created_at) VALUES (?, "
                  "'payroll', 'p.txt', datetime('now'))",
                  {cid});
    conn_.commit();
    const std::string today = conn_.query_one("SELECT date('now','localtime') AS d")->text("d");
    EXPECT_EQ(next_tax_file_modifier(conn_, cid, today), 'B');
    conn_.execute("INSERT INTO ach_files (company_id, kind, file_name, created_at) VALUES (?, "
                  "'tax_test', 't.ach', datetime('now'))",
                  {cid});
    conn_.commit();
    EXPECT_EQ(next_tax_file_modifier(conn_, cid, today), 'C');
    EXPECT_EQ(next_tax_file_modifier(conn_, cid, "2000-01-01"), 'A');
    const AchFileMade made =
        make_ach_file(conn_, company(), bank, march(), FACT_DEFAULTS, "live", false, NOW);
    EXPECT_EQ(made.text.substr(33, 1), "C");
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
        tw::testing::TestThread a(request), b(request);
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
        tw::testing::TestThread a(request, 0), b(request, 1);
        a.join();
        b.join();
        EXPECT_NE(letters[0], letters[1]) << "round " << round;
        EXPECT_EQ(files().size(), 2u) << "round " << round;
    }
}

// A live tax file's payments against what their taxes owe now, with the worked figures of the
// audit: what a file carries counts until the log shows it paid, and only the rest is paid.
class TaxAchCarried : public TaxAchStore {
protected:
    void SetUp() override {
        TaxAchStore::SetUp();
        set("mi_filing_frequency", std::string("monthly"));
        set("depositor_schedule", std::string("monthly"));
    }
    Obligation owed_now(const std::string& kind, const std::string& key) {
        auto o = find(conn_, company(), kind, key, dates::parse_date("2027-01-05"));
        EXPECT_TRUE(o) << kind << " " << key;
        return o ? *o : Obligation{};
    }
    void michigan(const std::string& day, double amount) {
        testing::TaxLine t;
        t.mi_tax = amount;
        pay(day, t);
    }
    AchFileMade make(const std::string& kind, const std::string& key, const std::string& settles,
                     bool include = false, std::int64_t confirmed = 0) {
        return make_ach_file(conn_, company(), bank, {{owed_now(kind, key), settles}},
                             FACT_DEFAULTS, "live", include, NOW, confirmed);
    }
};

// Michigan's December grew from $183.50 to $17,183.50 after its file: the next file pays the
// $17,000.00 left, never the whole again, and once both are made nothing more goes out.
TEST_F(TaxAchCarried, ATaxThatGrewAfterItsFileIsPaidOnlyTheDifference) {
    michigan("2026-12-04", 183.50);
    const AchFileMade first = make("mi_wh", "2026-12", "2027-01-20");
    ASSERT_TRUE(first.repeats.empty());
    EXPECT_DOUBLE_EQ(first.summary.total_credit, 183.50);

    michigan("2026-12-18", 17000.00);
    EXPECT_DOUBLE_EQ(owed_now("mi_wh", "2026-12").remaining, 17183.50);
    const AchFileMade second = make("mi_wh", "2026-12", "2027-01-20");
    ASSERT_TRUE(second.repeats.empty());
    ASSERT_EQ(second.differences.size(), 1u);
    EXPECT_DOUBLE_EQ(second.differences[0].carried, 183.50);
    EXPECT_DOUBLE_EQ(second.differences[0].obligation.remaining, 17000.00);
    EXPECT_EQ(second.differences[0].file.file_id, first.id);
    EXPECT_DOUBLE_EQ(second.summary.total_credit, 17000.00);
    EXPECT_NE(second.text.find("0001700000"), std::string::npos);
    testing::expect_golden(second.text,
                           TW_TEST_DATA_DIR "/ach/tax-michigan-december-difference.ach");

    // Both files carry the whole: a third is a repeat, whatever the log says so far.
    EXPECT_EQ(make("mi_wh", "2026-12", "2027-01-20").repeats.size(), 1u);
    log_payment(conn_, cid, owed_now("mi_wh", "2026-12"), "ach_file", "2027-01-20", "C-1",
                std::string("183.50"), std::nullopt, dates::parse_date("2027-01-20"));
    EXPECT_DOUBLE_EQ(owed_now("mi_wh", "2026-12").remaining, 17000.00);
    EXPECT_EQ(make("mi_wh", "2026-12", "2027-01-20").repeats.size(), 1u)
        << "the $17,000.00 file is still on its way";
    EXPECT_EQ(files().size(), 2u);

    // The pending part shows on the list too: more grew, so only that is left to send.
    michigan("2026-12-30", 50.25);
    const AchFileMade third = make("mi_wh", "2026-12", "2027-01-20");
    ASSERT_EQ(third.differences.size(), 1u);
    EXPECT_DOUBLE_EQ(third.differences[0].carried, 17000.00);
    EXPECT_DOUBLE_EQ(third.summary.total_credit, 50.25);
}

// December's Form 941 of $1,431.13 went into a file; the depositor schedule then changed, which
// cuts the same money into other periods. The file still carries it, so no second file pays it.
TEST_F(TaxAchCarried, APaymentInAFileStaysCarriedWhenTheScheduleChanges) {
    struct Case {
        std::string before, after, key_before, key_after, settles;
    };
    const std::vector<Case> cases = {
        {"monthly", "semiweekly", "2026-12", "2026-12-11", "2027-01-15"},
        {"semiweekly", "monthly", "2026-12-11", "2026-12", "2026-12-16"},
    };
    for (const Case& c : cases) {
        conn_.execute("DELETE FROM ach_files");
        conn_.execute("DELETE FROM pay_lines");
        conn_.execute("DELETE FROM payroll_runs");
        conn_.commit();
        set("depositor_schedule", c.before);
        pay("2026-12-11", 1431.13);
        const AchFileMade first = make("941", c.key_before, c.settles);
        ASSERT_TRUE(first.repeats.empty()) << c.before;
        EXPECT_DOUBLE_EQ(first.summary.total_credit, 1431.13) << c.before;

        set("depositor_schedule", c.after);
        const Obligation now = owed_now("941", c.key_after);
        EXPECT_DOUBLE_EQ(now.remaining, 1431.13) << c.after;
        const std::vector<Obligation> list = obligations(conn_, company(), 2026);
        const std::vector<Pending> carried_now = pending(conn_, {cid}, list);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].kind == "941" && list[i].period_key == c.key_after) {
                EXPECT_DOUBLE_EQ(carried_now[i].amount, 1431.13) << c.after;
                EXPECT_EQ(carried_now[i].file_id, first.id) << c.after;
            }
        const AchFileMade again = make("941", c.key_after, "2027-01-15");
        EXPECT_EQ(again.repeats.size(), 1u) << c.before << " to " << c.after;
        EXPECT_EQ(files().size(), 1u) << c.before << " to " << c.after;
    }
}

// "Include payments already in an ACH file" makes a second live file only when the question
// naming the first file and its date was answered for that file: a click meant for an earlier
// question, or a second click, asks again instead of paying again.
TEST_F(TaxAchCarried, ASecondLiveFileIsMadeOnlyForTheFileItNames) {
    michigan("2026-12-04", 183.50);
    const AchFileMade first = make("mi_wh", "2026-12", "2027-01-20");
    const AchFileMade asked = make("mi_wh", "2026-12", "2027-01-20", true);
    ASSERT_TRUE(asked.confirm);
    EXPECT_EQ(asked.confirm->file_id, first.id);
    EXPECT_EQ(asked.confirm->file_name, "tax_live_20260408_091530.ach");
    EXPECT_FALSE(asked.confirm->made_at.empty());
    EXPECT_EQ(files().size(), 1u) << "asking stores nothing";

    const AchFileMade second = make("mi_wh", "2026-12", "2027-01-20", true, first.id);
    EXPECT_FALSE(second.confirm);
    EXPECT_DOUBLE_EQ(second.summary.total_credit, 183.50);
    const AchFileMade third = make("mi_wh", "2026-12", "2027-01-20", true, first.id);
    ASSERT_TRUE(third.confirm) << "the answer was for the first file, not the second";
    EXPECT_EQ(third.confirm->file_id, second.id);
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(TaxAchCarried, TwoConfirmedClicksAtOnceMakeOneSecondFile) {
    michigan("2026-12-04", 183.50);
    const AchFileMade first = make("mi_wh", "2026-12", "2027-01-20");
    const std::vector<AchItem> items = {{owed_now("mi_wh", "2026-12"), "2027-01-20"}};
    const db::Row c = company();
    for (int round = 0; round < 20; ++round) {
        conn_.execute("DELETE FROM ach_files WHERE id<>?", {first.id});
        conn_.commit();
        std::atomic<int> made{0}, asked{0};
        auto request = [&] {
            db::Connection own = db::connect(db_path_, testing::TEST_DB_KEY);
            const AchFileMade out =
                make_ach_file(own, c, bank, items, FACT_DEFAULTS, "live", true, NOW, first.id);
            ++(out.confirm ? asked : made);
        };
        tw::testing::TestThread a(request), b(request);
        a.join();
        b.join();
        EXPECT_EQ(made.load(), 1) << "round " << round;
        EXPECT_EQ(asked.load(), 1) << "round " << round;
        EXPECT_EQ(files().size(), 2u) << "round " << round;
    }
}

} // namespace
} // namespace tw::taxpay
