/*
 * Compares each settings key constant listed here with the literal text stored in databases, and
 * checks that no two of them share a text. One pass over a local table does both, with a set
 * holding the keys already met.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "store/setting_keys.hpp"

namespace keys = tw::setting_keys;

// Databases already hold these rows: a renamed text would silently lose the setting.
TEST(SettingKeys, KeepTheNamesDatabasesAlreadyHold) {
    // The stored text is typed out by hand, so renaming a constant's value can't change both sides
    // and still pass. A key without a row here goes unchecked.
    const struct {
        const char* key;
        const char* stored;
    } cases[] = {
        {keys::APP_NAME, "app_name"},
        {keys::AUTO_LOCK_MINUTES, "auto_lock_minutes"},
        {keys::CURRENT_COMPANY_ID, "current_company_id"},
        {keys::DATE_FORMAT, "date_format"},
        {keys::TEXT_SIZE, "text_size"},
        {keys::THEME, "theme"},
        {keys::TWO_PERSON_FINALIZE, "two_person_finalize"},
        {keys::UPDATE_URL, "update_url"},
        {keys::LAST_CHECK, "last_check"},
        {keys::REMOTE_SUMMARY, "remote_summary"},
        {keys::SNOOZE_UNTIL, "snooze_until"},
        {keys::REMINDER_WINDOW_DAYS, "reminder_window_days"},
        {keys::KNOWN_CHANGE_DATES, "known_change_dates"},
        {keys::PENDING_TABLES, "pending_tables"},
        {keys::PENDING_ORIGIN, "pending_origin"},
        {keys::TT_KEPT_NOTICE, "tt_kept_notice"},
        {keys::TT_AUTO_ENABLED, "tt_auto_enabled"},
        {keys::TT_AUTO_LAST_RUN, "tt_auto_last_run"},
        {keys::TT_AUTO_LAST_OK, "tt_auto_last_ok"},
        {keys::TT_AUTO_RESULT, "tt_auto_result"},
        {keys::TT_AUTO_NOTICE, "tt_auto_notice"},
        {keys::TT_AUTO_DECLINED, "tt_auto_declined"},
        {keys::FORMS_AUTO_LAST_RUN, "forms_auto_last_run"},
        {keys::FORMS_AUTO_LAST_OK, "forms_auto_last_ok"},
        {keys::FORMS_AUTO_RESULT, "forms_auto_result"},
        {keys::FORMS_AUTO_NOTICES, "forms_auto_notices"},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        // One side is made a std::string because two char pointers would be compared by address.
        EXPECT_EQ(std::string(c.key), c.stored);
        // The insert reports false for a text already in the set, which would mean two settings
        // sharing one row.
        EXPECT_TRUE(seen.insert(c.key).second) << c.stored << " is named twice";
    }
}
