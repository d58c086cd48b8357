// Company Setup's save with a year filed: three companies of one EIN paying 500 employees each
// every other week, every 2026 return marked filed and the W-2 copies of each company made. The
// save's cost is the watch it keeps over those forms: made before the write, asked what changed
// before the commit. Measured twice: the watch alone around one column's write, undone; and the
// whole save as the page posts it, of a setting no form reads (the phone) and of those the
// returns and W-2s filed do read (the name and address, the deposit schedule, the Michigan
// frequency, the UIA rate), each saved back and forth.
#include "bench_app.hpp"
#include "core/clock.hpp"
#include "core/dates.hpp"
#include "output/made_forms_watch.hpp"
#include "output/w2/made.hpp"
#include "report_company.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "web/request.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Year = tw::bench::ReportCompany;

void fill(tw::db::Connection& conn, const Year& c) {
    tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
    tw::bench::add_w2_year(conn, c);
    // Two more companies of the same EIN, each with its own 500 people and the same year.
    for (const char* name : {"Acme East", "Acme West"}) {
        conn.execute("INSERT INTO companies (name, ein, ein_shared_ok) VALUES (?, '38-1234567', 1)",
                     {std::string(name)});
        const std::int64_t other = conn.last_insert_rowid();
        conn.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) SELECT ?, "
                     "first_name, last_name || ?, '987-' || substr(ssn, 5) FROM employees WHERE "
                     "company_id = ?",
                     {other, std::string(name), c.cid});
        for (int k = 0; k < 26; ++k) {
            const std::string pay = tw::bench::biweekly_pay_date(k);
            conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                         "pay_date, status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                         {other, pay, pay, pay});
            const std::int64_t run = conn.last_insert_rowid();
            conn.execute(
                "INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                "med_wages, state_wages, fit, ss, medicare, mi_tax, net, er_ss, er_medicare) "
                "SELECT ?, e.id, 2000, 1900, 2000, 2000, 1900, 144.15, 124, 29, 71.27, 1531.58, "
                "124, 29 FROM employees e WHERE e.company_id = ?",
                {run, other});
        }
    }
    conn.execute("UPDATE companies SET ein_shared_ok = 1");
    for (const auto& r : conn.query("SELECT id FROM companies")) {
        const std::int64_t id = r.integer("id");
        conn.execute("INSERT INTO change_log (at, company_id, kind, entity, note) VALUES "
                     "('2027-01-20 10:00:00', ?, 'w2', 'company', ?)",
                     {id, tw::w2forms::copies_log_note(2026)});
    }
    for (const char* key : {"2026-Q1", "2026-Q2", "2026-Q3", "2026-Q4"})
        for (const char* form : {"941", "uia"})
            conn.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                         "(?, ?, ?, '2027-01-25')",
                         {c.cid, std::string(form), std::string(key)});
    for (const char* form : {"940", "mi5081", "w2"})
        conn.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                     "(?, ?, '2026', '2027-01-25')",
                     {c.cid, std::string(form)});
}

Year& year() {
    static Year y("INSERT INTO companies (name, ein) VALUES ('Acme', '38-1234567')", fill, 500);
    return y;
}

// The save of one column with its line of the change history, under the watch, undone.
void save(benchmark::State& state, const std::string& column, const std::string& value) {
    Year& y = year();
    auto conn = tw::db::connect(y.db);
    const tw::dates::Date today = *tw::dates::read_date("2027-02-10");
    tw::madeforms::keep_all(conn, today); // the forms kept once, as when they were made
    for (auto _ : state) {
        tw::db::Transaction tx(conn);
        tw::madeforms::Watch watch(conn, y.cid, today);
        tx.execute("UPDATE companies SET " + column + " = ? WHERE id = ?", {value, y.cid});
        // the save's line of the change history
        tx.execute("INSERT INTO change_log (at, company_id, kind, entity, entity_id, field, "
                   "new_value) VALUES ('2027-02-10 10:00:00', ?, 'company', 'company', ?, ?, ?)",
                   {y.cid, y.cid, column, value});
        auto changed = watch.changed();
        benchmark::DoNotOptimize(changed);
    }
    state.counters["employees"] = 1500;
}

void BM_CompanySetupSave(benchmark::State& state) {
    save(state, "phone", "517-555-0100");
}
BENCHMARK(BM_CompanySetupSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// A setting the 941s read: each of them figured once, the W-2s not.
void BM_CompanySetupSaveOfTheDepositSchedule(benchmark::State& state) {
    save(state, "depositor_schedule", "semiweekly");
}
BENCHMARK(BM_CompanySetupSaveOfTheDepositSchedule)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole save through the page.

using Fields = std::vector<std::pair<std::string, std::string>>;

// The text of an attribute of a tag ("" when it has none), its entities read back.
std::string attr(const std::string& tag, const std::string& name) {
    const auto at = tag.find(" " + name + "=\"");
    if (at == std::string::npos)
        return "";
    const auto from = at + name.size() + 3;
    std::string v = tag.substr(from, tag.find('"', from) - from);
    for (const auto& [code, ch] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
        for (auto p = v.find(code); p != std::string::npos; p = v.find(code, p + ch.size()))
            v.replace(p, code.size(), ch);
    return v;
}

// What the Company Setup form posts as the page drew it: text and hidden boxes, ticked boxes and
// radios, the chosen option of each list (the first when none is).
Fields form_as_drawn(const std::string& body) {
    const auto start = body.find("id=\"company-form\"");
    const std::string form = body.substr(start, body.find("</form>", start) - start);
    Fields out;
    for (auto at = form.find("<input "); at != std::string::npos;
         at = form.find("<input ", at + 1)) {
        const std::string tag = form.substr(at, form.find('>', at) - at);
        const std::string n = attr(tag, "name"), t = attr(tag, "type");
        if (n.empty() || n == "csrf_token" ||
            ((t == "checkbox" || t == "radio") && tag.find(" checked") == std::string::npos))
            continue;
        out.emplace_back(n, attr(tag, "value"));
    }
    for (auto at = form.find("<select "); at != std::string::npos;
         at = form.find("<select ", at + 1)) {
        const auto end = form.find("</select>", at);
        const std::string n = attr(form.substr(at, form.find('>', at) - at), "name");
        std::string first, chosen;
        for (auto o = form.find("<option ", at); o != std::string::npos && o < end;
             o = form.find("<option ", o + 1)) {
            const std::string tag = form.substr(o, form.find('>', o) - o + 1);
            const std::string v = attr(tag, "value");
            if (first.empty())
                first = v;
            if (chosen.empty() && tag.find(" selected") != std::string::npos)
                chosen = v;
        }
        if (!n.empty())
            out.emplace_back(n, chosen.empty() ? first : chosen);
    }
    return out;
}

struct PageYear {
    tw::clock::testing::Scope clock{"2027-02-10T10:00", true};
    tw::bench::BenchApp app;
    std::int64_t cid = 0;
    std::string cookie;

    PageYear() {
        auto conn = tw::db::connect(app.db_path);
        tw::taxtables::install_bundled(conn, TW_SOURCE_DIR "/tax_tables");
        std::vector<std::int64_t> ids;
        for (const char* name : {"Acme", "Acme East", "Acme West"}) {
            conn.execute("INSERT INTO companies (name, ein, ein_shared_ok, address, city, state, "
                         "zip, phone, mi_withholding_acct, mi_uia_acct, depositor_schedule, "
                         "mi_filing_frequency) VALUES (?, '38-1234567', 1, '1 Main St', "
                         "'Lansing', 'MI', '48933', '517-555-0100', '38-1234567', '1234567890', "
                         "'monthly', 'quarterly')",
                         {std::string(name)});
            const std::int64_t id = conn.last_insert_rowid();
            ids.push_back(id);
            conn.execute(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i "
                "< 500) INSERT INTO employees (company_id, first_name, last_name, ssn, "
                "address, city, state, zip, hire_date) SELECT ?, 'Pat', ? || i, "
                "printf('%03d-45-%04d', ?, i), i || ' Elm St', 'Lansing', 'MI', "
                "'48933', '2020-01-06' FROM n",
                {id, std::string(name) + " Worker", static_cast<std::int64_t>(100 + ids.size())});
            // Every other Friday of 2026, from January 2.
            for (int k = 0; k < 26; ++k) {
                const auto day = *tw::dates::read_date("2026-01-02") + std::chrono::days(14 * k);
                const std::string pay = tw::dates::iso(day),
                                  start = tw::dates::iso(day - std::chrono::days(19)),
                                  end = tw::dates::iso(day - std::chrono::days(6));
                conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                             "pay_date, status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                             {id, start, end, pay});
                conn.execute(
                    "INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                    "med_wages, state_wages, fit, ss, medicare, mi_tax, net, er_ss, er_medicare, "
                    "ded_401k, futa, suta) SELECT ?, e.id, 2000, 1900, 2000, 2000, 1900, 144.15, "
                    "124, 29, 71.27, 1531.58, 124, 29, 100, 0, 0 FROM employees e WHERE "
                    "e.company_id = ?",
                    {conn.last_insert_rowid(), id});
            }
            conn.execute("INSERT INTO change_log (at, company_id, kind, entity, note) VALUES "
                         "('2027-01-20 10:00:00', ?, 'w2', 'company', ?)",
                         {id, tw::w2forms::copies_log_note(2026)});
        }
        cid = ids.front();
        for (const char* key : {"2026-Q1", "2026-Q2", "2026-Q3", "2026-Q4"})
            for (const char* form : {"941", "uia", "mi5080"})
                conn.execute("INSERT INTO filings (company_id, form, period_key, filed_date) "
                             "VALUES (?, ?, ?, '2027-01-25')",
                             {cid, std::string(form), std::string(key)});
        for (const char* form : {"940", "mi5081", "w2"})
            conn.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES "
                         "(?, ?, '2026', '2027-01-25')",
                         {cid, std::string(form)});
        conn.commit();
        tw::madeforms::keep_all(conn, *tw::dates::read_date("2027-02-10"));
        auto s = tw::web::session_cookie::decode(app.cookie, app.app->secret_key);
        (*s)[tw::web::session_keys::COMPANY_ID] = std::to_string(cid);
        (*s)[tw::web::session_keys::CSRF] = "bench-token";
        cookie = tw::web::session_cookie::encode(*s, app.app->secret_key);
    }

    httplib::Response ask(const std::string& method, const std::string& body) {
        httplib::Request req;
        req.method = method;
        req.target = req.path = "/company/settings";
        req.remote_addr = "127.0.0.1";
        req.headers.emplace("Host", "127.0.0.1:5000");
        req.headers.emplace("Origin", "http://127.0.0.1:5000");
        req.headers.emplace("Cookie", "ledgerbay_session=" + cookie);
        if (method == "POST") {
            req.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
            req.body = body;
        }
        httplib::Response res;
        app.app->handle(req, res);
        return res;
    }
};

PageYear& page_year() {
    static PageYear y;
    return y;
}

// Saves the form as drawn with `changes` over it, and again with `back` (each timed), ticking
// that the forms it changes are to be corrected: each save writes and asks what it changed.
void page_save(benchmark::State& state, const Fields& changes, const Fields& back) {
    PageYear& y = page_year();
    const auto drawn = y.ask("GET", "");
    if (drawn.status != 200) {
        state.SkipWithError(("GET " + std::to_string(drawn.status)).c_str());
        return;
    }
    const Fields form = form_as_drawn(drawn.body);
    const auto body_with = [&](const Fields& over) {
        std::string out = "csrf_token=bench-token&confirm_w2=1";
        for (auto [k, v] : form) {
            for (const auto& [ok, ov] : over)
                if (ok == k)
                    v = ov;
            out += "&" + k + "=" + tw::web::url_quote(v);
        }
        return out;
    };
    const std::string there = body_with(changes), again = body_with(back);
    // Saved once as drawn first: a company saved for the first time stores the boxes' defaults.
    if (const auto first = y.ask("POST", body_with({})); first.status != 302) {
        state.SkipWithError(("POST " + std::to_string(first.status)).c_str());
        return;
    }
    bool forth = true;
    for (auto _ : state) {
        const auto res = y.ask("POST", forth ? there : again);
        if (res.status != 302) {
            state.SkipWithError(
                ("POST " + std::to_string(res.status) + res.body.substr(0, 2000)).c_str());
            return;
        }
        forth = !forth;
    }
    state.counters["employees"] = 1500;
}

void BM_PageSaveOfThePhone(benchmark::State& state) {
    page_save(state, {{"phone", "517-555-0199"}}, {{"phone", "517-555-0100"}});
}
BENCHMARK(BM_PageSaveOfThePhone)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_PageSaveOfTheNameAndAddress(benchmark::State& state) {
    page_save(state, {{"name", "Acme Tool"}, {"address", "2 Main St"}},
              {{"name", "Acme"}, {"address", "1 Main St"}});
}
BENCHMARK(BM_PageSaveOfTheNameAndAddress)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_PageSaveOfTheDepositSchedule(benchmark::State& state) {
    page_save(state, {{"depositor_schedule", "semiweekly"}}, {{"depositor_schedule", "monthly"}});
}
BENCHMARK(BM_PageSaveOfTheDepositSchedule)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_PageSaveOfTheMichiganFrequency(benchmark::State& state) {
    page_save(state, {{"mi_filing_frequency", "monthly"}}, {{"mi_filing_frequency", "quarterly"}});
}
BENCHMARK(BM_PageSaveOfTheMichiganFrequency)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_PageSaveOfTheUiaRate(benchmark::State& state) {
    page_save(state, {{"suta_rate_pct", "3.1"}, {"suta_rate_year", "2026"}},
              {{"suta_rate_pct", "2.7"}, {"suta_rate_year", "2026"}});
}
BENCHMARK(BM_PageSaveOfTheUiaRate)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

BENCHMARK_MAIN();
