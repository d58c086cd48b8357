#include "views/runs/w2_change.hpp"

#include "core/text.hpp"
#include "output/w2/made.hpp"
#include "views/runs/actions.hpp"

namespace tw::views::runs {

std::optional<W2Question> w2_question(db::Connection& conn, std::int64_t company_id,
                                      std::int64_t run_id) {
    const auto change = w2forms::run_change(conn, company_id, run_id);
    if (!change)
        return std::nullopt;
    const std::string year = std::to_string(change->year);
    const std::string names = names_text(change->names);
    W2Question q;
    q.said = "W-2s of " + year + " were already made (" + text::join(change->made, "; ") +
             "), and finalizing this payroll changes the " + year + " W-2 of " + names +
             ": each needs a corrected W-2 (Form W-2c), and SSA a Form W-3c.";
    q.tick = "Finalize anyway: I'll give " + names + " a corrected " + year + " W-2 (Form W-2c)";
    return q;
}

std::string w2_refusal(db::Connection& conn, std::int64_t company_id, std::int64_t run_id,
                       bool ticked) {
    if (ticked)
        return {};
    const auto q = w2_question(conn, company_id, run_id);
    if (!q)
        return {};
    return "Not finalized: " + q->said + " To finalize it all the same, tick \"" + q->tick +
           "\" beside the Finalize button.";
}

} // namespace tw::views::runs
