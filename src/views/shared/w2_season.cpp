#include "views/shared/w2_season.hpp"

#include <chrono>

namespace tw::views::w2_season {

namespace {

unsigned month_of(dates::Date today) {
    return static_cast<unsigned>(std::chrono::year_month_day(today).month());
}

} // namespace

int w2_year(dates::Date today) {
    const int year = static_cast<int>(std::chrono::year_month_day(today).year());
    return month_of(today) <= 2 ? year - 1 : year;
}

bool in_season(dates::Date today) {
    const unsigned m = month_of(today);
    return m == 12 || m <= 2;
}

} // namespace tw::views::w2_season
