// Giving the written notice of an overpayment (by hand, e-mail or mail) and keeping a copy of
// every letter made, sent or failed: the day the notice counts as received decides from which
// paycheck deductions may start. Letters go out by e-mail locked with the employee's pay-stub
// password, which the e-mail names only by its description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/corrections/records.hpp"
#include "output/mail/mailer.hpp"
#include "store/db.hpp"

namespace tw::letters {

// Adds a kept letter (the PDF as made, never the locked copy) and answers its id. Doesn't
// commit.
std::int64_t keep_letter(db::Connection& conn, const corrections::Overpayment& op,
                         const std::string& kind, const std::string& method,
                         const std::string& data, const std::string& sent_to = "",
                         const std::string& status = "made", const std::string& note = "");

// A kept letter without its PDF.
struct Kept {
    std::int64_t id = 0;
    std::string kind, method, made_at, sent_to, status, note;
};
std::vector<Kept> letters(db::Connection& conn, std::int64_t overpayment_id);

// E-mails the letter and keeps it; answers the address. The send is claimed first (the letter
// kept as "sending" and committed), so a second click meanwhile or a moment after is refused
// and nothing goes twice; the letter is then marked "sent" or "failed" and committed, a failure
// before its tw::UserError.
std::string email_letter(db::Connection& conn, const db::Row& company,
                         const corrections::Overpayment& op, const std::string& kind,
                         const std::string& data, const mailer::Connect& connect = nullptr);

// A number of days until a mailed notice counts as received that isn't one: said beside the
// box it was typed in.
class MailDaysRefused : public UserError {
public:
    using UserError::UserError;
};

// The days typed, from 0 to 30, or a MailDaysRefused.
int read_mail_days(const std::string& typed);

// Records the notice as given and answers the day it counts as received; commits and figures
// the employee's drafts again. `given` is the day the signed copy came back or the mailing
// date; `mail_days` as typed (none: the stored days).
std::string give_notice(db::Connection& conn, const db::Row& company,
                        const corrections::Overpayment& op, const std::string& how,
                        const std::string& given = "",
                        const std::optional<std::string>& mail_days = std::nullopt,
                        const mailer::Connect& connect = nullptr,
                        std::optional<dates::Date> today = std::nullopt);

// Changes the business days a mailed notice takes, and the day it counts as received with them.
void set_mail_days(db::Connection& conn, const db::Row& company, const corrections::Overpayment& op,
                   const std::string& days);

} // namespace tw::letters
