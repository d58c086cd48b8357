// The employee list and the finder as a user meets them: a company of 2,000 employees (a tenth
// of them inactive, every one with a sealed SSN), its list page by page, searched and sorted by
// number, and the finder's three kinds of search, dispatched in-process through the real
// application over a real encrypted database.
#include <string>

#include "bench_app.hpp"
#include "store/fieldcrypt.hpp"

namespace {

using namespace tw;

constexpr int EMPLOYEES = 2000;

struct Office : bench::BenchApp {
    Office() {
        auto c = db::connect(db_path);
        c.execute("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'biweekly')");
        const std::int64_t company = c.last_insert_rowid();
        static const char* const LAST[] = {"Smith",     "Johnson", "Williams", "Brown",
                                           "Jones",     "Garcia",  "Miller",   "Davis",
                                           "Rodriguez", "Martinez"};
        for (int i = 0; i < EMPLOYEES; ++i) {
            const std::string n = std::to_string(1000 + i);
            const std::string ssn = "123-45-" + n.substr(0, 4);
            c.execute("INSERT INTO employees (company_id, first_name, last_name, "
                      "employee_number, timeclock_id, ssn, ssn_last4, active, pay_type, "
                      "hourly_rate, hire_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'hourly', 22.5, "
                      "'2020-01-06')",
                      {company, "Pat" + n, std::string(LAST[i % 10]) + n.substr(2), n, "T" + n,
                       fieldcrypt::seal(c, ssn), n.substr(0, 4),
                       std::int64_t{i % 10 == 9 ? 0 : 1}});
        }
        c.commit();
    }
};

Office& office() {
    static Office o;
    return o;
}

void page(benchmark::State& state, const std::string& path) {
    office().page(state, path);
}

void BM_ListFirstPage(benchmark::State& state) {
    page(state, "/employees/");
}
void BM_ListLastPage(benchmark::State& state) {
    page(state, "/employees/?status=all&page=80");
}
void BM_ListSortedByNumber(benchmark::State& state) {
    page(state, "/employees/?status=all&sort=number&page=40");
}
void BM_ListSearchByName(benchmark::State& state) {
    page(state, "/employees/?q=smith&status=all");
}
void BM_FindByName(benchmark::State& state) {
    page(state, "/employees/find?q=smi");
}
void BM_FindByNumber(benchmark::State& state) {
    page(state, "/employees/find?id=15");
}
void BM_FindByLastFour(benchmark::State& state) {
    page(state, "/employees/find?q=1999");
}

BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListLastPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSortedByNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSearchByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByLastFour)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
