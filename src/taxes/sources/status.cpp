/*
 * Turns the outcome of reading and updating into sentences for display. A message loses its web
 * addresses by pattern replacement, and a year's end state selects a fixed sentence. The shorter
 * year_summary only adds the current local year; the longer one reads no clock, so equal arguments
 * give equal text.
 */
#include "taxes/sources/status.hpp"

#include <fmt/format.h>

#include <ctime>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "taxes/sources/match.hpp"

namespace tw::official_sources {

const std::map<std::string, std::string, std::less<>>& FRIENDLY_STATUS() {
    // std::less<> lets a string_view be looked up without building a string first.
    static const std::map<std::string, std::string, std::less<>> words = {
        {"ok", "found"},
        {"draft", "draft only, not final yet"},
        {"missing", "not out yet"},
        {"offline", "couldn't reach"},
        {"error", "problem reading it"},
    };
    return words;
}

std::string friendly_note(const std::optional<std::string>& message) {
    std::string t = message.value_or("");
    try {
        // Parentheses go first: the second pattern runs to the next blank, so it would take the
        // closing parenthesis along and leave "(the official page" open.
        t = replace_every(R"(\s*\((?:[^()]*https?://[^()]*)\))", t, "");
        t = replace_every(R"(https?://\S+)", t, "the official page");
    } catch (const MatchLimit&) {
        // Only a message far longer than any the reader writes gets here; a page still shows
        // it, addresses and all, rather than fail.
        t = message.value_or("");
    }
    // Placed after the try block so that the fallback text is treated too.
    t = text::replace_all(t, "DRAFT", "draft");
    return text::strip_spaces(t);
}

std::string year_summary(int year, std::string_view state, int this_year) {
    if (state == "same")
        return fmt::format("{} tables: up to date.", year);
    if (state == "installed")
        return fmt::format("{} tables: installed from the official figures.", year);
    if (state == "waiting") {
        // This year's tables are the ones in use: that their check could not finish is no
        // reason to call them up to date.
        if (year == this_year)
            return fmt::format("{} tables: the official figures couldn't be checked yet; the "
                               "installed {} tables stay in use.",
                               year, year);
        // Asked in 2026 about 2027, this adds the December remark and names the 2026 tables as up
        // to date; for a year already past the remark is left out.
        return fmt::format("{} tables: waiting for the IRS and Michigan to publish the final "
                           "figures{}. Your {} tables are up to date; nothing for you to do.",
                           year, this_year < year ? " (normal until December)" : "", year - 1);
    }
    if (state == "failed")
        return fmt::format(
            "{} tables: the figures found did not pass the checks, so nothing was changed.", year);
    if (state == "available")
        return fmt::format("{} tables: an update is available (automatic install is off).", year);
    if (state == "manual_kept")
        return fmt::format("{} tables: your own edit was kept.", year);
    if (state == "declined")
        return fmt::format("{} tables: you undid this update, so it is not installed again.", year);
    // Any other state is printed as it stands, so a new one needs a branch above to read as a
    // sentence.
    return fmt::format("{} tables: {}", year, state);
}

std::string year_summary(int year, std::string_view state) {
    const std::time_t now = tw::clock::seconds_now();
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 126 is 2026.
    return year_summary(year, state, local.tm_year + 1900);
}

} // namespace tw::official_sources
