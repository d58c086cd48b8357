// The Agency details page of the tax payment pages: every fact the payments depend on that
// belongs to an agency (receiving bank numbers, tax type codes, payees, memos, addresses, due
// days, links, closed days), group by group with its default and where that comes from; saving
// changes and putting every detail back to its default.
#pragma once

#include <string>

#include "taxes/taxpay/facts.hpp"
#include "web/application.hpp"

namespace tw::views::taxpay_agencies {

// The details as posted: for each detail whose box "fact_<key>" was sent (also empty), its text
// with Windows line ends made plain line feeds and the white space at both ends removed, in the
// order of the details.
tw::taxpay::FactValues posted_values(const web::MultiDict& form);

// "/agencies".
void register_routes(web::Blueprint& bp);

} // namespace tw::views::taxpay_agencies
