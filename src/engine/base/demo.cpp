#include "engine/base/demo.hpp"

#include "store/companies.hpp"
#include "store/transaction.hpp"

namespace tw::demo {

namespace {

struct SampleEmployee {
    const char* first;
    const char* last;
    const char* city;
    double rate;
    const char* hired;
};

// Made-up people: no real names, no SSNs, no bank accounts.
constexpr SampleEmployee SAMPLE[] = {{"Avery", "Sample", "Lansing", 18.50, "2023-03-06"},
                                     {"Jordan", "Example", "Okemos", 22.00, "2021-08-16"},
                                     {"Riley", "Practice", "Lansing", 16.75, "2024-05-13"}};

} // namespace

std::vector<std::int64_t> demo_ids(db::Connection& conn) {
    std::vector<std::int64_t> ids;
    for (const auto& row : conn.query("SELECT id FROM companies WHERE is_demo=1"))
        ids.push_back(row.integer("id"));
    return ids;
}

std::int64_t build(db::Connection& conn) {
    const std::int64_t id = companies::add(conn, DEMO_NAME);
    conn.execute("UPDATE companies SET is_demo = 1, city = 'Lansing', zip = '48933', "
                 "pay_frequency = 'biweekly' WHERE id = ?",
                 {db::Value(id)});
    for (const auto& e : SAMPLE)
        conn.execute("INSERT INTO employees (company_id, first_name, last_name, city, state, "
                     "hourly_rate, hire_date, active) VALUES (?, ?, ?, ?, 'MI', ?, ?, 1)",
                     {db::Value(id), db::Value(std::string(e.first)),
                      db::Value(std::string(e.last)), db::Value(std::string(e.city)),
                      db::Value(e.rate), db::Value(std::string(e.hired))});
    return id;
}

std::int64_t reset(db::Connection& conn) {
    db::Transaction tx(conn);
    const auto old = demo_ids(conn);
    const std::int64_t id = build(conn);
    for (auto old_id : old)
        tx.execute("DELETE FROM companies WHERE id = ? AND is_demo = 1", {db::Value(old_id)});
    tx.commit();
    if (conn.in_transaction())
        conn.commit();
    return id;
}

int remove_all(db::Connection& conn) {
    int n = 0;
    for (auto id : demo_ids(conn))
        n += companies::remove(conn, id) ? 1 : 0;
    return n;
}

} // namespace tw::demo
