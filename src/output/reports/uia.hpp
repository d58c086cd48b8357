// Michigan's quarterly unemployment report (UIA 1028, the Employer's Quarterly Wage/Tax Report)
// as a data worksheet for MiUI: the people paid for the pay period holding the 12th of each
// month, the wages of each person with the part over the taxable wage base, and the
// contributions due. Every company of the EIN counts together; finished pay and pay before this
// program, by pay date. Reads only.
#pragma once

#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::reports {

// The worksheet of quarter `q` (1 to 4) of `year` for the employer of `company` (a companies
// row). SSNs are masked unless `full_ssn`. Fails with std::invalid_argument outside 1 to 4.
Report uia_1028(db::Connection& conn, const db::Row& company, int year, int q,
                bool full_ssn = false);

} // namespace tw::reports
