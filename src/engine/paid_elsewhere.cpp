#include "engine/paid_elsewhere.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "engine/prefill.hpp"

namespace tw::engine {
namespace {

// "is" and "that day" for exactly one unpaid day, else "are" and "those days".
bool one_day(const std::vector<Piece>& unpaid) {
    return unpaid.size() == 1 && unpaid[0].first == unpaid[0].second;
}

} // namespace

std::string ranges_text(const std::vector<Piece>& ranges) {
    std::vector<std::string> parts;
    for (const auto& [first, last] : ranges)
        parts.push_back(first == last ? iso(first) : iso(first) + " to " + iso(last));
    if (parts.size() <= 1)
        return parts.empty() ? "" : parts[0];
    std::string last = parts.back();
    parts.pop_back();
    return text::join(parts, ", ") + " and " + last;
}

std::string paid_elsewhere_head(const std::string& name, const PaidElsewhere& p) {
    std::string when =
        p.prefix ? "through " + iso(p.through) : "for " + ranges_text(date_ranges(p.covered));
    return fmt::format("{} was already paid {} in payroll #{} ({})", name, when, p.run_id, p.group);
}

std::string paid_note(const std::string& head, PaidCase how, const std::vector<Piece>& unpaid,
                      const std::string& first_name, bool salaried) {
    const std::string days = ranges_text(unpaid);
    const char* verb = one_day(unpaid) ? "is" : "are";
    const char* day_words = one_day(unpaid) ? "that day" : "those days";
    switch (how) {
    case PaidCase::all_paid:
        return head + "; left out of this payroll.";
    case PaidCase::salary_full:
        return head + fmt::format("; only {} {} still to be paid, but a salary isn't split by "
                                  "days: see the warning about {}'s salary.",
                                  days, verb, first_name);
    case PaidCase::salary_exempt:
        return head + fmt::format("; only {} {} still to be paid: the salary is prorated to {}.",
                                  days, verb, day_words);
    case PaidCase::hours_filled:
    case PaidCase::hours_to_enter:
        break;
    }
    std::string note =
        head + (how == PaidCase::hours_filled
                    ? fmt::format("; only {} {} filled in.", days, verb)
                    : fmt::format("; only {} {} still to be paid: enter the hours for those days "
                                  "only.",
                                  days, verb));
    if (salaried)
        note += fmt::format(" The salary is prorated to {}.", day_words);
    return note;
}

} // namespace tw::engine
