// The Company Setup field groups of sick time, pay method, time, vacation and paying employees.
#include "views/company_setup.hpp"

namespace tw::views::company_setup {

void sick_choice_group(Post&) {}
void pay_method_group(Post&) {}
void time_group(Post&) {}
void sick_settings_group(Post&) {}
void esta_group(Post&) {}
void vacation_group(Post&) {}
void paying_group(Post&) {}
void funding_group(Post&) {}

} // namespace tw::views::company_setup
