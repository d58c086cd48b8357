// The electronic W-2 file of a company paying 200 employees every other week (26 finished
// payrolls), each with a 401(k) deferral, qualified overtime and reported tips, so every
// employee has an optional record; and the check of that file on its own.
#include "output/w2/efw2/efw2.hpp"
#include "report_company.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

namespace {

using Year = tw::bench::ReportCompany;

void fill(tw::db::Connection& conn, const Year& c) {
    tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
    // Names in plain letters, as SSA's name fields take them.
    conn.execute("UPDATE employees SET last_name='Worker' || char(65 + id % 26) || "
                 "char(65 + id / 26 % 26), address='12 Elm St Apt 4', city='Lansing', "
                 "state='MI', zip='48933', tip_occupation_code1='102' WHERE company_id=?",
                 {c.cid});
    tw::bench::add_w2_year(conn, c);
}

Year& year200() {
    static Year y("INSERT INTO companies (name, ein, address, city, state, zip) VALUES "
                  "('Acme', '38-1234567', '410 N Clinton, Suite 200', 'Lansing', 'MI', "
                  "'48933')",
                  fill, 200);
    return y;
}

tw::w2forms::Efw2Choices choices() {
    tw::w2forms::Efw2Choices c;
    c.bso_user_id = "AB12CD34";
    c.contact_name = "Pat Owner";
    c.contact_phone = "(517) 555-0100 x12";
    c.contact_email = "pat@acme.com";
    return c;
}

void BM_Efw2File(benchmark::State& state) {
    Year& y = year200();
    auto conn = tw::db::connect(y.db);
    const auto company = conn.query("SELECT * FROM companies WHERE id = ?", {y.cid}).at(0);
    for (auto _ : state) {
        std::vector<std::string> warnings;
        const std::string text = tw::w2forms::efw2(conn, company, 2026, choices(), &warnings);
        auto problems = tw::w2forms::validate(text, 2026, 184500.0);
        if (!problems.empty())
            state.SkipWithError(problems.front().c_str());
        benchmark::DoNotOptimize(problems);
    }
    state.counters["employees"] = 200;
}
BENCHMARK(BM_Efw2File)->Unit(benchmark::kMillisecond);

void BM_Efw2Check(benchmark::State& state) {
    Year& y = year200();
    auto conn = tw::db::connect(y.db);
    const auto company = conn.query("SELECT * FROM companies WHERE id = ?", {y.cid}).at(0);
    const std::string text = tw::w2forms::efw2(conn, company, 2026, choices());
    for (auto _ : state) {
        auto problems = tw::w2forms::validate(text, 2026, 184500.0);
        benchmark::DoNotOptimize(problems);
    }
}
BENCHMARK(BM_Efw2Check)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
