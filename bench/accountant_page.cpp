// Reports > For your accountant as an owner opens it at the end of a quarter: 200 employees with
// two years of weekly payrolls (104 finished payrolls, 20,800 paychecks). The page makes each
// chosen payroll's journal entry, sums them by account and works out what changed since the last
// export; a year of 52 payrolls is the most a choice holds.
#include <string>

#include "bench_app.hpp"
#include "core/dates.hpp"

namespace {

using namespace tw;

constexpr int EMPLOYEES = 200;
constexpr int WEEKS = 104;

struct Books : bench::BenchApp {
    std::string quarter, year;
    Books() {
        auto c = db::connect(db_path);
        const auto seeded = bench::seed_weekly_company(c, EMPLOYEES, WEEKS);
        c.commit();
        const auto ymd = std::chrono::year_month_day{seeded.last_friday};
        const std::string y = std::to_string(static_cast<int>(ymd.year()));
        const unsigned q = (static_cast<unsigned>(ymd.month()) - 1) / 3 + 1;
        quarter = "/accountant/?acct_period=quarter&acct_year=" + y +
                  "&acct_quarter=" + std::to_string(q);
        year = "/accountant/?acct_period=year&acct_year=" + y;
    }
};

Books& books() {
    static Books b;
    return b;
}

void BM_AccountantPageQuarter(benchmark::State& state) {
    books().page(state, books().quarter);
}

void BM_AccountantPageYear(benchmark::State& state) {
    books().page(state, books().year);
}

} // namespace

BENCHMARK(BM_AccountantPageQuarter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountantPageYear)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
