#include "timekeeping/timeoff.hpp"

#include <cctype>
#include <chrono>
#include <cmath>
#include <set>
#include <string>

namespace tw::timeoff {

std::vector<Applied> applied_to_run(db::Connection& conn, std::int64_t run_id,
                                    std::int64_t employee_id, const std::string& kind) {
    std::vector<Applied> out;
    const auto rows = conn.query("SELECT a.amount, r.unit FROM time_off_applied a "
                                 "JOIN time_off_requests r ON r.id = a.request_id "
                                 "WHERE a.run_id = ? AND r.employee_id = ? AND r.kind = ? "
                                 "ORDER BY a.id",
                                 {run_id, employee_id, kind});
    for (const auto& row : rows) {
        auto amount = db::value_number(row["amount"]);
        if (!amount || !std::isfinite(*amount))
            continue;
        std::string unit = row.text("unit");
        out.push_back({*amount, unit.empty() ? "hours" : unit});
    }
    return out;
}

std::vector<dates::Date> counted_days(const db::Row& company, dates::Date start, dates::Date end) {
    std::set<int> wd;
    std::string text = company.has("tor_weekdays") ? company.text("tor_weekdays") : "";
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        std::string piece =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front())))
            piece.erase(piece.begin());
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back())))
            piece.pop_back();
        if (!piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos &&
            piece.size() < 3)
            wd.insert(std::stoi(piece));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    if (wd.empty())
        wd = {0, 1, 2, 3, 4};
    std::vector<dates::Date> out, all;
    for (dates::Date d = start; d <= end; d += std::chrono::days{1}) {
        all.push_back(d);
        if (wd.count(int(std::chrono::weekday{d}.iso_encoding()) - 1))
            out.push_back(d);
    }
    return out.empty() ? all : out;
}

} // namespace tw::timeoff
