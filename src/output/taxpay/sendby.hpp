// The day by which to act on a tax payment so the money reaches the agency by its due date:
// business days before it, by the way it is paid (the bank's lead time for what a bank sends,
// the mail's days for a check).
#pragma once

#include <string>
#include <string_view>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

// The company's bank lead time in business days: its "taxpay_lead_days" as a whole number, 2
// when the record holds none (or blank text). A value that is no whole number, or above
// MAX_LEAD_DAYS, is refused with a UserError: the setup page never stores one, and counting
// back a huge number of days would never end.
inline constexpr int MAX_LEAD_DAYS = 365;
int lead_days(const db::Row& company);

// The business days before the due date the method needs: 1 online or by the accountant; the
// lead time, at least 1, for an ACH file, the bank's screen or a bank slip; 3 for a check, 5 to
// the UIA; 0 (act on the due date) for any other method or none.
int send_by_days(std::string_view method, std::string_view agency, const db::Row& company);

// The send-by date of a payment due on `due` (already a business day) to `agency` by `method`:
// that many business days before it on the tax calendar with the extra holidays `extra` (the
// agency detail "extra_holidays"); the due date itself for 0 days.
dates::Date send_by(dates::Date due, std::string_view method, std::string_view agency,
                    const db::Row& company, std::string_view extra = "");
// The same for a YYYY-MM-DD due date, answered as YYYY-MM-DD; std::invalid_argument naming any
// other text.
std::string send_by(std::string_view due, std::string_view method, std::string_view agency,
                    const db::Row& company, std::string_view extra = "");

} // namespace tw::taxpay
