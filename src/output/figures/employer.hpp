// Companies sharing one EIN are one employer for what is figured and filed for the employer
// (Forms 941 and 940, W-2 and W-3, the Michigan returns, the unemployment report, the deposit
// schedule), and a person with the same SSN in two of them is one employee there. These turn a
// company's report into the employer's. They read and never write.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "output/figures/scope.hpp"
#include "store/db.hpp"

namespace tw::reports {

// One employee's city income tax over a span: the city ("" when a line names none) and its
// wages and tax, each to the cent.
struct Locality {
    std::string city;
    double wages = 0;
    double tax = 0;
};

// One employee's pay over a span (by_employee): who, their home address, the last city named
// on their lines, the sums asked for (in the order asked, to four places) and the cities.
struct EmployeeTotals {
    std::int64_t employee_id = 0;
    std::string first_name, last_name, employee_number;
    std::string ssn; // as stored (opened): a report shows it masked
    std::string address, city, state, zip;
    std::string city_name;
    std::vector<std::pair<std::string, double>> sums;
    std::vector<Locality> localities;
    std::int64_t company_id = 0; // the record's company
    std::string last_paid;       // its latest pay date in the span (merged: the first record's)

    double get(std::string_view field) const; // 0 when not asked for
};

// The employer group of the company (a companies row): the ids of every company sharing its
// full EIN, ascending, when two or more do; else its own id alone. The demo company is alone.
Scope tax_ids(db::Connection& conn, const db::Row& company);

// employer::person_map of those companies, kept while the data stands as it was read.
std::map<std::int64_t, std::int64_t> kept_person_map(db::Connection& conn,
                                                     const Scope& company_ids);

// The companies rows of those ids, ascending id.
db::Rows group_companies(db::Connection& conn, const Scope& company_ids);

// One row per person out of per-employee rows of the scope's companies, in the order each
// person first comes: later rows of the same full SSN are added into the first (sums to four
// places, half to even on the binary value; localities by city to the cent, new cities after;
// an empty city_name filled), whose names, number, SSN and address stand. `rows` is unchanged.
std::vector<EmployeeTotals> merge_people(db::Connection& conn, const Scope& company_ids,
                                         const std::vector<EmployeeTotals>& rows);

// How many employees were paid wages for the pay period that holds `date` (YYYY-MM-DD),
// each person once across the scope: the lines of finished payrolls whose period holds the date
// and that paid gross pay (a line of no pay, or of a reimbursement alone, paid nobody wages);
// with `uia`, family lines exempt from Michigan unemployment are left out. Only when no such
// line exists anywhere in the scope does pay before this program count: that quarter's rows
// running through the date or later with gross above 0. Throws std::invalid_argument for a
// date that isn't one.
std::int64_t employees_on_date(db::Connection& conn, const Scope& company_ids,
                               const std::string& date, bool uia = false);

} // namespace tw::reports
