// Names of the rows in the settings table. The texts are stored in every database: never change
// one.
#pragma once

namespace tw::setting_keys {

inline constexpr char APP_NAME[] = "app_name";
inline constexpr char AUTO_LOCK_MINUTES[] = "auto_lock_minutes";
inline constexpr char CURRENT_COMPANY_ID[] = "current_company_id";
inline constexpr char DATE_FORMAT[] = "date_format";
inline constexpr char TEXT_SIZE[] = "text_size";
inline constexpr char THEME[] = "theme";
inline constexpr char TWO_PERSON_FINALIZE[] = "two_person_finalize";

// Backups: set by a restore while the Backup page has yet to ask whether the restored data's
// backup folder and online server (those of the computer it was made on) stay.
inline constexpr char BACKUP_PLACES_TO_CONFIRM[] = "backup_places_to_confirm";

// Tax-table updates.
inline constexpr char UPDATE_URL[] = "update_url";
inline constexpr char LAST_CHECK[] = "last_check";
inline constexpr char REMOTE_SUMMARY[] = "remote_summary";
inline constexpr char SNOOZE_UNTIL[] = "snooze_until";
inline constexpr char REMINDER_WINDOW_DAYS[] = "reminder_window_days";
inline constexpr char KNOWN_CHANGE_DATES[] = "known_change_dates";
inline constexpr char PENDING_TABLES[] = "pending_tables";
inline constexpr char PENDING_ORIGIN[] = "pending_origin";
inline constexpr char TT_KEPT_NOTICE[] = "tt_kept_notice";
inline constexpr char TT_AUTO_ENABLED[] = "tt_auto_enabled";
inline constexpr char TT_AUTO_LAST_RUN[] = "tt_auto_last_run";
inline constexpr char TT_AUTO_LAST_OK[] = "tt_auto_last_ok";
inline constexpr char TT_AUTO_RESULT[] = "tt_auto_result";
inline constexpr char TT_AUTO_NOTICE[] = "tt_auto_notice";
inline constexpr char TT_AUTO_DECLINED[] = "tt_auto_declined";

// Official form updates.
inline constexpr char FORMS_AUTO_LAST_RUN[] = "forms_auto_last_run";
inline constexpr char FORMS_AUTO_LAST_OK[] = "forms_auto_last_ok";
inline constexpr char FORMS_AUTO_RESULT[] = "forms_auto_result";
inline constexpr char FORMS_AUTO_NOTICES[] = "forms_auto_notices";

// Tax payments, each prefix followed by the company's id: its setup checklist ticks and its
// payment methods per city.
inline constexpr char TAXPAY_CHECKLIST_PREFIX[] = "taxpay_checklist_";
inline constexpr char TAXPAY_CITY_METHODS_PREFIX[] = "taxpay_city_methods_";

// The accountant's package being e-mailed, followed by the company's id: when the send began and
// what it sends, kept from just before the mail goes until the send is written down.
inline constexpr char ACCT_SEND_STARTED_PREFIX[] = "acct_send_started_";

// Set once every pay line stored before lines kept what their stub prints was given it.
inline constexpr char PAY_LINES_PRINTED_FILLED[] = "pay_lines_printed_filled";

} // namespace tw::setting_keys
