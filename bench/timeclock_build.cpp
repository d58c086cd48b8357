// Building an import's time entries from its stored rows: a 2,000-row and a 20,000-row file (the
// largest a file may hold) of 50 employees' punches, to show the time grows with the rows alone.
#include "store/db.hpp"
#include "timekeeping/timeclock/entries.hpp"
#include "timekeeping/timeclock/imports.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

namespace tc = tw::timeclock;

constexpr int EMPLOYEES = 50;

// One company with 50 employees and two stored imports, made once and shared by both sizes.
struct Folder {
    std::filesystem::path dir;
    std::string db;
    std::int64_t company = 0;
    std::map<int, std::int64_t> imports; // rows -> import
    Folder() {
        char pattern[] = "/tmp/tw-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        db = (dir / "payroll.db").string();
        auto conn = tw::db::connect(db, std::string(32, '\x5a'));
        tw::db::init_db(conn);
        conn.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company = conn.last_insert_rowid();
        // Clock numbers run from 0100 to 0149, the same numbers the punch rows carry in their
        // first column, so every row belongs to a known employee.
        for (int e = 0; e < EMPLOYEES; ++e)
            conn.execute("INSERT INTO employees (company_id, first_name, last_name, timeclock_id) "
                         "VALUES (?, ?, ?, ?)",
                         {company, fmt::format("First{}", e), fmt::format("Last{}", e),
                          fmt::format("{:04}", 100 + e)});
        conn.commit();
        for (int n : {2000, 20000}) {
            // The header line is a row too, so the list holds n + 1 rows.
            std::vector<tc::FileRow> rows = {{"Emp ID", "Name", "Date", "In", "Out", "Hours"}};
            for (int i = 0; i < n; ++i) {
                // Employees take turns and the day moves on after each round of 50: row 1234 is
                // employee 34 on day 1 + 24 % 28 = 25. In the larger file each employee has 400
                // rows over 28 days, so days repeat.
                const int e = i % EMPLOYEES, day = 1 + (i / EMPLOYEES) % 28;
                const int start = 6 + i % 5;
                // Every shift lasts 8 hours 30 minutes: row 1234 is 10:04 to 18:34 with Hours left
                // empty. Every seventh row, from row 0, also states 8.5, which agrees with its
                // punches.
                rows.push_back({fmt::format("{:04}", 100 + e), fmt::format("Last{}, First{}", e, e),
                                fmt::format("2026-02-{:02}", day),
                                fmt::format("{}:0{}", start, i % 10),
                                fmt::format("{}:3{}", start + 8, i % 10), i % 7 ? "" : "8.5"});
            }
            imports[n] = tc::create_import(conn, company, fmt::format("clock-{}.csv", n), rows);
        }
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};

Folder& folder() {
    static Folder f;
    return f;
}

void BM_BuildEntries(benchmark::State& state) {
    Folder& f = folder();
    auto conn = tw::db::connect(f.db, std::string(32, '\x5a'));
    const auto company = *tw::db::get_company(conn, f.company);
    tc::Mapping m;
    // Gives positions in the header above: 0 Emp ID, 1 Name, 2 Date, 3 In, 4 Out, 5 Hours. An
    // entry with no value has no column in this file.
    m.columns = {0, 1, std::nullopt, std::nullopt, 2, 3, 4, 5, std::nullopt};
    // at throws for a size the constructor did not store, so the Arg values below must match its
    // list.
    const std::int64_t iid = f.imports.at(int(state.range(0)));
    for (auto _ : state)
        tc::build_entries(conn, company, iid, m);
    // Reports rows per second; about the same rate at both sizes means the time grows in step with
    // the rows.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildEntries)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
