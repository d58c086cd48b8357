/*
 * Throws std::logic_error from each of its three functions whatever the arguments, so a call
 * returns no text and touches neither the rows nor the connection.
 */
#include "output/mail/timeoff_mail.hpp"

#include <stdexcept>

namespace tw::timeoff {

std::string date_text(const std::string&, const std::string&) {
    throw std::logic_error("timeoff::date_text is not built yet");
}

std::pair<std::string, std::string> decision_email(const db::Row&, const db::Row&, const db::Row&) {
    throw std::logic_error("timeoff::decision_email is not built yet");
}

std::string notify(db::Connection&, const db::Row&, std::int64_t, const mailer::Connect&) {
    throw std::logic_error("timeoff::notify is not built yet");
}

} // namespace tw::timeoff
