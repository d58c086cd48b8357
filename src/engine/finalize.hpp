// Finishing a draft payroll exactly once: its deposits, its checks and their numbers, its final
// status; put back to draft on any failure.
#pragma once

#include <cstdint>

#include "store/db.hpp"

namespace tw::engine {

// Finalizes the draft; answers how many of the company's finished payrolls are paid later than
// this one. Throws AlreadyFinalizing when the run is no longer a draft.
std::int64_t finalize_run(db::Connection& conn, std::int64_t run_id, bool confirm_table = false);

} // namespace tw::engine
