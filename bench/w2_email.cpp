// E-mailing the W-2s of a year of 26 finished payrolls for 200 consenting employees: each W-2
// drawn from the one read of the year's figures, locked with its password and handed to a mail
// session that keeps nothing, with a sent-log row claimed and finished for each.
#include "output/w2/mail.hpp"
#include "report_company.hpp"
#include "taxes/tables/store.hpp"

#include <benchmark/benchmark.h>

namespace {

using Year = tw::bench::ReportCompany;

// A mail session that accepts every message and sends nothing.
class Nowhere : public tw::mailer::Session {
public:
    void send(const tw::mailer::Message&) override {}
    void close() override {}
};

void fill(tw::db::Connection& conn, const Year& c) {
    tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
    tw::bench::add_w2_year(conn, c);
    conn.execute("UPDATE employees SET email='w2-' || id || '@example.com', "
                 "w2_consent_date='2026-01-02', w2_consent_how='email_test'");
    conn.execute("UPDATE companies SET email_smtp_host='127.0.0.1', email_from_address="
                 "'payroll@acme.example', email_pin_kind='ssn_zip'");
    conn.commit();
}

Year& year() {
    static Year y("INSERT INTO companies (name, ein) VALUES ('Acme', '38-1234567')", fill, 200);
    return y;
}

void BM_W2Email(benchmark::State& state) {
    Year& y = year();
    auto conn = tw::db::connect(y.db);
    const auto company = conn.query("SELECT * FROM companies WHERE id = ?", {y.cid}).at(0);
    tw::w2mail::SendOptions o;
    o.today = tw::dates::parse_date("2027-01-05");
    o.skip_sent = false; // every run sends to everyone again
    o.connect = [](tw::db::Connection&, const tw::db::Row&) -> tw::mailer::SessionPtr {
        return std::make_unique<Nowhere>();
    };
    for (auto _ : state) {
        const auto r = tw::w2mail::send(conn, company, 2026, o);
        if (r.sent != 200)
            state.SkipWithError("not every W-2 went");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_W2Email)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
