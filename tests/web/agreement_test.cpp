// The agreement's record: the moment it was accepted keeps its meaning on any clock.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "support/pages.hpp"
#include "web/agreement.hpp"

namespace tw {
namespace {

// Accepted at set-up, before a company's clock is set (here the computer's, Eastern), and read
// later on the company's clock after its zone moved to Central: 14:00 UTC is 10:00 AM EDT when
// accepted and 9:00 AM CDT when read, the moment the change history names. Written without its
// offset, the record read "10:00 AM CDT".
TEST(WebAgreement, TheMomentAcceptedIsShownAsTheSameMomentAfterAZoneChange) {
    const clock::testing::Scope at{"2026-03-19T14:00:00Z"};
    testing_frame::TempDir dir;
    const auto db = (dir.path() / "payroll.db").string();
    nlohmann::ordered_json rec;
    {
        const local_time::ZoneScope at_setup("America/New_York");
        rec = agreement::accept(db);
        EXPECT_EQ(local_time::shown_local_stamp(rec["accepted_at"].get<std::string>()),
                  "03/19/2026 10:00 AM EDT");
    }
    const local_time::ZoneScope company("America/Chicago");
    const auto kept = agreement::acceptance(db);
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)["accepted_at"], rec["accepted_at"]);
    EXPECT_EQ(local_time::shown_local_stamp((*kept)["accepted_at"].get<std::string>()),
              "03/19/2026 9:00 AM CDT");
    // A record written before kept no offset: it is still read, on the clock that reads it.
    EXPECT_EQ(local_time::shown_local_stamp("2026-03-19T10:00:00"), "03/19/2026 10:00 AM CDT");
}

} // namespace
} // namespace tw
