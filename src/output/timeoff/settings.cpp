/*
 * Checks the posted time-off settings and stores them on the company's row together with their
 * change history. save_settings makes every check before it opens the transaction, so a refusal
 * writes nothing. One list of values feeds both the UPDATE and the history, which ties the order
 * of COLUMNS, of `saved` and of the SET clause together.
 */
#include "output/timeoff/settings.hpp"

#include <string>
#include <vector>

#include "core/text.hpp"
#include "output/mail/mailer.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace tw::timeoff {

namespace {

// Presence with any text counts, so even a posted "0" is a tick; a field that is absent or empty
// is not.
bool ticked(const Form& form, const std::string& name) {
    const auto v = form_value(form, name);
    return v && !v->empty();
}

std::int64_t flag(const Form& form, const char* name) {
    return ticked(form, name) ? 1 : 0;
}

// Paired with `saved` by position in log_saved: a column added or moved here alone would log
// values under the wrong name.
constexpr const char* COLUMNS[] = {"tor_weekdays",       "tor_allow_over_balance", "tor_auto_apply",
                                   "tor_email_employee", "whosoff_email",          "whosoff_weekly",
                                   "whosoff_on_request"};

// One change-history row per column the save changed; a row that can't be written is left out
// and the settings still stand.
void log_saved(db::Connection& conn, std::int64_t company_id, const db::Row& before,
               const db::Params& saved) {
    audit::Fields after;
    for (std::size_t i = 0; i < std::size(COLUMNS); ++i)
        after.emplace_back(COLUMNS[i], saved[i]);
    audit::log_changes(
        conn, "company", company_id, before, after,
        {.company_id = company_id, .default_kind = "settings", .note = "Time-off settings"});
}

} // namespace

std::vector<std::string> save_settings(db::Connection& conn, std::int64_t company_id,
                                       const Form& form) {
    std::vector<std::string> days;
    // Ticks on 4, 0 and 2 are stored as "0,2,4", whatever order the form posts them in.
    for (int d = 0; d < 7; ++d)
        if (ticked(form, "tor_day_" + std::to_string(d)))
            days.push_back(std::to_string(d));
    if (days.empty())
        return {NO_DAY_COUNTS};

    // Cut to length before the check below, so the text that is checked is exactly the text that
    // is stored.
    const std::string address =
        text::truncate(text::squeeze(form_text(form, "whosoff_email")), 200);
    if (!address.empty() && !mailer::valid_email(address))
        return {BAD_WHOSOFF_EMAIL};
    const std::int64_t weekly = flag(form, "whosoff_weekly");
    const std::int64_t on_request = flag(form, "whosoff_on_request");
    // An empty address is accepted only while both Who's off e-mails are off.
    if ((weekly || on_request) && address.empty())
        return {NO_WHOSOFF_EMAIL};

    const db::Params saved = {text::join(days, ","),
                              flag(form, "tor_allow_over_balance"),
                              flag(form, "tor_auto_apply"),
                              flag(form, "tor_email_employee"),
                              address,
                              weekly,
                              on_request};
    db::Transaction tx(conn);
    // Read under the write lock: the history's old values are the ones this save replaces.
    const auto before = conn.query_one("SELECT * FROM companies WHERE id = ?", {company_id});
    // A copy, because the company id belongs to the UPDATE's last placeholder and not to the
    // values the history compares.
    db::Params params = saved;
    params.emplace_back(company_id);
    tx.execute("UPDATE companies SET tor_weekdays = ?, tor_allow_over_balance = ?, "
               "tor_auto_apply = ?, tor_email_employee = ?, whosoff_email = ?, "
               "whosoff_weekly = ?, whosoff_on_request = ? WHERE id = ?",
               params);
    if (before)
        log_saved(conn, company_id, *before, saved);
    tx.commit();
    return {};
}

} // namespace tw::timeoff
