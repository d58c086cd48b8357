// The fingerprint of the figures the payroll page last showed, so Finalize pays only what was
// seen.
#pragma once

#include <cstdint>
#include <string>

#include "store/db.hpp"

namespace tw::views::runs {

// SHA-256 (64 lower-case hex digits) over the payroll, its boxes, employees, lines and
// corrections. Reads only.
std::string preview_sig(db::Connection& conn, std::int64_t run_id);
// "preview_sig_<id>"
std::string sig_key(std::int64_t run_id);
// Drops the stored fingerprint; commits.
void forget_sig(db::Connection& conn, std::int64_t run_id);

} // namespace tw::views::runs
