// The yearly limits of retirement and HSA deductions while one paycheck is figured: how much room
// each limit group has left this year, what earlier deductions of the same check took, and the
// company's automatic stop at the limit. A limit never refuses a paycheck: it answers with an
// amount and, where the user has something to do, a note.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/ytd.hpp"
#include "engine/rules/benefits.hpp"
#include "store/db.hpp"

namespace tw::benefits {

using json = nlohmann::ordered_json;

// A group's yearly dollar limit for the employee (nothing: not limited) and its explanation.
struct GroupLimit {
    std::optional<double> limit;
    std::string why;
};
GroupLimit group_limit(std::string_view group, const json& tt, const db::Row& emp,
                       const db::Row& company, int year);

// The pay-line columns the keeper reads year to date: every limit group's, sorted.
const std::vector<std::string>& limit_ytd_columns();

// The year-to-date reader the keeper calls once: (conn, employee id, pay date, payroll left
// out, pay-line columns).
using YtdFn =
    std::function<engine::YtdTotals(db::Connection&, std::int64_t, std::string_view,
                                    std::optional<std::int64_t>, const std::vector<std::string>&)>;

class Limits {
public:
    // `company`, `emp` and `tt` (the tax-table document) must outlive the keeper: a paycheck's
    // rows are wide, and the keeper reads them where they are. This year's deducted amounts of
    // every group come through `ytd_fn`, the payroll `run_id` left out; they are read once, when a
    // limit is first looked at, so a check without a limited deduction reads nothing.
    Limits(db::Connection& conn, const db::Row& company, const db::Row& emp, const json& tt,
           std::string_view pay_date, std::int64_t run_id, const YtdFn& ytd_fn);
    // A row that would be gone before the keeper is refused where it is written.
    Limits(db::Connection&, db::Row&&, const db::Row&, const json&, std::string_view, std::int64_t,
           const YtdFn&) = delete;
    Limits(db::Connection&, const db::Row&, db::Row&&, const json&, std::string_view, std::int64_t,
           const YtdFn&) = delete;

    // The dollars a deduction of `dtype` may take of `want`, counted as used; `want` itself for
    // a type without a group or a `want` not above 0.
    double cap(std::string_view dtype, std::string_view name, double want);
    // Dollars `cap` allowed that the check did not take: room again for the same group.
    void give_back(std::string_view dtype, double amount);
    // The employer's HSA contribution allowed within the room the employee's part left.
    double employer_hsa(double want);
    // The room left in a group (nothing: not limited) with its explanation.
    GroupLimit room(std::string_view group) const;

    const std::vector<std::string>& notes() const { return notes_; }

private:
    void load() const;
    // Last year's social security wages from this employer, and whether the program holds all
    // of them.
    std::pair<double, bool> prior_fica_wages();
    bool holds_whole_year(int y);
    // The catch-up of a high earner must be Roth: may lower a pre-tax 401(k)/403(b) `want` and
    // its group's `room`.
    void roth_catchup(std::string_view dtype, std::string_view name, double& want, double& room);

    db::Connection* conn_ = nullptr;
    const db::Row* company_ = nullptr;
    const db::Row* emp_ = nullptr;
    const json* tt_ = nullptr;
    std::string pay_date_;
    std::int64_t run_id_ = 0;
    YtdFn ytd_fn_;
    mutable bool loaded_ = false;
    int year_ = 0;
    mutable std::map<std::string, double, std::less<>> ytd_;
    std::map<std::string, double, std::less<>> used_;
    bool stop_ = false;
    std::vector<std::string> notes_;
    bool roth_unknown_ = false; // the Roth catch-up check note is on this check already
    std::optional<std::pair<double, bool>> prior_fica_;
};

} // namespace tw::benefits
