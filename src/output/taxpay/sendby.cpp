/*
 * Counts back from a tax payment's due date to the day to act on it. Both send_by() forms go
 * through send_by_days(), which picks the number of business days by method and asks lead_days()
 * only for payments a bank sends. A bad lead time in the company row therefore raises its
 * UserError for those methods alone.
 */
#include "output/taxpay/sendby.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "taxes/taxpay/calendar.hpp"

namespace tw::taxpay {

namespace {

// The stored value is not shown: the sentence tells the user where to put it right.
[[noreturn]] void refuse() {
    throw UserError("The bank lead time in Tax payment setup must be a whole number of days "
                    "from 0 to " +
                    std::to_string(MAX_LEAD_DAYS) + ".");
}

} // namespace

// The value may be stored as an integer, a real or text; each form is brought to one int64 before
// the shared limits apply.
int lead_days(const db::Row& company) {
    constexpr const char* COLUMN = "taxpay_lead_days";
    if (!company.has(COLUMN) || company.is_null(COLUMN))
        return 2;
    const db::Value& v = company[COLUMN];
    std::int64_t n = 0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        n = *i;
    } else if (const auto* d = std::get_if<double>(&v)) {
        // A whole number stored as a real (2.0) reads as that number; 2.5 is no whole number.
        if (!std::isfinite(*d) || *d != std::trunc(*d) || std::fabs(*d) > MAX_LEAD_DAYS)
            refuse();
        // The range test above comes first because converting a real too large for the integer
        // type is undefined.
        n = static_cast<std::int64_t>(*d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        const std::string t = text::strip(*s);
        if (t.empty())
            return 2;
        const char* first = t.data();
        const char* last = t.data() + t.size();
        if (*first == '+')
            ++first;
        // from_chars takes no leading plus, so it is skipped by hand: "+3" reads as 3. Text left
        // over, as in "3 days", or a number too big for int64 is refused.
        const auto [end, ec] = std::from_chars(first, last, n);
        if (first == last || ec != std::errc() || end != last)
            refuse();
    } else {
        refuse();
    }
    if (n > MAX_LEAD_DAYS)
        refuse();
    // Any negative number becomes -1, which keeps the cast to int in range.
    return static_cast<int>(std::max<std::int64_t>(n, -1));
}

int send_by_days(std::string_view method, std::string_view agency, const db::Row& company) {
    if (method == "electronic" || method == "accountant")
        return 1;
    // The floor of 1 turns a lead time of 0 or -1 into one business day.
    if (method == "ach_file" || method == "bank_screen" || method == "bank_slip")
        return std::max(lead_days(company), 1);
    if (method == "check")
        return agency == "uia" ? 5 : 3;
    return 0;
}

dates::Date send_by(dates::Date due, std::string_view method, std::string_view agency,
                    const db::Row& company, std::string_view extra) {
    return sub_business_days(due, send_by_days(method, agency, company), extra);
}

std::string send_by(std::string_view due, std::string_view method, std::string_view agency,
                    const db::Row& company, std::string_view extra) {
    return dates::iso(send_by(dates::parse_date(due), method, agency, company, extra));
}

} // namespace tw::taxpay
