#include "views/runs/w2_change.hpp"

#include "output/made_forms.hpp"

namespace tw::views::runs {

std::optional<W2Question> w2_question(db::Connection& conn, std::int64_t company_id,
                                      std::int64_t run_id) {
    const auto q =
        madeforms::question(madeforms::FINALIZE, madeforms::of_payroll(conn, company_id, run_id));
    if (!q)
        return std::nullopt;
    return W2Question{q->said, q->tick};
}

std::string w2_refusal(db::Connection& conn, std::int64_t company_id, std::int64_t run_id,
                       bool ticked) {
    if (ticked)
        return {};
    return madeforms::refusal(madeforms::FINALIZE, madeforms::of_payroll(conn, company_id, run_id),
                              false);
}

} // namespace tw::views::runs
