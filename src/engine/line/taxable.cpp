/*
 * Splits the line's gross into a separate wage base for each tax, then applies the family rules to
 * the FICA, FUTA and SUTA bases. The deductions by type and the gross must be final beforehand, as
 * later changes to them do not reach these bases.
 */
#include "engine/line/taxable.hpp"

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "store/row_numbers.hpp"

namespace tw::engine {
namespace {

using db::column_text;

// A missing table, type or flag means not exempt, so the deduction stays taxable.
bool has_flag(const json* dtypes, std::string_view type, std::string_view flag) {
    if (!dtypes || !dtypes->is_object())
        return false;
    auto it = dtypes->find(type);
    if (it == dtypes->end() || !it->is_object())
        return false;
    auto f = it->find(flag);
    return f != it->end() && numbers::truthy(*f);
}

} // namespace

double subject_wages(const LineState& st, std::string_view flag) {
    double off = 0.0;
    for (const auto& [type, amount] : st.by_type)
        if (has_flag(st.dtypes, type, flag))
            off = off + amount;
    // Rounded once, after the sum: 1000 gross with exempt deductions of 100 and 50 leaves 850.
    return rounding::r2(st.gross - off);
}

void taxable_wages_with(const LineArgs& a, const RoundArgs&, LineState& st, FamilyRule rule) {
    st.fit_wages = subject_wages(st, "exempt_fit");
    st.fica_subj = subject_wages(st, "exempt_fica");
    st.state_wages = subject_wages(st, "exempt_state");
    st.city_wages = subject_wages(st, "exempt_city");
    st.futa_subj = subject_wages(st, "exempt_futa");
    st.suta_subj = subject_wages(st, "exempt_suta");
    // The family rules are judged as of the period's end, or the pay date when that is empty.
    std::string on = column_text(a.run, "period_end");
    if (on.empty())
        on = column_text(a.run, "pay_date");
    const family::Exemptions fam = rule(a.company, st.emp, on);
    st.fam = FamilyExemptions{fam.fica, fam.futa, fam.suta, fam.note, fam.block, fam.warn};
    if (!fam.block.empty())
        st.blocks.push_back(fam.block);
    if (!fam.warn.empty())
        st.warnings.push_back(fam.warn);
    // Exempted wages are moved, not dropped: 850 subject to FICA becomes 850 in `fam_fica` and 0
    // in `fica_subj`. Copy before zeroing.
    st.fam_fica = st.fam_futa = st.fam_suta = 0.0;
    if (fam.fica) {
        st.fam_fica = st.fica_subj;
        st.fica_subj = 0.0;
    }
    if (fam.futa) {
        st.fam_futa = st.futa_subj;
        st.futa_subj = 0.0;
    }
    if (fam.suta) {
        st.fam_suta = st.suta_subj;
        st.suta_subj = 0.0;
    }
}

void taxable_wages(const LineArgs& a, const RoundArgs& r, LineState& st) {
    taxable_wages_with(a, r, st, family::exemptions);
}

} // namespace tw::engine
