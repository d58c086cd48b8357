// The pages that read a year's figures, on the year its users have: a company of 500 people paid
// every other week through 2026 (26 finished payrolls, 13,000 paychecks, each line carrying the
// detail and printed stub a finished check keeps), its returns of the year marked filed and its
// W-2 copies made, the clock standing on December 28. Each page is timed beside a plain
// signed-in page of the same run, so the ratio reads the same on a busy machine.
// TW_BENCH_SISTERS=1 adds a second company of the EIN with 250 people of its own.
#include <fmt/format.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_app.hpp"
#include "core/clock.hpp"
#include "output/made_forms_watch.hpp"
#include "output/reports/filings.hpp"

namespace {

using namespace tw;

constexpr int EMPLOYEES = 500;
constexpr int SISTER_EMPLOYEES = 250;

// What a finished line keeps beside its figures: the workweeks' detail and the stub as printed,
// some kilobytes each, as the engine writes them.
std::string detail_text(std::int64_t e, int k) {
    std::string s = fmt::format("{{\"employee\":{},\"payroll\":{},\"weeks\":[", e, k);
    for (int w = 0; w < 2; ++w) {
        if (w)
            s += ',';
        s += fmt::format("{{\"week\":{},\"hours\":40,\"rate\":\"25.00\",\"straight\":\"1000.00\","
                         "\"premium\":\"0.00\",\"days\":[",
                         w);
        for (int d = 0; d < 7; ++d)
            s += fmt::format("{}{{\"day\":{},\"hours\":\"{}\",\"job\":\"Shop floor\","
                             "\"note\":\"Regular shift with lunch taken\"}}",
                             d ? "," : "", d, d < 5 ? "8.00" : "0.00");
        s += "]}";
    }
    s += "],\"steps\":[";
    for (int i = 0; i < 24; ++i)
        s += fmt::format("{}{{\"step\":\"withholding step {}\",\"base\":\"1900.00\","
                         "\"rate\":\"0.0425\",\"amount\":\"80.75\"}}",
                         i ? "," : "", i);
    return s + "]}";
}

std::string printed_text(std::int64_t e) {
    std::string s = fmt::format("{{\"employee\":{},\"rows\":[", e);
    for (int i = 0; i < 30; ++i)
        s += fmt::format("{}[\"Row {} of the stub as it printed\",\"1,234.56\",\"12,345.67\"]",
                         i ? "," : "", i);
    return s + "]}";
}

struct YearOffice : bench::BenchApp {
    clock::testing::Scope day{"2026-12-28T10:00:00"};
    std::int64_t company = 0;

    std::int64_t add_company(db::Connection& c, const char* name, int employees, int first) {
        c.execute("INSERT INTO companies (name, ein, address, city, state, zip, pay_frequency, "
                  "mi_withholding_acct, paid_before_app) VALUES (?, '381234567', '100 Main St', "
                  "'Detroit', 'MI', '48201', 'biweekly', '123456789', 'no')",
                  {std::string(name)});
        const std::int64_t cid = c.last_insert_rowid();
        std::vector<std::int64_t> people;
        for (int i = 0; i < employees; ++i) {
            c.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, address, "
                      "city, state, zip, active, pay_type, hourly_rate, hire_date) VALUES (?, "
                      "'Pat', ?, ?, '1 Elm St', 'Detroit', 'MI', '48201', 1, 'hourly', 25, "
                      "'2020-01-06')",
                      {cid, fmt::format("Worker{:04d}", first + i),
                       fmt::format("123-45-{:04d}", first + i + 1)});
            people.push_back(c.last_insert_rowid());
        }
        // every other Friday from January 9
        dates::Date paid = dates::parse_date("2026-01-09");
        for (int k = 0; k < 26; ++k, paid += std::chrono::days(14)) {
            const std::string pay = dates::iso(paid);
            c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, 'final', 'regular', "
                      "0)",
                      {cid, pay, pay, pay});
            const std::int64_t run = c.last_insert_rowid();
            for (std::int64_t e : people)
                c.execute(
                    "INSERT INTO pay_lines (run_id, employee_id, detail, printed, reg_hours, "
                    "gross, fit_wages, ss_wages, med_wages, state_wages, fit, ss, medicare, "
                    "mi_tax, net, er_ss, er_medicare, ded_401k, futa, futa_wages, suta, "
                    "suta_subject, suta_wages, city_name, city_wages, city_tax, check_amount) "
                    "VALUES (?, ?, ?, ?, 80, 2000, 1900, 2000, 2000, 1900, 144.15, 124, 29, "
                    "71.27, 1531.58, 124, 29, 100, 12, 2000, 54, 2000, 2000, 'Detroit', 2000, 48, "
                    "1531.58)",
                    {run, e, detail_text(e, k), printed_text(e)});
        }
        return cid;
    }

    YearOffice() {
        {
            auto c = db::connect(db_path);
            company = add_company(c, "Acme Tool", EMPLOYEES, 0);
            if (const char* s = std::getenv("TW_BENCH_SISTERS"); s && *s == '1')
                add_company(c, "Acme Tool East", SISTER_EMPLOYEES, EMPLOYEES);
            c.commit();
        }
        {
            auto c = db::connect(db_path);
            for (int q = 1; q <= 4; ++q) {
                const std::string key = fmt::format("2026-Q{}", q);
                filings::mark_filed(c, company, "941", key, "2026-12-28", "", "");
                filings::mark_filed(c, company, "uia", key, "2026-12-28", "", "");
                filings::mark_filed(c, company, "mi5080", key, "2026-12-28", "", "");
            }
            for (const char* form : {"940", "w2", "mi5081"})
                filings::mark_filed(c, company, form, "2026", "2026-12-28", "", "");
            madeforms::keep_now(c, company, dates::local_today());
            // TW_BENCH_FILED_CHANGED=1: the first payroll voided after its returns were kept, so
            // the filed Q1 returns read otherwise now and draw as filed beside today's figures.
            if (const char* s = std::getenv("TW_BENCH_FILED_CHANGED"); s && *s == '1') {
                c.execute("UPDATE payroll_runs SET status = 'void' WHERE id = (SELECT MIN(id) "
                          "FROM payroll_runs WHERE company_id = ?)",
                          {company});
                c.commit();
            }
        }
        // The W-2 copies made once, as the owner would before handing them out.
        own_page("/reports/w2-copies?year=2026");
    }

    // A page that writes, opened from the program's own page as a click would.
    int own_page(const std::string& path) {
        httplib::Request req;
        req.method = "GET";
        req.target = path;
        const auto q = path.find('?');
        req.path = path.substr(0, q);
        if (q != std::string::npos)
            httplib::detail::parse_query_text(path.substr(q + 1), req.params);
        req.remote_addr = "127.0.0.1";
        req.headers.emplace("Host", "127.0.0.1:5000");
        req.headers.emplace("Sec-Fetch-Site", "same-origin");
        req.headers.emplace("Cookie", "ledgerbay_session=" + cookie);
        httplib::Response res;
        app->handle(req, res);
        benchmark::DoNotOptimize(res.body.data());
        return res.status;
    }
};

YearOffice& office() {
    static YearOffice o;
    return o;
}

void BM_PlainPage(benchmark::State& state) {
    office().page(state, "/your-pages");
}
BENCHMARK(BM_PlainPage)->Unit(benchmark::kMillisecond);

// The page drawn again, and the page drawn first after a commit that changes nothing it shows
// (a setting saved): what is kept while the data stands is read again then.
void after_commit(benchmark::State& state, const std::string& path) {
    if (const int status = office().get(path); status != 200) {
        state.SkipWithError((std::to_string(status) + ": " + path).c_str());
        return;
    }
    auto c = db::connect(office().db_path);
    static int touches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('bench_touch', ?)",
                  {std::to_string(++touches)});
        c.commit();
        state.ResumeTiming();
        office().get(path);
    }
}

#define TW_YEAR_PAGE(NAME, PATH)                                                                   \
    void BM_##NAME(benchmark::State& state) {                                                      \
        office().page(state, PATH);                                                                \
    }                                                                                              \
    BENCHMARK(BM_##NAME)->Unit(benchmark::kMillisecond);                                           \
    void BM_##NAME##AfterCommit(benchmark::State& state) {                                         \
        after_commit(state, PATH);                                                                 \
    }                                                                                              \
    BENCHMARK(BM_##NAME##AfterCommit)->Unit(benchmark::kMillisecond)

TW_YEAR_PAGE(Dashboard, "/");
TW_YEAR_PAGE(PayrollList, "/payroll/");
TW_YEAR_PAGE(ReturnsPage, "/tax-payments/returns");
TW_YEAR_PAGE(Form941Q4, "/reports/941?year=2026&quarter=4");
TW_YEAR_PAGE(Form941Q4Pdf, "/reports/941?year=2026&quarter=4&format=pdf");
TW_YEAR_PAGE(Form940, "/reports/940?year=2026");
TW_YEAR_PAGE(Form941Q1, "/reports/941?year=2026&quarter=1");
TW_YEAR_PAGE(Form941Q1Pdf, "/reports/941?year=2026&quarter=1&format=pdf");
TW_YEAR_PAGE(UiaQ1, "/reports/uia1028?year=2026&quarter=1");
TW_YEAR_PAGE(UiaQ4, "/reports/uia1028?year=2026&quarter=4");
TW_YEAR_PAGE(W2Worksheet, "/reports/w2?year=2026");
// Making the copies writes down that they were made: a commit on every request.
void BM_W2CopiesPdf(benchmark::State& state) {
    const std::string path = "/reports/w2-copies?year=2026";
    if (office().own_page(path) != 200) {
        state.SkipWithError("the W-2 copies were not made");
        return;
    }
    for (auto _ : state)
        office().own_page(path);
}
BENCHMARK(BM_W2CopiesPdf)->Unit(benchmark::kMillisecond);
TW_YEAR_PAGE(W2FilePage, "/reports/w2-file?year=2026");

} // namespace

BENCHMARK_MAIN();
