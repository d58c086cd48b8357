// The File ID modifier: the day's files of the kinds that go to one bank, counted by the local
// calendar inside the transaction that stores the next file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/dates.hpp"
#include "output/ach/bank_files.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"

namespace tw {
namespace {

class FileIdModifier : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    void file(const std::string& kind, const std::optional<std::string>& created_at = {}) {
        if (created_at)
            conn_.execute("INSERT INTO ach_files (company_id, kind, file_name, content, "
                          "created_at) VALUES (?, ?, 'f.txt', '', ?)",
                          {company_, kind, *created_at});
        else
            conn_.execute("INSERT INTO ach_files (company_id, kind, file_name, content) VALUES "
                          "(?, ?, 'f.txt', '')",
                          {company_, kind});
        conn_.commit();
    }
    char next(const std::vector<std::string>& kinds, const std::string& day) {
        db::Transaction tx(conn_);
        return nacha::next_file_id_modifier(conn_, company_, kinds, day);
    }
};

const std::vector<std::string> BANK = {"payroll", "prenote", "funding"};
const std::vector<std::string> TAX = {"tax", "tax_test"};

TEST_F(FileIdModifier, EachBanksKindsOfTheDayInTurn) {
    const std::string today = dates::iso(dates::local_today());
    EXPECT_EQ(next(BANK, today), 'A');
    file("payroll");
    file("funding");
    file("tax");
    EXPECT_EQ(next(BANK, today), 'C');
    EXPECT_EQ(next(TAX, today), 'B');
    EXPECT_EQ(next(BANK, "2020-01-01"), 'A') << "another day has no files";
    // Z is the 26th, 0 the 27th, 9 the 36th, and the 37th starts again at A
    for (int i = 0; i < 23; ++i)
        file("prenote");
    EXPECT_EQ(next(BANK, today), 'Z');
    file("payroll");
    EXPECT_EQ(next(BANK, today), '0');
    for (int i = 0; i < 9; ++i)
        file("payroll");
    EXPECT_EQ(next(BANK, today), '9');
    file("payroll");
    EXPECT_EQ(next(BANK, today), 'A');
}

TEST_F(FileIdModifier, CountedOnlyInsideTheTransactionThatStoresTheFile) {
    EXPECT_THROW(nacha::next_file_id_modifier(conn_, company_, BANK, "2026-03-13"),
                 std::logic_error);
}

TEST_F(FileIdModifier, TheLocalDayCountsNotTheUtcStamp) {
    const char* was = std::getenv("TZ");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    setenv("TZ", "America/Detroit", 1);
    tzset();
    // 02:30 UTC on the 14th is 22:30 on the 13th in Michigan
    file("payroll", "2026-03-14 02:30:00");
    const char on_13th = next(BANK, "2026-03-13");
    const char on_14th = next(BANK, "2026-03-14");
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(on_13th, 'B');
    EXPECT_EQ(on_14th, 'A');
}

} // namespace
} // namespace tw
