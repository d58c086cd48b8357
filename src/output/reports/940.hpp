// The employer's annual federal unemployment return (Form 940) as a worksheet: payments, exempt
// payments, pay over the wage base, the tax with the credit reduction, deposits, the balance and
// the liability of each quarter, with the form's figures for the official-forms filler. Every
// company of the EIN counts together. Reads only.
#pragma once

#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::reports {

Report form_940(db::Connection& conn, const db::Row& company, int year);

} // namespace tw::reports
