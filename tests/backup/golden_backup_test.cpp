// A backup file made once and kept: the fixed labels and associated data of the format must
// keep opening every backup ever written.
#include "restore_fixture.hpp"

namespace tw::testing_backup {
namespace {

const std::string GOLDEN = std::string(TW_TEST_DATA_DIR) + "/Tallyworth-backup-20261217-220644.zip";
const std::string GOLDEN_RECOVERY = "CE6T-Q7AQ-QPG2-I3KQ-7DMI-D5RS-77JM-7AG2";

TEST_F(Computers, KeptBackupStillOpensAndRestores) {
    const std::string bytes = read_file(GOLDEN);
    ASSERT_FALSE(bytes.empty());
    json m = backup::read_manifest(bytes);
    EXPECT_EQ(m["created_at"], "2026-12-17T22:06:44");
    auto by_password = backup::open_backup(bytes, std::nullopt, OLD_PASSWORD);
    auto by_recovery = backup::open_backup(bytes, std::nullopt, std::nullopt, GOLDEN_RECOVERY);
    EXPECT_EQ(by_password.dk, by_recovery.dk);
    EXPECT_EQ(vault::key_id(*by_password.dk), m["key_id"].get<std::string>());

    backup::restore_new_install(new_db_, bytes, OLD_PASSWORD);
    EXPECT_EQ(marker_in_new(), MARKER);
}

} // namespace
} // namespace tw::testing_backup
