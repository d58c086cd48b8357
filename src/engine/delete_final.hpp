// Deleting the company's latest finished payroll when it was entered by mistake.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::engine {

// (short reason, full message) of the first rule that forbids deleting; both empty when it may.
std::pair<std::string, std::string> delete_final_why(db::Connection& conn, const db::Row& run);
// The full message, or empty.
std::string delete_final_block(db::Connection& conn, const db::Row& run);

struct DeleteResult {
    std::vector<std::int64_t> given_back; // check numbers handed back to the series
    std::vector<std::int64_t> retired;    // check numbers never to be used again
};
// Deletes the payroll; commits.
DeleteResult delete_final_run(db::Connection& conn, std::int64_t run_id,
                              const std::string& reason = "", bool given_out_ok = false,
                              const std::string& backup_file = "");

} // namespace tw::engine
