/*
 * Turns figures that can't be paid into a UserError worded for `who`, with one message for a
 * non-finite figure and another for a net pay over the one-check limit. payable_line runs the
 * figuring callback, then puts its line and detail through the first refuse_unpayable. The
 * overload for a stored row tests the row's number columns and net, not its detail.
 */
#include "engine/run/payable.hpp"

#include <cmath>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "store/schema.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;

std::string too_large(const std::string& who) {
    return who +
           "'s paycheck can't be figured: the hours, rates or amounts typed for them "
           "make a figure too large to be paid. Check what was typed for " +
           who + ".";
}

std::string over_one_check(const std::string& who, double net) {
    return who + "'s net pay of " + money::dollars(net) + " is more than the " +
           money::dollars(money::LARGEST_CHECK) +
           " one paycheck can carry. Check the hours, rates and amounts typed for " + who +
           ", or pay the rest on another payroll.";
}

// Walks nested arrays and objects to any depth; integers, text, null and empty containers pass,
// since only a float can hold NaN or infinity.
bool all_finite(const json& v) {
    if (v.is_number_float())
        return std::isfinite(v.get<double>());
    if (v.is_structured()) {
        for (const auto& item : v)
            if (!all_finite(item))
                return false;
    }
    return true;
}

} // namespace

void refuse_unpayable(const std::string& who, const PayLine& line, const json& detail) {
    for (const auto member : PAY_LINE_MEMBERS)
        if (!std::isfinite(line.*member))
            throw UserError(too_large(who));
    if (!all_finite(detail))
        throw UserError(too_large(who));
    // Must follow the finite tests: a NaN net compares false here and would pass as payable.
    if (line.net > money::LARGEST_CHECK)
        throw UserError(over_one_check(who, line.net));
}

void refuse_unpayable(const std::string& who, const db::Row& line) {
    // A missing or NULL column is skipped, not refused.
    for (const auto name : db::PAY_LINE_NUM_FIELDS)
        if (line.has(name) && !line.is_null(name) && !std::isfinite(line.real(name)))
            throw UserError(too_large(who));
    if (line.real("net") > money::LARGEST_CHECK)
        throw UserError(over_one_check(who, line.real("net")));
}

LineResult payable_line(const std::string& who, const std::function<LineResult()>& figure) {
    LineResult result;
    try {
        // Only NotFinite is reworded; any other exception from the callback reaches the caller
        // unchanged.
        result = figure();
    } catch (const rounding::NotFinite&) {
        throw UserError(too_large(who));
    }
    // Still needed after a clean return, as a sum or product never rounded can overflow without
    // throwing.
    refuse_unpayable(who, result.line, result.detail);
    return result;
}

} // namespace tw::engine
