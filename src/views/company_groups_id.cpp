// The Company Setup field groups of the company's identity, pay frequency, benefits and filing.
#include "views/company_setup.hpp"

namespace tw::views::company_setup {

void identity_group(Post&) {}
void frequency_group(Post&) {}
void benefits_group(Post&) {}
void filing_groups(Post&) {}

} // namespace tw::views::company_setup
