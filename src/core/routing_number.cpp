/*
 * Strips the blanks, then checks length and digits before the weighted sum, so the sum only ever
 * runs over nine digits.
 */
#include "core/routing_number.hpp"

#include "core/read_probe.hpp"
#include "core/scan.hpp"

namespace tw::routing_number {

bool valid(std::string_view routing) {
    read_probe::note(routing, read_probe::ROUTING);
    while (!routing.empty() && scan::space(routing.front()))
        routing.remove_prefix(1);
    while (!routing.empty() && scan::space(routing.back()))
        routing.remove_suffix(1);
    if (routing.size() != 9 || !scan::all_digits(routing) || routing == "000000000")
        return false;
    static constexpr int WEIGHTS[9] = {3, 7, 1, 3, 7, 1, 3, 7, 1};
    int sum = 0;
    // 123456780 gives 3+14+3+12+35+6+21+56+0 = 150 and passes.
    for (int i = 0; i < 9; ++i)
        sum += (routing[i] - '0') * WEIGHTS[i];
    return sum % 10 == 0;
}

} // namespace tw::routing_number
