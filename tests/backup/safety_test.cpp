// Where a safety backup goes and what its file is called.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "backup/backup.hpp"
#include "backup/safety.hpp"

namespace tw {
namespace {

TEST(SafetyBackupName, LabelBecomesAFileNamePart) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"before-deleting-payroll-41", "before-deleting-payroll-41"},
        {"Before deleting: Company #5!", "Before-deleting-Company-5"},
        {"  !!  ", "safety"},
        {"", "safety"},
        {"--a__b--", "a__b"},
        {std::string(39, 'x') + " yz", std::string(39, 'x') + "-"},
    };
    for (const auto& [label, want] : cases)
        EXPECT_EQ(backup::label_part(label), want) << label;
}

TEST(SafetyBackupFolder, ChosenFolderTrimmedElseTheDefault) {
    ::setenv("PAYROLL_BACKUP_DIR", "/tmp/tw backups ", 1);
    EXPECT_EQ(backup::default_dir(), "/tmp/tw backups ");
    EXPECT_EQ(backup::local_dir({{"backup_local_dir", "  /data/bk \n"}}), "/data/bk");
    EXPECT_EQ(backup::local_dir({{"backup_local_dir", "   "}}), "/tmp/tw backups ");
    EXPECT_EQ(backup::local_dir({}), "/tmp/tw backups ");
    ::setenv("PAYROLL_BACKUP_DIR", "", 1);
    const char* home = std::getenv("HOME");
    const std::string old_home = home ? home : "";
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(backup::default_dir(),
              (std::filesystem::path("/home/someone/Documents") / backup::DEFAULT_FOLDER).string());
    ::unsetenv("PAYROLL_BACKUP_DIR");
    if (home)
        ::setenv("HOME", old_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace
} // namespace tw
