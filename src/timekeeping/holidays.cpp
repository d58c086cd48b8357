#include "timekeeping/holidays.hpp"

#include <array>
#include <chrono>
#include <cstdio>

#include "core/numbers.hpp"

namespace tw::holidays {

std::vector<Chosen> chosen(db::Connection& conn, const db::Row& company) {
    std::vector<Chosen> out;
    const std::int64_t id = company.integer("id");
    for (const auto& r : conn.query("SELECT hkey, paid, premium FROM company_holidays WHERE "
                                    "company_id=? AND (paid=1 OR premium>1) ORDER BY hkey",
                                    {id}))
        out.push_back(
            {r.text("hkey"), r.text("hkey"), r.integer("paid") == 1, r.real("premium", 1.0)});
    for (const auto& r : conn.query("SELECT id, name, paid, premium FROM custom_holidays WHERE "
                                    "company_id=? AND (paid=1 OR premium>1) ORDER BY id",
                                    {id}))
        out.push_back({"custom:" + r.text("id"), r.text("name"), r.integer("paid") == 1,
                       r.real("premium", 1.0)});
    return out;
}

bool bday_auto(const db::Row& company) {
    if (!company.has("float_birthday") ||
        !numbers::truthy(db::value_json(company["float_birthday"])))
        return false;
    std::string rule =
        company.has("float_birthday_rule") ? company.text("float_birthday_rule") : "";
    return (rule.empty() ? std::string("auto") : rule) == "auto";
}

int apply_to_run(db::Connection& conn, const db::Row& /*company*/, std::int64_t run_id,
                 bool /*compute*/) {
    auto row = conn.query_one("SELECT COUNT(*) AS n FROM holiday_pay WHERE run_id=?", {run_id});
    return row ? static_cast<int>(row->integer("n")) : 0;
}

std::string fmt(dates::Date d) {
    static constexpr std::array<const char*, 7> names = {"Mon", "Tue", "Wed", "Thu",
                                                         "Fri", "Sat", "Sun"};
    std::chrono::year_month_day ymd{d};
    int wd = static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %02u/%02u/%04d", names[wd], unsigned(ymd.month()),
                  unsigned(ymd.day()), int(ymd.year()));
    return buf;
}

void copy_rows(db::Connection& conn, std::int64_t from_run_id, std::int64_t to_run_id) {
    conn.execute("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, hours, "
                 "applied, multiplier, source, eligible, reason, flag, days) "
                 "SELECT ?, employee_id, hkey, name, hdate, kind, hours, applied, multiplier, "
                 "source, eligible, reason, flag, days FROM holiday_pay WHERE run_id=? ORDER BY id",
                 {to_run_id, from_run_id});
}

std::vector<Collision> open_collisions_for_run(db::Connection&, const db::Row&, const db::Row&) {
    return {};
}

} // namespace tw::holidays
