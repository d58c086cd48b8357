// The employer's finished payrolls as the tax payments read them: one record per payroll with
// its lines' tax added up, read in one statement per view. A payroll's sums are kept for the
// life of the process while its lines stand (see reports::finished_run_sums), so a view reads
// each payroll's lines at most once, and only the first time it is seen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::taxpay {

// One finished payroll's lines added up, unrounded; a sum over no value is 0.
struct RunTax {
    double ss = 0;       // both shares of social security
    double medicare = 0; // both shares of Medicare and the additional Medicare withheld
    double fitw = 0;     // federal income tax withheld
    double mi = 0;       // Michigan income tax withheld
    double uia = 0;      // Michigan unemployment tax
    double futa = 0;     // federal unemployment tax
    double suta_wages = 0, futa_wages = 0;
    double liab = 0;       // the Form 941 tax as one sum of each line's six taxes
    bool has_liab = false; // some line's six taxes are all there (liab is not a sum of nothing)
    std::int64_t lines = 0;
    // City tax by city name, ascending; only lines naming a city.
    std::vector<std::pair<std::string, double>> cities;
};

struct Payroll {
    std::int64_t id = 0;
    std::int64_t company_id = 0;
    std::string pay_date;
    bool imported = false;             // an old-program payroll, read afresh every time
    std::shared_ptr<const RunTax> tax; // never null; all zero for a payroll without lines
};

// Every finished payroll (any run type) of the companies, by pay date and then id.
struct Ledger {
    std::vector<std::int64_t> ids;
    std::vector<Payroll> runs;
};

// Old-program payrolls are refigured in place, so their lines are added up afresh; the others
// are kept under their payroll's key (engine::kept_run_key), which changes whenever their lines
// or the file do.
Ledger ledger(db::Connection& conn, const std::vector<std::int64_t>& company_ids);
// The same of the payrolls paid on `from` or later and before `before` (texts compared as the
// pay dates are stored), so that a question of a few years reads those years alone.
Ledger ledger(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
              const std::string& from, const std::string& before);

// The payrolls of `ledger` paid from `first` to `last` (YYYY-MM-DD, both included), as a range
// of its runs.
std::pair<std::vector<Payroll>::const_iterator, std::vector<Payroll>::const_iterator>
paid_between(const Ledger& ledger, const std::string& first, const std::string& last);
// The same of payrolls in pay-date order.
std::pair<std::vector<Payroll>::const_iterator, std::vector<Payroll>::const_iterator>
paid_between(const std::vector<Payroll>& runs, const std::string& first, const std::string& last);

} // namespace tw::taxpay
