// The ABA check of a bank routing number, for every place that takes one typed or stored: the
// company's and the employees' accounts and the agencies' details.
#pragma once

#include <string_view>

namespace tw::routing_number {

// Nine digits 0-9 (blanks around them allowed) whose weighted sum 3-7-1 is a multiple of ten,
// and not all zeros: that sum is 0 too, but no bank has the number.
bool valid(std::string_view routing);

} // namespace tw::routing_number
