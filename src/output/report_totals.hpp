// Pay totals of a company over a span of pay dates: finished paychecks together with the pay
// from before this program, and the calendar quarters the totals are asked for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::reports {

// The calendar quarter, 1 to 4, of a YYYY-MM-DD date.
int quarter_of(std::string_view iso);

// The quarter's first and last day as YYYY-MM-DD.
std::pair<std::string, std::string> quarter_range(int year, int quarter);

struct Totals {
    std::map<std::string, double> sums; // pay-line figure -> sum, to 4 places
    std::int64_t emp_count = 0;         // distinct employees paid
    std::int64_t line_count = 0;        // paychecks (pay before this program not counted)
    double get(const std::string& field) const;
};

// The sums of `fields` (pay-line figures; every one when empty) over the company's finished
// pay lines and pay before this program with pay dates from `start` to `end` inclusive.
Totals totals(db::Connection& conn, std::int64_t company_id, const std::string& start,
              const std::string& end, const std::vector<std::string>& fields = {});

// The totals of `start` .. `end` and, from the same pass over the lines, of the part of it from
// `part_start` on (a quarter of the year, say).
std::pair<Totals, Totals> totals_with_part(db::Connection& conn, std::int64_t company_id,
                                           const std::string& start, const std::string& end,
                                           const std::string& part_start,
                                           const std::vector<std::string>& fields = {});

// What one finished payroll's lines add up to, per figure, with the people it paid (ascending).
struct RunSums {
    std::map<std::string, double> sums;
    std::vector<std::int64_t> people;
    std::int64_t lines = 0;
};

// The sums of `fields` (pay-line figures) over one finished regular or bonus payroll's lines,
// whose first and last line ids are given; kept for the life of the process while those lines
// stand. A payroll's lines are only ever replaced all at once, by new ones with higher ids, so
// the two ids tell whether the kept sums still hold.
std::shared_ptr<const RunSums> finished_run_sums(db::Connection& conn, std::int64_t run_id,
                                                 std::int64_t first_line, std::int64_t last_line,
                                                 const std::vector<std::string>& fields);

// SQL giving the first and the last pay line id of the payroll `r` (as `first_line` and
// `last_line`), each read from the lines' index alone.
inline constexpr const char* LINE_ENDS_SQL =
    "(SELECT MIN(x.id) FROM pay_lines x WHERE x.run_id = r.id) AS first_line, "
    "(SELECT MAX(x.id) FROM pay_lines x WHERE x.run_id = r.id) AS last_line";

} // namespace tw::reports
