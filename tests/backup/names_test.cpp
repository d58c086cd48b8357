// Which file names are the program's own backups, how they sort and when each was made; and the
// folder local backups go to.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup.hpp"
#include "backup/names.hpp"
#include "backup/safety.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Each row pairs a name with the verdict is_backup_name must give, and most false rows differ from
// a valid name in a single detail, so a failure points at the rule that slipped. The whole name
// has to match, not just a part of it. The counter may have leading zeros, so "-0017" passes,
// while a bare "-" with no digits after it does not.
TEST(BackupNames, OnlyTheProgramsOwnNamesAreBackups) {
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {"Tallyworth-backup-20261027-233356.zip", true},
        {"Ledgerbay-backup-20261027-233356.zip", true},
        {"Tallyworth-backup-20261027-233356-2.zip", true},
        {"Tallyworth-backup-20261027-233356-10.zip", true},
        {"Ledgerbay-backup-20261027-233356-0017.zip", true},
        // The safety copies and the labelled safety backups are never pruned.
        {"Tallyworth-before-restore-20261027-233356.zip", false},
        {"Ledgerbay-before-restore-20261027-233356.zip", false},
        {"before-deleting-company-Tallyworth-backup-20261027-233356.zip", false},
        // Letter case counts, in the name and in the ending.
        {"tallyworth-backup-20261027-233356.zip", false},
        {"Tallyworth-Backup-20261027-233356.zip", false},
        {"Tallyworth-backup-20261027-233356.ZIP", false},
        // Digits: exactly 8 and 6, and a counter of at least one.
        {"Tallyworth-backup-2026102-233356.zip", false},
        {"Tallyworth-backup-202610270-233356.zip", false},
        {"Tallyworth-backup-20261027-23335.zip", false},
        {"Tallyworth-backup-20261027-2333567.zip", false},
        {"Tallyworth-backup-20261027-233356-.zip", false},
        {"Tallyworth-backup-20261027-233356--2.zip", false},
        {"Tallyworth-backup-20261027-233356-2a.zip", false},
        {"Tallyworth-backup-20261027_233356.zip", false},
        {"Tallyworth-backup-2026102a-233356.zip", false},
        // Nothing before or after the whole pattern.
        {" Tallyworth-backup-20261027-233356.zip", false},
        {"Tallyworth-backup-20261027-233356.zip ", false},
        {"Tallyworth-backup-20261027-233356.zip\n", false},
        {"Tallyworth-backup-20261027-233356.zip.part", false},
        {"Tallyworth-backup-20261027-233356-2.zip.part", false},
        {"old-Tallyworth-backup-20261027-233356.zip", false},
        {"Tallyworth-backup-20261027-233356", false},
        {"Tallyworth-backup-.zip", false},
        {"Tallyworth-backup-", false},
        {"", false},
        // Digits of other scripts are not the digits of a stamp.
        {"Tallyworth-backup-2026102\xd9\xa7-233356.zip", false},
    };
    // The quotes in the failure message make an empty name or a trailing space visible.
    for (const auto& c : cases)
        EXPECT_EQ(backup::is_backup_name(c.name), c.ours) << '"' << c.name << '"';
}

// stamp cuts and does not validate: it returns all that follows the first "-backup-", ending
// included. In "x-backup-a-backup-b.zip" the cut comes after the first mark, which leaves
// "a-backup-b.zip"; cutting at the last would leave "b.zip". The mark needs its leading hyphen, so
// "backup-20261027-233356.zip" has none and comes back whole.
TEST(BackupNames, StampIsWhatFollowsTheFirstBackupMark) {
    const std::pair<const char*, const char*> cases[] = {
        {"Tallyworth-backup-20261027-233356.zip", "20261027-233356.zip"},
        {"Ledgerbay-backup-20261027-233356.zip", "20261027-233356.zip"},
        {"Tallyworth-backup-20261027-233356-2.zip", "20261027-233356-2.zip"},
        {"before-deleting-company-Tallyworth-backup-20261027-233356.zip", "20261027-233356.zip"},
        {"x-backup-a-backup-b.zip", "a-backup-b.zip"},
        // No "-backup-": the whole name.
        {"Tallyworth-before-restore-20261027-233356.zip", "Tallyworth-before-restore-20261027-"
                                                          "233356.zip"},
        {"notes.txt", "notes.txt"},
        {"backup-20261027-233356.zip", "backup-20261027-233356.zip"},
        {"", ""},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(backup::stamp(name), want) << name;
}

// ours both filters and sorts, and plain text order would get the sort wrong twice. '-' comes
// before '.' in ASCII, so "233356-2.zip" would land ahead of "233356.zip" although it was made
// later, and "-10" would land ahead of "-2". The stamp decides before the product name does; the
// name only breaks ties, which puts Ledgerbay ahead of Tallyworth within the same second.
TEST(BackupNames, OursAreOldestFirstInTheOrderTheyWereMade) {
    // One second: the plain name was made first, then "-2"; equal stamps go by name.
    EXPECT_EQ(backup::ours({"Tallyworth-backup-20261027-233356.zip",
                            "Tallyworth-backup-20261027-233356-2.zip",
                            "Ledgerbay-backup-20261027-233356.zip"}),
              (std::vector<std::string>{"Ledgerbay-backup-20261027-233356.zip",
                                        "Tallyworth-backup-20261027-233356.zip",
                                        "Tallyworth-backup-20261027-233356-2.zip"}));
    // Numbers count, not text: "-10" after "-9"; the earlier product name sorts by its time.
    EXPECT_EQ(
        backup::ours(
            {"Tallyworth-backup-20261027-233356-2.zip", "Tallyworth-backup-20261027-233356-10.zip",
             "Ledgerbay-backup-20251231-235959.zip", "Tallyworth-backup-20261101-000000.zip",
             "Tallyworth-backup-20261027-233356-9.zip"}),
        (std::vector<std::string>{
            "Ledgerbay-backup-20251231-235959.zip", "Tallyworth-backup-20261027-233356-2.zip",
            "Tallyworth-backup-20261027-233356-9.zip", "Tallyworth-backup-20261027-233356-10.zip",
            "Tallyworth-backup-20261101-000000.zip"}));
    // The same order turned round: within one second the highest counter comes first (10, 2, then
    // the plain name), and the previous day's backup comes last.
    EXPECT_EQ(
        backup::newest_first(
            {"Tallyworth-backup-20261027-233356.zip", "Tallyworth-backup-20261027-233356-10.zip",
             "Tallyworth-backup-20261027-233356-2.zip", "Tallyworth-backup-20261026-000000.zip"}),
        (std::vector<std::string>{
            "Tallyworth-backup-20261027-233356-10.zip", "Tallyworth-backup-20261027-233356-2.zip",
            "Tallyworth-backup-20261027-233356.zip", "Tallyworth-backup-20261026-000000.zip"}));
    // Everything else is left out; duplicates stay.
    EXPECT_EQ(backup::ours(
                  {"Tallyworth-before-restore-20261027-233356.zip",
                   "before-deleting-company-Tallyworth-backup-20261027-233356.zip",
                   "tallyworth-backup-20261027-233356.zip", "Tallyworth-backup-20261027-233356.ZIP",
                   "Tallyworth-backup-2026102-233356.zip", "Tallyworth-backup-20261027-233356-.zip",
                   "Tallyworth-backup-20261027-233356.zip", "Tallyworth-backup-20261027-233356.zip",
                   "notes.txt"}),
              (std::vector<std::string>{"Tallyworth-backup-20261027-233356.zip",
                                        "Tallyworth-backup-20261027-233356.zip"}));
    // An empty folder listing gives an empty list, not an error.
    EXPECT_TRUE(backup::ours({}).empty());
}

// Fifteen characters are eight digits, a hyphen and six digits, so a counter lies beyond them and
// "-2" gets the same time as the plain name. Digits alone are not enough: the date must exist in
// the calendar and the time on the clock. A name without "-backup-" is its own stamp, so the
// safety copy is read from "Tallyworth-befo" and has no time.
TEST(BackupNames, WhenIsReadFromTheStampsFirstFifteenCharacters) {
    // Builds the expected time as local_seconds, which carries no time zone, so the expectations
    // hold wherever the tests run. It does not check the date; rows with an impossible one
    // therefore state nullopt themselves.
    const auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
        return std::optional<local_seconds>(local_days{year{y} / mo / d} + hours{h} + minutes{mi} +
                                            seconds{s});
    };
    const struct {
        const char* name;
        // nullopt where the name yields no time.
        std::optional<local_seconds> want;
    } cases[] = {
        {"Tallyworth-backup-20261027-233356.zip", at(2026, 10, 27, 23, 33, 56)},
        {"Tallyworth-backup-20261027-233356-2.zip", at(2026, 10, 27, 23, 33, 56)},
        {"Ledgerbay-backup-20240229-000000.zip", at(2024, 2, 29, 0, 0, 0)},
        {"Tallyworth-backup-20261231-235959-10.zip", at(2026, 12, 31, 23, 59, 59)},
        // The stamp of a safety backup's name is read the same way.
        {"before-deleting-company-Tallyworth-backup-20261027-233356.zip",
         at(2026, 10, 27, 23, 33, 56)},
        {"Tallyworth-backup-20260230-101010.zip", std::nullopt}, // 30 February
        {"Tallyworth-backup-20250229-101010.zip", std::nullopt}, // not a leap year
        {"Tallyworth-backup-20261327-101010.zip", std::nullopt}, // a 13th month
        {"Tallyworth-backup-20261000-101010.zip", std::nullopt}, // day 0
        {"Ledgerbay-backup-00010101-000000.zip", at(1, 1, 1, 0, 0, 0)},
        {"Ledgerbay-backup-00001231-101010.zip", std::nullopt},  // no year 0
        {"Tallyworth-backup-20261027-240000.zip", std::nullopt}, // hour 24
        {"Tallyworth-backup-20261027-236000.zip", std::nullopt},
        {"Tallyworth-backup-20261027-233360.zip", std::nullopt},
        {"Tallyworth-backup-2026102-233356.zip", std::nullopt}, // too few digits
        {"Tallyworth-backup-20261027-23335", std::nullopt},
        {"Tallyworth-backup-20261027 233356.zip", std::nullopt},
        {"Tallyworth-before-restore-20261027-233356.zip", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backup::when(c.name), c.want) << c.name;
}

// The environment and the home folder are this test's own while it runs.
class BackupFolders : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so both variables are saved before either is
    // changed. After this PAYROLL_BACKUP_DIR is unset and HOME is an empty temporary folder, which
    // makes the Documents default predictable.
    void SetUp() override {
        // A variable that was not set is recorded as nullopt, which keeps it apart from one that
        // was set to an empty text.
        for (const char* name : {"PAYROLL_BACKUP_DIR", "HOME"})
            if (const char* v = std::getenv(name))
                saved_.emplace_back(name, v);
            else
                saved_.emplace_back(name, std::nullopt);
        ::unsetenv("PAYROLL_BACKUP_DIR");
        ::setenv("HOME", home_.path().c_str(), 1);
        docs_ = home_.path() / "Documents";
        // The tests put entries straight into Documents, and a link cannot be created in a folder
        // that does not exist.
        fs::create_directories(docs_);
    }
    // Puts back what SetUp recorded, also after a failed assertion. A variable that was absent is
    // removed again, since setting it to "" would leave it present. HOME stops pointing at the
    // temporary folder before the fixture's members are destroyed.
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    // Only joins the path, and the entry need not exist; default_dir is compared with it as exact
    // text.
    std::string under_docs(const char* name) const { return (docs_ / name).string(); }

    // GoogleTest builds a new fixture for each test, so no folder made in one test is seen by the
    // next.
    testing::TempDir home_{"tw-backup-home-"};
    fs::path docs_;
    // Variable name and its value before the test, nullopt for unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An empty variable counts as unset, but any other value is returned exactly as given: spaces
// stay, a relative path stays relative, and even a single space is taken as the folder. This
// differs from the setting, which local_dir trims.
TEST_F(BackupFolders, TheEnvironmentNamesTheFolderUnlessItIsEmpty) {
    EXPECT_EQ(backup::default_dir(), under_docs("Tallyworth Backups"));
    ::setenv("PAYROLL_BACKUP_DIR", "", 1);
    // Set but empty gives the same answer as the unset variable above.
    EXPECT_EQ(backup::default_dir(), under_docs("Tallyworth Backups"));
    for (const char* given : {"/srv/backups", " /srv/my backups ", "relative/folder", " "}) {
        ::setenv("PAYROLL_BACKUP_DIR", given, 1);
        EXPECT_EQ(backup::default_dir(), given) << '"' << given << '"';
    }
    // The old folder plays no part once the environment names one.
    fs::create_directories(docs_ / "Ledgerbay Backups");
    ::setenv("PAYROLL_BACKUP_DIR", "/srv/backups", 1);
    // With the variable unset, the old folder just made would have been the answer.
    EXPECT_EQ(backup::default_dir(), "/srv/backups");
}

// The old name is chosen only if it is a folder and no entry of the new name exists; otherwise the
// new name is the answer, even when neither is there. The steps build on one another, each
// removing what the previous one placed.
TEST_F(BackupFolders, TheOldFolderOnlyWhileNothingHasTheNewName) {
    // The old name as a file is not a folder.
    testing::write_file(docs_ / "Ledgerbay Backups", "x");
    EXPECT_EQ(backup::default_dir(), under_docs("Tallyworth Backups"));
    // The file has to go first, because create_directories fails where a non-folder already has
    // the name.
    fs::remove(docs_ / "Ledgerbay Backups");

    fs::create_directories(docs_ / "Ledgerbay Backups");
    EXPECT_EQ(backup::default_dir(), under_docs("Ledgerbay Backups"));
    // Anything of the new name counts: a file, a folder, a link that leads nowhere.
    testing::write_file(docs_ / "Tallyworth Backups", "x");
    EXPECT_EQ(backup::default_dir(), under_docs("Tallyworth Backups"));
    fs::remove(docs_ / "Tallyworth Backups");
    // fs::exists follows links and would report this one as missing, so the check has to look at
    // the link itself.
    fs::create_symlink(docs_ / "nowhere", docs_ / "Tallyworth Backups");
    EXPECT_EQ(backup::default_dir(), under_docs("Tallyworth Backups"));
    fs::remove(docs_ / "Tallyworth Backups");
    // With the link gone the old folder is the answer again, which shows that the link alone had
    // tipped the choice.
    EXPECT_EQ(backup::default_dir(), under_docs("Ledgerbay Backups"));
    fs::create_directories(docs_ / "Tallyworth Backups");
    // When both folders exist the new name wins.
    EXPECT_EQ(backup::default_dir(), under_docs("Tallyworth Backups"));
    // The answer follows the folders as they are at each call.
    fs::remove(docs_ / "Tallyworth Backups");
    EXPECT_EQ(backup::default_dir(), under_docs("Ledgerbay Backups"));
    // Nothing is made.
    EXPECT_FALSE(fs::exists(docs_ / "Tallyworth Backups"));
}

// Without HOME the Documents folder was looked for under the folder the program started in.
TEST_F(BackupFolders, WithoutAHomeVariableTheAccountsHomeFolder) {
    const passwd* pw = ::getpwuid(::getuid());
    // getpwuid gives null for a user id without an account entry; the test then stops here instead
    // of reading through the null pointer.
    ASSERT_TRUE(pw && pw->pw_dir);
    ::unsetenv("HOME");
    EXPECT_EQ(backup::default_dir(),
              (fs::path(pw->pw_dir) / "Documents" / "Tallyworth Backups").string());
}

// local_dir looks at the setting first, then at the environment, then at Documents. Whitespace is
// cut from both ends only, so the space inside "/data/my backups" survives, and a value of nothing
// but whitespace counts as missing.
TEST_F(BackupFolders, TheSettingTrimmedElseTheDefault) {
    const std::string fallback = under_docs("Tallyworth Backups");
    // The settings handed in and the folder expected. The "backup_dir" row shows that a similar
    // key is ignored.
    const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
        {{}, fallback},
        {{{"backup_local_dir", ""}}, fallback},
        {{{"backup_local_dir", "   "}}, fallback},
        {{{"backup_local_dir", " \t\r\n"}}, fallback},
        {{{"backup_local_dir", "  /data/my backups \n"}}, "/data/my backups"},
        {{{"backup_local_dir", "/data/bk"}}, "/data/bk"},
        {{{"backup_dir", "/elsewhere"}}, fallback},
    };
    for (const auto& [settings, want] : cases)
        EXPECT_EQ(backup::local_dir(settings), want);
    ::setenv("PAYROLL_BACKUP_DIR", "/srv/backups", 1);
    // A blank setting falls through to the environment, not straight to Documents.
    EXPECT_EQ(backup::local_dir({{"backup_local_dir", "  "}}), "/srv/backups");
    // A setting with text in it outranks the environment variable, which is still set here.
    EXPECT_EQ(backup::local_dir({{"backup_local_dir", " /data/bk "}}), "/data/bk");
}

} // namespace
} // namespace tw
