#include "engine/timeoff_balance.hpp"

#include <stdexcept>

#include "core/rounding.hpp"

namespace tw::timeoff {

std::optional<double> balance(db::Connection&, const db::Row&, const db::Row&, std::string_view,
                              const std::string&) {
    throw std::logic_error("timeoff::balance is not built yet");
}

double applied_amount(db::Connection& conn, std::int64_t rid) {
    const auto row = conn.query_one("SELECT COALESCE(SUM(a.amount), 0) AS total FROM "
                                    "time_off_applied a JOIN payroll_runs r ON r.id = a.run_id "
                                    "WHERE a.request_id = ? AND r.status <> 'void'",
                                    {rid});
    // Four places, ties to even on the binary value, as every time-off amount is kept.
    return rounding::half_even_on_binary(row ? row->real("total") : 0.0, 4);
}

double committed(db::Connection&, std::int64_t, std::string_view, std::optional<std::int64_t>) {
    throw std::logic_error("timeoff::committed is not built yet");
}

Check day_kind_check(db::Connection&, const db::Row&, const db::Row&, std::string_view, double, int,
                     std::optional<std::int64_t>) {
    throw std::logic_error("timeoff::day_kind_check is not built yet");
}

std::optional<int> req_year(const db::Row&, const db::Row*, std::string_view, const std::string&) {
    throw std::logic_error("timeoff::req_year is not built yet");
}

Check check(db::Connection&, const db::Row&, const db::Row&, std::string_view, double,
            const std::string&, std::optional<std::int64_t>, std::optional<int>) {
    throw std::logic_error("timeoff::check is not built yet");
}

bool over_allowed(const db::Row&, std::string_view) {
    throw std::logic_error("timeoff::over_allowed is not built yet");
}

Availability availability(db::Connection&, const db::Row&, const db::Row&, std::string_view,
                          std::optional<double>, std::optional<std::int64_t>,
                          std::optional<std::string>, std::optional<int>) {
    throw std::logic_error("timeoff::availability is not built yet");
}

} // namespace tw::timeoff
