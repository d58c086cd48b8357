#include "timekeeping/holiday_birthday.hpp"

namespace tw::holidays {

int apply_birthdays(db::Connection& /*conn*/, const db::Row& /*company*/, std::int64_t /*run_id*/,
                    const db::Rows& /*emps*/, dates::Date /*ps*/, dates::Date /*pe*/,
                    const std::set<dates::Date>& /*off_dates*/, const RowKeys& /*kept*/) {
    return 0;
}

} // namespace tw::holidays
