// The company's time clock imports as lists show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::timeclock {

// One import: its own columns (the stored rows left out), how many entries it holds, the hours
// of those not left out, and the pay date and status of the payroll it belongs to.
struct ImportSummary {
    std::int64_t id = 0;
    std::string source_name, file_name, status, period_start, period_end, created_at, applied_at;
    std::optional<std::int64_t> run_id;
    std::int64_t n = 0;
    double total = 0.0;
    std::string pay_date, run_status;
};

// The company's newest imports, newest first, at most `limit`. Reads only.
std::vector<ImportSummary> imports(db::Connection& conn, std::int64_t company_id,
                                   std::int64_t limit);

} // namespace tw::timeclock
