// Whether a figured paycheck can be paid at all: every figure a finite number and the net pay
// no more than one check or deposit carries (money::LARGEST_CHECK). Figuring and finalizing
// both ask, so no such line is ever stored, finished, printed or sent to the bank.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "engine/line/line.hpp"
#include "engine/line/pay_line.hpp"
#include "store/db.hpp"

namespace tw::engine {

// UserError naming `who` when a figure of the line or its detail is not finite, or its net pay
// is more than money::LARGEST_CHECK.
void refuse_unpayable(const std::string& who, const PayLine& line,
                      const nlohmann::ordered_json& detail);

// The same for a line as stored (a row of pay_lines).
void refuse_unpayable(const std::string& who, const db::Row& line);

// `figure()`'s line when it can be paid: a figure the rounding refused as not finite, or one of
// the refusals above, is a UserError naming `who`.
LineResult payable_line(const std::string& who, const std::function<LineResult()>& figure);

} // namespace tw::engine
