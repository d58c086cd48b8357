/*
 * Turns the posted time-off form into one UPDATE of the company's row. save_settings checks the
 * weekdays and the Who's off address first and returns at the first check that fails, so the
 * transaction opens only for input that passed them.
 */
#include "output/timeoff_settings.hpp"

#include <string>
#include <vector>

#include "core/text.hpp"
#include "output/mail/mailer.hpp"
#include "store/transaction.hpp"

namespace tw::timeoff {

namespace {

bool ticked(const Form& form, const std::string& name) {
    // A box absent from the form and one posted with an empty value both count as unticked.
    const auto v = form_value(form, name);
    return v && !v->empty();
}

std::int64_t flag(const Form& form, const char* name) {
    return ticked(form, name) ? 1 : 0;
}

} // namespace

std::vector<std::string> save_settings(db::Connection& conn, std::int64_t company_id,
                                       const Form& form) {
    std::vector<std::string> days;
    // Walking 0 to 6 keeps the list in order and free of duplicates: ticks on 5 and 1 are stored
    // as "1,5".
    for (int d = 0; d < 7; ++d)
        if (ticked(form, "tor_day_" + std::to_string(d)))
            days.push_back(std::to_string(d));
    if (days.empty())
        return {"Tick at least one day that counts for time off."};

    const std::string address =
        text::truncate(text::squeeze(form_text(form, "whosoff_email")), 200);
    if (!address.empty() && !mailer::valid_email(address))
        return {"The email address for Who's off doesn't look right (it should be like "
                "office@example.com)."};
    const std::int64_t weekly = flag(form, "whosoff_weekly");
    const std::int64_t on_request = flag(form, "whosoff_on_request");
    // An empty address passes the check above and is refused here only while one of the emails is
    // switched on.
    if ((weekly || on_request) && address.empty())
        return {"Type the email address for Who's off, or untick its emails."};

    db::Transaction tx(conn);
    tx.execute("UPDATE companies SET tor_weekdays = ?, tor_allow_over_balance = ?, "
               "tor_auto_apply = ?, tor_email_employee = ?, whosoff_email = ?, "
               "whosoff_weekly = ?, whosoff_on_request = ? WHERE id = ?",
               {text::join(days, ","), flag(form, "tor_allow_over_balance"),
                flag(form, "tor_auto_apply"), flag(form, "tor_email_employee"), address, weekly,
                on_request, company_id});
    tx.commit();
    return {};
}

} // namespace tw::timeoff
