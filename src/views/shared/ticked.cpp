/*
 * Reads row numbers out of a posted form, from field names for the ticks and from one field's
 * value for the log row, letting only unsigned digits through to the number reader.
 */
#include "views/shared/ticked.hpp"

#include "core/numbers.hpp"

namespace tw::views::ticked {

std::vector<std::int64_t> ids(const web::MultiDict& form, const std::string& prefix) {
    std::vector<std::int64_t> out;
    for (const auto& [name, value] : form.items()) {
        // The bare prefix is dropped here, because the digit test below would pass an empty rest;
        // "resend_12" leaves "12".
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        if (rest.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (const auto id = numbers::read_typed_whole(rest))
            out.push_back(*id);
    }
    return out;
}

std::int64_t seen_log_id(const web::MultiDict& form) {
    const std::string v = form.get_or("log_seen");
    // Digits alone: a blank or a sign around them is no row anyone was shown.
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const auto id = numbers::read_typed_whole(v);
    return id && *id > 0 ? *id : 0;
}

} // namespace tw::views::ticked
