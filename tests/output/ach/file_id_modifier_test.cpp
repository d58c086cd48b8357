// The File ID modifier: the day's files of every kind, counted by the local
// calendar inside the transaction that stores the next file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/dates.hpp"
#include "core/errors.hpp"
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
    char next(const std::string& day) {
        db::Transaction tx(conn_);
        return nacha::next_file_id_modifier(conn_, company_, day);
    }
};

// Every file of the day takes the next letter, whatever it pays: payroll and tax files to one
// bank both starting at A would give the bank two files it takes for one. After 36 the letters
// would repeat, so the 37th file of a day is refused.
TEST_F(FileIdModifier, OneSequenceADayForEveryKindAndNoThirtySeventh) {
    const std::string today = dates::iso(dates::local_today());
    EXPECT_EQ(next(today), 'A');
    file("payroll");
    file("funding");
    file("tax");
    EXPECT_EQ(next(today), 'D');
    file("tax_test");
    file("prenote");
    EXPECT_EQ(next(today), 'F');
    EXPECT_EQ(next("2020-01-01"), 'A') << "another day has no files";
    // Z is the 26th, 0 the 27th, 9 the 36th
    for (int i = 0; i < 20; ++i)
        file("prenote");
    EXPECT_EQ(next(today), 'Z');
    file("tax");
    EXPECT_EQ(next(today), '0');
    for (int i = 0; i < 9; ++i)
        file("payroll");
    EXPECT_EQ(next(today), '9');
    file("payroll");
    const std::string mdy =
        today.substr(5, 2) + "/" + today.substr(8, 2) + "/" + today.substr(0, 4);
    try {
        next(today);
        ADD_FAILURE() << "a 37th file of the day took a letter";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "36 bank files were already made on " + mdy +
                      ", and a bank tells one day's files apart by 36 letters only, so another "
                      "file would look like one it already has. Make this file on the next day.");
    }
}

// Companies of one EIN send under one origin, so their files of the day share the letters.
TEST_F(FileIdModifier, CompaniesOfOneEinShareTheDaysLetters) {
    conn_.execute("UPDATE companies SET ein='38-1234567' WHERE id=?", {company_});
    conn_.execute("INSERT INTO companies (name, ein) VALUES ('Acme West', '38-1234567')");
    const std::int64_t sister = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO ach_files (company_id, kind, file_name, content) VALUES (?, 'tax', "
                  "'t.ach', '')",
                  {sister});
    conn_.commit();
    EXPECT_EQ(next(dates::iso(dates::local_today())), 'B');
}

TEST_F(FileIdModifier, CountedOnlyInsideTheTransactionThatStoresTheFile) {
    EXPECT_THROW(nacha::next_file_id_modifier(conn_, company_, "2026-03-13"), std::logic_error);
}

TEST_F(FileIdModifier, TheLocalDayCountsNotTheUtcStamp) {
    const char* was = std::getenv("TZ");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    setenv("TZ", "America/Detroit", 1);
    tzset();
    // 02:30 UTC on the 14th is 22:30 on the 13th in Michigan
    file("payroll", "2026-03-14 02:30:00");
    const char on_13th = next("2026-03-13");
    const char on_14th = next("2026-03-14");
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
