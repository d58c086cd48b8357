// Dates as people read them: YYYY-MM-DD in a page's visible text shown as MM/DD/YYYY (unless
// the setting says ISO), stored UTC times as core/local_time shows a moment, punch times on a
// 12-hour clock.
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/scan.hpp"
#include "store/setting_keys.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "views/shared/pages.hpp"
#include "web/rows.hpp"

namespace tw::views {

namespace {

// The code point that ends at byte `end` (exclusive) and the one that starts at `pos`.
std::uint32_t cp_before(std::string_view s, std::size_t end) {
    if (end == 0)
        return 0;
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    unsigned char c = s[i];
    std::uint32_t cp = c < 0x80 ? c : c < 0xE0 ? c & 0x1F : c < 0xF0 ? c & 0x0F : c & 0x07;
    for (std::size_t k = i + 1; k < end; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    return cp;
}

std::uint32_t cp_at(std::string_view s, std::size_t pos) {
    if (pos >= s.size())
        return 0;
    unsigned char c = s[pos];
    if (c < 0x80)
        return c;
    int n = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    std::uint32_t cp = c < 0xE0 ? c & 0x1F : c < 0xF0 ? c & 0x0F : c & 0x07;
    for (int k = 1; k <= n && pos + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
    return cp;
}

// A letter, digit or underscore in any script (punctuation, spaces and symbols are not).
bool is_word(std::uint32_t cp) {
    if (cp == 0)
        return false;
    if (cp < 0x80)
        return std::isalnum(static_cast<int>(cp)) || cp == '_';
    if (cp < 0xC0)
        return cp == 0xAA || cp == 0xB2 || cp == 0xB3 || cp == 0xB5 || cp == 0xB9 || cp == 0xBA ||
               (cp >= 0xBC && cp <= 0xBE);
    if (cp == 0xD7 || cp == 0xF7)
        return false;
    if ((cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) ||
        (cp >= 0xFE30 && cp <= 0xFE6F) || (cp >= 0xFF00 && cp <= 0xFF0F) ||
        (cp >= 0xFF1A && cp <= 0xFF20))
        return false;
    return true;
}

bool digits(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size())
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[pos + i])))
            return false;
    return true;
}

// Writes the ISO dates of the text at `at` (`n` bytes) in US order where they stand: the two
// are of one length, so a page of thousands of rows is rewritten without a copy. What is
// looked at around a date is never a byte a rewrite changed for another kind of byte (digits
// stay digits), so each place reads as it did before any rewrite.
void rewrite_in_place(char* at, std::size_t n) {
    const std::string_view s(at, n);
    for (std::size_t i = 0; i + 10 <= s.size();) {
        // A date has a dash fifth: the next place that does is found by memchr, which passes
        // over most of a page far faster than a look at each byte.
        const void* dash = std::memchr(at + i + 4, '-', n - i - 9);
        if (!dash)
            return;
        i = std::size_t(static_cast<const char*>(dash) - at) - 4;
        if (!(s[i + 7] == '-' && digits(s, i, 4) && digits(s, i + 5, 2) && digits(s, i + 8, 2))) {
            ++i;
            continue;
        }
        std::uint32_t before = cp_before(s, i);
        bool ok = !(is_word(before) || before == '/' || before == '.' || before == '-');
        std::uint32_t after = cp_at(s, i + 10);
        if (is_word(after) || after == '/' || after == '-')
            ok = false;
        if (after == '.' && i + 11 < s.size() &&
            std::isdigit(static_cast<unsigned char>(s[i + 11])))
            ok = false;
        if (!ok) {
            ++i;
            continue;
        }
        const char iso[10] = {at[i],     at[i + 1], at[i + 2], at[i + 3], at[i + 4],
                              at[i + 5], at[i + 6], at[i + 7], at[i + 8], at[i + 9]};
        const char us[10] = {iso[5], iso[6], '/',    iso[8], iso[9],
                             '/',    iso[0], iso[1], iso[2], iso[3]};
        std::copy(us, us + 10, at + i);
        i += 10;
    }
}

bool ieq_at(const std::string& s, std::size_t pos, std::string_view word) {
    if (pos + word.size() > s.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[pos + i])) != word[i])
            return false;
    return true;
}

// The end of a protected piece starting with "<" at `pos`, or npos when none starts there.
std::size_t protected_end(const std::string& s, std::size_t pos) {
    // Most tags are none of these: their first letter says so before any name is compared.
    const char first = pos + 1 < s.size() ? s[pos + 1] : '\0';
    if (first != 's' && first != 'S' && first != 't' && first != 'T') {
        const std::size_t close = s.find('>', pos + 1);
        return close == std::string::npos ? std::string::npos : close + 1;
    }
    static constexpr std::string_view names[] = {"script", "style", "textarea"};
    for (const std::string_view name : names) {
        if (!ieq_at(s, pos + 1, name))
            continue;
        std::uint32_t next = cp_at(s, pos + 1 + name.size());
        if (is_word(next))
            continue;
        for (std::size_t k = s.find("</", pos + 1); k != std::string::npos;
             k = s.find("</", k + 1)) {
            if (!ieq_at(s, k + 2, name))
                continue;
            std::size_t e = k + 2 + name.size();
            while (e < s.size() && std::isspace(static_cast<unsigned char>(s[e])))
                ++e;
            if (e < s.size() && s[e] == '>')
                return e + 1;
        }
        break;
    }
    std::size_t close = s.find('>', pos + 1);
    return close == std::string::npos ? std::string::npos : close + 1;
}

bool iso_setting(web::Request* rq) {
    if (!rq || !rq->g.conn || !rq->app.services.get_setting)
        return false;
    return rq->app.services.get_setting(*rq->g.conn, setting_keys::DATE_FORMAT) == "iso";
}

std::string value_text(const json& value) {
    if (value.is_null())
        return "";
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_float())
        return std::to_string(value.get<double>());
    return value.dump();
}

} // namespace

void us_dates_in_place(std::string& page) {
    std::size_t text_start = 0;
    for (std::size_t i = page.find('<'); i != std::string::npos; i = page.find('<', i + 1)) {
        std::size_t end = protected_end(page, i);
        if (end == std::string::npos)
            continue;
        rewrite_in_place(page.data() + text_start, i - text_start);
        text_start = end;
        i = end - 1;
    }
    rewrite_in_place(page.data() + text_start, page.size() - text_start);
}

std::string us_dates_in_html(const std::string& page) {
    std::string out = page;
    us_dates_in_place(out);
    return out;
}

void display_dates(web::Request& rq, web::Response& res) {
    try {
        if (res.mimetype() != "text/html" || res.direct_passthrough || res.status != 200)
            return;
        if (iso_setting(&rq))
            return;
        us_dates_in_place(res.body);
    } catch (...) {
        tw::log_ignored("Showing a page's dates in US order");
    }
}

std::string us_date(const json& value) {
    std::string text = value_text(value);
    if (text.empty())
        return "";
    if (text.size() >= 10 && digits(text, 0, 4) && text[4] == '-' && digits(text, 5, 2) &&
        text[7] == '-' && digits(text, 8, 2) &&
        text.find_first_of("\r\n\v\f\x1c\x1d\x1e\x85", 10) == std::string::npos) {
        // The setting as the request read it, not one query a date.
        if (page_date_form() == tw::local_time::DateForm::iso)
            return text;
        // The date through its one home; what follows it (a time) stays as it was.
        return dates::us(std::string_view(text).substr(0, 10)) + text.substr(10);
    }
    return text;
}

tw::local_time::DateForm page_date_form() {
    if (auto* rq = web::current_request()) {
        const auto it = rq->g.settings.find(setting_keys::DATE_FORMAT);
        if (it != rq->g.settings.end() && it->second == "iso")
            return tw::local_time::DateForm::iso;
    }
    return tw::local_time::DateForm::us;
}

// The thread's zone is the company's: the frame set it for this request.
std::string local_time(const json& value) {
    return tw::local_time::shown_utc_stamp(value_text(value), page_date_form());
}

std::string local_stamp(const json& value) {
    return tw::local_time::shown_local_stamp(value_text(value), page_date_form());
}

audit::ZoneChanges company_zones(db::Connection& conn, std::int64_t company_id) {
    return audit::zone_changes(conn, company_id, timeclock::DEFAULT_TZ);
}

namespace {

// A zone as the changes name it: empty for the default.
std::string zone_named(std::string zone) {
    return zone.empty() ? std::string(timeclock::DEFAULT_TZ) : zone;
}

} // namespace

std::string company_stamp(const audit::ZoneChanges& zones, const json& value) {
    const std::string stamp = value_text(value);
    const std::string written = zone_named(
        audit::written_zone_at(zones, stamp, tw::local_time::zone(), timeclock::DEFAULT_TZ));
    return tw::local_time::shown_stamp_written_in(stamp, written, page_date_form());
}

std::string history_zone(const audit::ZoneChanges& zones, std::int64_t row_id) {
    return zone_named(audit::written_zone(zones, row_id, tw::local_time::zone()));
}

std::string history_stamp(const audit::ZoneChanges& zones, std::int64_t row_id,
                          const std::string& stamp) {
    return tw::local_time::shown_stamp_written_in(stamp, history_zone(zones, row_id),
                                                  page_date_form());
}

std::string clock12(const json& value) {
    std::string text = value_text(value);
    if (text.empty())
        return "";
    // The first one or two digits, at the start or after a 'T' or a blank, followed by a colon
    // and two digits (two digits of the hour tried before one).
    auto clock_at = [&](std::size_t at) -> std::optional<std::pair<int, std::string>> {
        for (std::size_t n : {std::size_t{2}, std::size_t{1}}) {
            if (scan::digits(text, at) >= n && scan::shaped_at(text, at + n, ":##"))
                return std::pair{std::stoi(text.substr(at, n)), text.substr(at + n + 1, 2)};
        }
        return std::nullopt;
    };
    std::optional<std::pair<int, std::string>> found = clock_at(0);
    for (std::size_t i = 0; !found && i < text.size(); ++i)
        if (text[i] == 'T' || text[i] == ' ')
            found = clock_at(i + 1);
    if (!found)
        return text;
    const auto& [hour, minutes] = *found;
    if (hour > 23)
        return text;
    int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return std::to_string(h12) + ":" + minutes + (hour < 12 ? " AM" : " PM");
}

} // namespace tw::views
