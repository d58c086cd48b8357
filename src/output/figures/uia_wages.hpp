// The taxable wages of Michigan's quarterly unemployment report (UIA 1028) and the contributions
// due on them: each person's finished pay and pay before this program by pay date, the taxable
// wage base counted once over the year. The report shows them person by person; the tax
// payments ask for the quarter's total, so the payment is the figure the report says is due.
// Reads only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "output/figures/employer.hpp"
#include "output/figures/scope.hpp"
#include "store/db.hpp"

namespace tw::reports {

// One person's UIA wages of one quarter of the year: what the quarter's records hold (repayments
// outside payroll off, on the day repaid, as the quarter's own report takes them), the part of
// it that is pay before this program (old-program checks kept as past payrolls included), and
// the taxable wages the report counts.
struct QuarterUia {
    double subject = 0, stored = 0;
    double earlier_subject = 0, earlier_stored = 0;
    double counted = 0;
    double earlier_counted = 0; // the part of `counted` that is pay before this program
    bool earlier = false;       // the quarter holds pay before this program
};
struct PersonYear {
    std::string last_name, first_name;
    std::array<QuarterUia, 4> quarters;
    bool earlier = false; // pay before this program in the year so far
};
using UiaYear = std::map<std::int64_t, PersonYear>;

// The person an employee record stands for: the lowest record id of one full SSN across the
// employer's companies.
struct PersonOf {
    std::map<std::int64_t, std::int64_t> person;
    std::int64_t operator()(std::int64_t id) const {
        const auto p = person.find(id);
        return p == person.end() ? id : p->second;
    }
};
PersonOf person_of(db::Connection& conn, const Scope& company_ids);

// The fields of each quarter's per-person records the report reads.
const std::vector<std::string>& uia_fields();

// The UIA wage base for the company of each quarter of the year, from the table the quarter's
// paychecks were figured with (tt_for_span: a table installed later changes no quarter paid);
// 0 when that table gives none or can't be read (the report then counts the wages as stored).
using UiaBases = std::array<double, 4>;
UiaBases uia_wage_bases(db::Connection& conn, const db::Row& company, const Scope& company_ids,
                        int year);

// Each person's quarters of the year from January through the last quarter of `quarters` (the
// quarters' per-person records with uia_fields(), read by the caller), keyed by the person. The
// taxable wage base is counted once over the year in pay-date order: each quarter's earlier pay
// takes what the base has left by its date, even when it was saved after later paychecks had
// used the base; the quarter's paychecks take what is left after it, never more than they
// figured. Each quarter counts to its own base (`bases`, of the tables its paychecks were figured
// with); a quarter without a base counts what is stored.
UiaYear uia_year(db::Connection& conn, const Scope& company_ids, const PersonOf& key,
                 const UiaBases& bases, int year,
                 const std::vector<std::vector<EmployeeTotals>>& quarters);

// Whether the report leaves a person's quarter out: only family pay, which Michigan unemployment
// doesn't cover.
bool family_only(const EmployeeTotals& p);

// The taxable wages a person's record of quarter `q` counts on the report.
double counted_taxable(const UiaYear& year, const PersonOf& key, const EmployeeTotals& p, int q);

// One quarter of the report as the tax payments read it.
struct UiaQuarterDue {
    double taxable = 0;         // the report's total taxable wages
    double contributions = 0;   // taxable wages x rate, rounded once
    double earlier_taxable = 0; // the part of the taxable wages that is pay before this program
    bool earlier = false;       // the quarter holds pay before this program
};
// The four quarters of `year` for the employer of `company` at `rate` (a fraction, 0.027 for
// 2.7%), each figured as that quarter's report figures it.
std::array<UiaQuarterDue, 4> uia_quarters_due(db::Connection& conn, const db::Row& company,
                                              int year, double rate);

} // namespace tw::reports
