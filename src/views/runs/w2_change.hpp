// A payroll that would change forms already made or marked filed: what the payroll page says before
// it is finalized, the tick that is the owner's choice to finalize it anyway, and the refusal
// without.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "output/made_forms.hpp"
#include "store/db.hpp"

namespace tw::views::runs {

// The tick's field on the payroll page's form.
inline constexpr const char* W2_TICK_FIELD = madeforms::TICK_FIELD;

struct W2Question {
    std::string said; // what was made and whose W-2 changes
    std::string tick; // the tick's words
};
// None when finishing the payroll changes no W-2 already made.
std::optional<W2Question> w2_question(db::Connection& conn, std::int64_t company_id,
                                      std::int64_t run_id);

// Why the payroll isn't finalized without the tick, naming it in the page's words; empty when it
// changes no W-2 already made, or the tick is given.
std::string w2_refusal(db::Connection& conn, std::int64_t company_id, std::int64_t run_id,
                       bool ticked);

} // namespace tw::views::runs
