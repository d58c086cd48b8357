/*
 * Fetches a small JSON version file from the website, keeps a cleaned record of it in the
 * settings, and tells whether it names a newer version or build than the running one. maybe_run
 * asks is_due whether enough time has passed, then run_check reads the file through fetch, which
 * passes the document through clean before anything is stored. Failures to connect or to read come
 * back as an error text beside an empty record, while a cancelled transfer is thrown to the
 * caller. Stored settings join the two halves: state, newer and notices work from the last good
 * record without using the network.
 */
#include "taxes/autoupdate/newversion.hpp"
#include "taxes/sources/fetcher.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/zoned_stamp.hpp"
#include "platform/build_info.hpp"
#include "tw/version.hpp"

namespace tw::newversion {

namespace {

using local_time::WallTime;
namespace chrono = std::chrono;

// Plain ASCII comparison, so the locale has no say and a negative char (a byte of a UTF-8
// sequence) is simply not a digit.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Empty text gives false, which is how an empty group in "1..2" or a missing month is refused.
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c))
            return false;
    return !s.empty();
}

// The caller checks the digits first and passes at most four, so the result stays within 9999 and
// cannot overflow.
int number_of(std::string_view digits) {
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// The falsy values of the file's own language (null, false, zero, empty) read as no text.
bool falsy(const json& v) {
    if (v.is_null())
        return true;
    if (v.is_boolean())
        return !v.get<bool>();
    // Integers and fractions alike are compared as double, so 0 and 0.0 both count as absent.
    if (v.is_number())
        return v.get<double>() == 0;
    if (v.is_string() || v.is_array() || v.is_object())
        return v.empty();
    return false;
}

// A value's text: a text unchanged, a number in decimal, true/false/null as the file's maker
// writes them; a list or record as its JSON.
std::string text_form(const json& v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_boolean())
        return v.get<bool>() ? "True" : "False";
    if (v.is_null())
        return "None";
    // A number takes this path too: a version given as the JSON number 2.5 becomes the text "2.5",
    // which parse can read.
    return v.dump();
}

// A stored record's text or true/false field; a field of another kind reads as none.
std::string text_field(const json& rec, const char* key) {
    // The stored record may be JSON null after a failed check. find on anything but an object
    // gives end(), so that case reads as "".
    const auto it = rec.find(key);
    return it != rec.end() && it->is_string() ? it->get<std::string>() : std::string();
}
bool true_field(const json& rec, const char* key) {
    const auto it = rec.find(key);
    // Only a JSON true counts; the text "true" or the number 1 reads as false.
    return it != rec.end() && it->is_boolean() && it->get<bool>();
}

std::string field_text(const json& doc, const char* key) {
    const auto it = doc.find(key);
    // Falsy values stop here because text_form would turn null into "None" and false into "False",
    // which would then pass for real text.
    if (it == doc.end() || falsy(*it))
        return "";
    return text_form(*it);
}

// Two to four groups of one to four ASCII digits joined by single full stops.
std::optional<std::array<int, 4>> version_numbers(std::string_view s) {
    std::array<int, 4> out{0, 0, 0, 0};
    std::size_t groups = 0, at = 0;
    while (true) {
        const std::size_t dot = s.find('.', at);
        const std::string_view group = s.substr(at, dot == std::string_view::npos ? dot : dot - at);
        // The length is tested before number_of runs, which bounds the value, and groups == 4
        // refuses a fifth group before it could be written past the array. A trailing full stop
        // leaves an empty group, which all_digits refuses.
        if (group.size() > 4 || !all_digits(group) || groups == 4)
            return std::nullopt;
        out[groups++] = number_of(group);
        if (dot == std::string_view::npos)
            break;
        at = dot + 1;
    }
    if (groups < 2)
        return std::nullopt;
    return out;
}

// The proleptic Gregorian day of a year, month and day, if it is a real day of years 1 to 9999.
std::optional<chrono::year_month_day> real_day(int y, unsigned m, unsigned d) {
    // Building the date from bad parts is allowed; ok() then decides, leap years included, so
    // February 30 is refused and not carried into March.
    const chrono::year_month_day day{chrono::year(y), chrono::month(m), chrono::day(d)};
    if (y < 1 || y > 9999 || !day.ok())
        return std::nullopt;
    return day;
}

// ISO 8601 week date: the Monday of week 1 is the one on or before January 4.
std::optional<chrono::year_month_day> week_day(int y, int week, int weekday) {
    if (y < 1 || y > 9999 || week < 1 || week > 53 || weekday < 1 || weekday > 7)
        return std::nullopt;
    const chrono::sys_days jan4{chrono::year(y) / chrono::January / 4};
    // iso_encoding numbers Monday 1 to Sunday 7. January 4, 2025 is a Saturday (6), so five days
    // come off and week 1 of 2025 starts on December 30, 2024.
    const chrono::sys_days monday = jan4 - chrono::days((chrono::weekday(jan4).iso_encoding() - 1));
    // Only some years have a week 53, so the Mondays of two successive first weeks are compared.
    // From December 30, 2019 to January 4, 2021 is 371 days, 53 weeks, so 2020 has one; 2025 spans
    // 364 days, 52 weeks, and is refused.
    if (week == 53) {
        const chrono::sys_days next_jan4{chrono::year(y + 1) / chrono::January / 4};
        const chrono::sys_days next_monday =
            next_jan4 - chrono::days((chrono::weekday(next_jan4).iso_encoding() - 1));
        if ((next_monday - monday).count() / 7 < 53)
            return std::nullopt;
    }
    const chrono::year_month_day out{monday + chrono::days(7 * (week - 1) + weekday - 1)};
    // The result can fall in a neighbouring year: the last week of 9999 runs into the year 10000,
    // which has no four-digit form.
    if (int(out.year()) < 1 || int(out.year()) > 9999)
        return std::nullopt;
    return out;
}

// An ISO 8601 calendar date (YYYY-MM-DD or YYYYMMDD) or week date (YYYY-Www, YYYY-Www-D,
// YYYYWww, YYYYWwwD) written back as YYYY-MM-DD; nothing for anything else.
std::optional<std::string> iso_date(std::string_view s) {
    // The accepted forms have just these lengths. The check also makes the fixed reads at the
    // start, up to s[4], valid.
    if (s.size() != 7 && s.size() != 8 && s.size() != 10)
        return std::nullopt;
    if (!all_digits(s.substr(0, 4)))
        return std::nullopt;
    const int y = number_of(s.substr(0, 4));
    // The first separator settles the style for the whole text: later separators must be present
    // if this one is and absent if it isn't, so mixed forms are refused.
    const bool dashes = s[4] == '-';
    std::size_t at = dashes ? 5 : 4;
    std::optional<chrono::year_month_day> day;
    if (at < s.size() && s[at] == 'W') {
        ++at;
        // substr may return a single digit at the end of the text, which all_digits accepts, so
        // the length is checked as well: "2025-W1" is refused here.
        if (!all_digits(s.substr(at, 2)) || s.size() < at + 2)
            return std::nullopt;
        const int week = number_of(s.substr(at, 2));
        at += 2;
        // A week without a day stands for its Monday. With a day, "2025-W01-1" has its weekday
        // read at index 9 and comes back as "2024-12-30".
        int weekday = 1;
        if (at < s.size()) {
            if ((s[at] == '-') != dashes)
                return std::nullopt;
            at += dashes ? 1 : 0;
            if (s.size() != at + 1 || !is_digit(s[at]))
                return std::nullopt;
            // A digit 0, 8 or 9 gets this far and is refused by week_day.
            weekday = s[at] - '0';
        }
        day = week_day(y, week, weekday);
    } else {
        // With the length fixed, s[at] after the month is always inside the text, and "2025-3-4"
        // (eight characters with dashes) is refused.
        if (s.size() != (dashes ? 10u : 8u))
            return std::nullopt;
        const std::string_view mm = s.substr(at, 2);
        at += 2;
        if ((s[at] == '-') != dashes)
            return std::nullopt;
        at += dashes ? 1 : 0;
        const std::string_view dd = s.substr(at);
        if (!all_digits(mm) || mm.size() != 2 || !all_digits(dd) || dd.size() != 2)
            return std::nullopt;
        day = real_day(y, unsigned(number_of(mm)), unsigned(number_of(dd)));
    }
    if (!day)
        return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}", int(day->year()), unsigned(day->month()),
                       unsigned(day->day()));
}

// "YYYY-MM-DD HH:MM" at the start of the text (the digits aren't checked as a real time).
bool build_shape(std::string_view s) {
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd";
    // Longer text passes, so a build time with seconds is accepted; clean keeps only the first 16
    // characters.
    if (s.size() < shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !is_digit(s[i]) : s[i] != shape[i])
            return false;
    return true;
}

// One note as the banner and the Help page show it: every run of white space one blank, none at
// either end, at most NOTE_CHARS characters; "" for a blank note.
std::string note_text(const std::string& raw) {
    std::string out;
    // A blank is only remembered here and written when the next visible character arrives, so
    // leading and trailing white space never reach the result: "  New   rates " becomes "New
    // rates".
    bool blank = false;
    std::size_t i = 0;
    while (i < raw.size()) {
        if (const std::size_t n = text::space_at(raw, i)) {
            blank = true;
            // space_at gives the length in bytes of the white space found, so one that takes
            // several bytes is skipped whole.
            i += n;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += raw[i++];
    }
    return text::truncate(out, NOTE_CHARS);
}

// A reason from the network or a server's status line, fit to stand inside a sentence and a
// stored setting: printable characters only, no full stop at its end, at most 200 characters.
std::string plain_reason(std::string_view why) {
    const bool utf8 = text::valid_utf8(why);
    std::string out;
    for (char ch : why) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up are kept only when the whole text is valid UTF-8. Otherwise they are
        // all dropped, leaving ASCII that can be put into JSON.
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8))
            continue;
        out += ch;
    }
    out = text::strip_spaces(out);
    // fetch sets the reason in brackets inside its own sentence, so "Could not resolve host."
    // loses its full stop. The result can be empty, and callers supply their own words then.
    while (!out.empty() && out.back() == '.')
        out.pop_back();
    return text::truncate(out, 200);
}

// What the two curl callbacks fill during one transfer. capped tells a stop made by on_body from a
// real write error, since curl reports both as CURLE_WRITE_ERROR.
struct Transfer {
    Answer answer;
    bool capped = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    // The body never grows past MAX_BYTES + 1, so this subtraction cannot wrap below zero. The
    // extra byte lets fetch tell a file of exactly MAX_BYTES, which is accepted, from a larger
    // one.
    const std::size_t room = MAX_BYTES + 1 - t->answer.body.size();
    if (len > room) {
        // One byte past the largest file is enough to refuse it: the rest is never read.
        t->answer.body.append(data, room);
        t->capped = true;
        // Returning fewer bytes than were offered makes curl end the transfer.
        return 0;
    }
    t->answer.body.append(data, len);
    return len;
}

// The reason phrase of the last status line ("HTTP/1.1 404 Not Found"); HTTP/2 sends none.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    const std::string_view line(data, len);
    // One transfer can bring several status lines, such as an interim answer before the final one.
    // Each overwrites the reason, so the last one stands.
    if (line.substr(0, 5) == "HTTP/") {
        const std::size_t first = line.find(' ');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(' ', first + 1);
        std::string_view reason =
            second == std::string_view::npos ? std::string_view() : line.substr(second + 1);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n'))
            reason.remove_suffix(1);
        t->answer.reason = std::string(reason.substr(0, 400));
    }
    // Every header is reported as taken, used or not; any other count would abort the transfer.
    return len;
}

} // namespace

// The address set through testing wins. Otherwise trailing slashes come off SITE so that exactly
// one stands before "files".
std::string version_url() {
    if (const auto& url = testing::version_url())
        return *url;
    std::string site = SITE;
    while (!site.empty() && site.back() == '/')
        site.pop_back();
    return site + "/files/" + FILE_NAME;
}

std::string download_link() {
    return DOWNLOAD_PAGE;
}

// Used for the version in the file, the stored one and the running one, so all follow the same
// rules. Null, false, zero and empty values become empty text, which has no groups and gives
// nothing.
std::optional<std::array<int, 4>> parse(const json& v) {
    const std::string text = falsy(v) ? std::string() : text_form(v);
    return version_numbers(text::strip_spaces(text));
}

// Turns the downloaded document into the record that is stored, copying only the fields named
// here. A wrong product or an unreadable version refuses the whole file; a bad date, build time or
// notes list only leaves that field empty.
std::optional<json> clean(const json& doc) {
    if (!doc.is_object())
        return std::nullopt;
    const auto product = doc.find("product");
    if (product == doc.end() || !product->is_string() || *product != "Tallyworth")
        return std::nullopt;
    const auto version = doc.find("version");
    if (version == doc.end() || !parse(*version))
        return std::nullopt;
    const std::string released = field_text(doc, "released");
    const std::string built = field_text(doc, "built");
    json notes = json::array();
    if (const auto list = doc.find("notes"); list != doc.end() && list->is_array())
        for (const auto& item : *list) {
            // The limit counts notes already kept, so blank ones don't use up a place.
            if (notes.size() == MAX_NOTES)
                break;
            std::string note = note_text(text_form(item));
            if (!note.empty())
                notes.push_back(std::move(note));
        }
    // The date is cut to ten characters first, so "2025-03-04T09:30" gives "2025-03-04". A build
    // time not in the expected shape is stored as "", which turns off the build comparison in
    // newer.
    return json{{"version", text::strip_spaces(text_form(*version))},
                {"released", iso_date(text::truncate(released, 10)).value_or("")},
                {"built", build_shape(built) ? built.substr(0, 16) : std::string()},
                {"important", true_field(doc, "important")},
                {"notes", std::move(notes)}};
}

// Makes one GET request and returns whatever the server answered, error statuses included; judging
// the status is left to fetch. It throws only when no usable answer came: Cancelled for a stop
// asked for by the caller, TransportError for a curl failure.
Answer curl_open(const Request& request, std::chrono::seconds timeout,
                 const TransportOptions& options) {
    official_sources::curl_ready();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle)
        throw std::bad_alloc();
    CURL* c = handle.get();
    // curl keeps pointers to these lists and doesn't copy them, so they must live until the
    // transfer has ended.
    official_sources::Slist headers, connect_to;
    for (const auto& [name, value] : request.headers)
        official_sources::append(headers, name + ": " + value);
    for (const auto& entry : options.connect_to)
        official_sources::append(connect_to, entry);
    Transfer t;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is an answer like any other, never followed: the file is read at one address.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (connect_to)
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout.count()));
    // This limit covers the whole transfer, connecting included, so a server that sends very
    // slowly is cut off too.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode rc = official_sources::perform_stoppable(c, options.cancelled);
    // Tested before the general failure below, so that a stop by the caller isn't reported as a
    // network error.
    if (rc == CURLE_ABORTED_BY_CALLBACK && options.cancelled)
        throw official_sources::Cancelled("The version check was stopped before it finished.");
    // A write error with capped set is let through: the answer then holds MAX_BYTES + 1 bytes and
    // fetch refuses it by size.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.capped))
        throw TransportError(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Without a status from the server the field keeps its default.
    if (status != 0)
        t.answer.status = status;
    return std::move(t.answer);
}

// An opener passed in comes first, then the testing one, then curl. The result holds either a
// cleaned record and an empty error, or no record and an error text.
Fetched fetch(const std::optional<std::string>& url, const Opener& opener) {
    const Request request{url ? *url : version_url(),
                          {{"User-Agent", "Tallyworth"},
                           {"Accept", "application/json"},
                           {"Cache-Control", "no-cache"}}};
    Answer answer;
    try {
        if (opener)
            answer = opener(request, TIMEOUT);
        else if (testing::opener())
            answer = testing::opener()(request, TIMEOUT);
        else
            answer = curl_open(request, TIMEOUT);
    } catch (const official_sources::Cancelled&) {
        // Must come before the handlers below; caught there, a stop would be recorded as a failed
        // check.
        throw;
    } catch (const std::exception& e) {
        std::string why = plain_reason(e.what());
        return {std::nullopt, "couldn't reach the website (" +
                                  (why.empty() ? std::string("no reason given") : why) + ")"};
    } catch (...) {
        return {std::nullopt, "couldn't reach the website (no reason given)"};
    }
    // An opener that gives no status is taken to have succeeded.
    const long status = answer.status.value_or(200);
    const bool redirect = status >= 300 && status <= 399;
    if ((status < 200 || status > 299) && !redirect) {
        const std::string phrase = plain_reason(answer.reason);
        return {std::nullopt, fmt::format("the website answered {} ({})", status,
                                          phrase.empty() ? "error" : phrase)};
    }
    // Redirects and other answers in the 200s, such as 204, end here without a phrase. So does a
    // body over the limit, whose message then reads "the website answered 200".
    if (status != 200 || answer.body.size() > MAX_BYTES)
        return {std::nullopt, fmt::format("the website answered {}", status)};
    std::string_view body = answer.body;
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    const Fetched unreadable{std::nullopt, "the version file isn't readable"};
    if (!text::valid_utf8(body))
        return unreadable;
    json doc;
    try {
        doc = json::parse(body);
    } catch (const json::exception&) {
        return unreadable;
    }
    auto record = clean(doc);
    if (!record)
        return unreadable;
    return {std::move(record), ""};
}

std::optional<json> load(db::Connection& conn, const char* key) {
    return db::setting_json(conn, key);
}

// Anything missing or unreadable in the stored try makes a check due, so a damaged setting cannot
// stop the checks.
bool is_due(db::Connection& conn, std::optional<WallTime> now) {
    const WallTime at_now = now ? *now : local_time::wall_now();
    const auto tried = load(conn, S_TRIED);
    if (!tried || !tried->is_object())
        return true;
    const auto at_field = tried->find("at");
    if (at_field == tried->end() || !at_field->is_string())
        return true;
    const auto at = zoned_stamp::wall_clock(at_field->get<std::string>());
    if (!at)
        return true;
    const auto ok = tried->find("ok");
    const bool good = ok != tried->end() && ok->is_boolean() && ok->get<bool>();
    // A failed try waits RETRY_AFTER and a good one CHECK_EVERY; an "ok" that is missing or not a
    // boolean counts as failed.
    const chrono::seconds wait = good ? CHECK_EVERY : RETRY_AFTER;
    // A try stamped more than one wait ahead came from a clock set wrong: waiting for it would
    // stop the checks for as long as the clock was off.
    if (*at - at_now > wait)
        return true;
    return at_now - *at >= wait;
}

// Checks at once, without asking is_due. If the transfer is cancelled, fetch throws before any
// setting is written, so the check stays as due as it was.
CheckResult run_check(db::Connection& conn, std::optional<WallTime> now, const Opener& opener) {
    // With its offset from UTC: the check runs where no company's clock may be set and is shown
    // later on a company's, the same moment either way.
    const std::string stamp = now ? zoned_stamp::at_wall(*now) : zoned_stamp::now();
    Fetched read = fetch(std::nullopt, opener);
    CheckResult out;
    out.ok = read.record.has_value();
    out.error = read.error;
    // Written for good and failed tries alike, because is_due reads the time and outcome from it.
    db::set_setting(conn, S_TRIED,
                    json{{"at", stamp}, {"ok", out.ok}, {"error", out.error}}.dump());
    if (read.record) {
        json kept = std::move(*read.record);
        kept["checked_at"] = stamp;
        // Written only on success, so after a failed check notices still works from the last good
        // record.
        db::set_setting(conn, S_LATEST, kept.dump());
        out.latest = std::move(kept);
    } else {
        out.latest = nullptr;
    }
    return out;
}

std::optional<CheckResult> maybe_run(db::Connection& conn, std::optional<WallTime> now,
                                     const std::function<bool()>& cancelled) {
    if (!is_due(conn, now))
        return std::nullopt;
    Opener stoppable = nullptr;
    // fetch prefers an opener passed to it, so none is made when a testing one is set; it would
    // hide it.
    if (cancelled && !testing::opener())
        stoppable = [&](const Request& request, std::chrono::seconds timeout) {
            TransportOptions o;
            o.cancelled = cancelled;
            return curl_open(request, timeout, o);
        };
    CheckResult r = run_check(conn, now, stoppable);
    log_line(" Tallyworth version check: " +
             (r.ok ? "newest is " + text_field(r.latest, "version") : r.error));
    return r;
}

std::pair<std::string, std::string> current() {
    return {tw::kVersion, build_info::BUILT_AT()};
}

// Gives "version" for a higher version number, "build" for a later build of the same version, and
// "" otherwise, also when either version can't be read.
std::string newer(const json& latest, const std::optional<std::string>& running,
                  const std::optional<std::string>& built) {
    if (!latest.is_object() || latest.empty())
        return "";
    std::string ours, our_build;
    if (running) {
        ours = *running;
        // A running version given without its build time leaves this empty, and only version
        // numbers are compared then.
        our_build = built.value_or("");
    } else {
        std::tie(ours, our_build) = current();
    }
    const auto version = latest.find("version");
    const auto theirs = version == latest.end() ? std::nullopt : parse(*version);
    const auto mine = parse(json(ours));
    if (!theirs || !mine)
        return "";
    // The arrays compare number by number from the left, so 2.10 is newer than 2.9, which text
    // order would get wrong.
    if (*theirs > *mine)
        return "version";
    if (*theirs < *mine)
        return "";
    const std::string their_build = text_field(latest, "built");
    // Both are "YYYY-MM-DD HH:MM", so text order is time order.
    if (!their_build.empty() && !our_build.empty() &&
        their_build > std::string_view(our_build).substr(0, 16))
        return "build";
    return "";
}

json state(db::Connection& conn, const std::optional<std::string>& running,
           const std::optional<std::string>& built) {
    auto latest = load(conn, S_LATEST);
    auto tried = load(conn, S_TRIED);
    json l = latest && latest->is_object() ? *latest : json(nullptr);
    // newer must read the record before the next statement moves it away.
    std::string kind = newer(l, running, built);
    return json{{"latest", std::move(l)},
                {"kind", std::move(kind)},
                {"tried", tried && tried->is_object() ? *tried : json::object()}};
}

// Gives at most one notice, and none when nothing is newer or the user has dismissed this very
// tag.
std::vector<json> notices(db::Connection& conn, const std::optional<std::string>& running,
                          const std::optional<std::string>& built) {
    const json st = state(conn, running, built);
    const std::string kind = st["kind"].get<std::string>();
    if (kind.empty())
        return {};
    const json& latest = st["latest"];
    // No end() check is needed: a kind that isn't empty means newer found a version here and
    // parsed it.
    const auto v = latest.find("version");
    const std::string version = v->is_string() ? v->get<std::string>() : text_form(*v);
    const std::string their_build = text_field(latest, "built");
    // The build time is part of the tag, so dismissing "2.5" doesn't silence a later
    // "2.5@2025-03-04 10:15".
    const std::string tag = kind == "build" ? version + "@" + their_build : version;
    if (db::get_setting(conn, S_DISMISSED) == tag)
        return {};
    const bool important = true_field(latest, "important");
    std::string message = kind == "version"
                              ? fmt::format("Tallyworth {} is out (you have {}).", version,
                                            running ? *running : current().first)
                              : fmt::format("A newer build of Tallyworth {} is out (built {}).",
                                            version, their_build);
    if (important)
        message += " It has a tax or law fix: install it before your next payroll.";
    if (const auto notes = latest.find("notes");
        notes != latest.end() && notes->is_array() && !notes->empty())
        message += " " + text_form(notes->front());
    return {json{{"level", important ? "warning" : "info"},
                 {"code", "new_version"},
                 {"id", tag},
                 {"message", std::move(message)},
                 {"url", download_link()}}};
}

// notices compares the whole tag, so TAG_CHARS must leave room for the longest one: 19 characters
// of version, the @ and 16 of build time make 36.
void dismiss(db::Connection& conn, const std::string& tag) {
    db::set_setting(conn, S_DISMISSED, text::truncate(tag, TAG_CHARS));
}

namespace testing {
// Both functions return a reference to one value kept for the life of the program, so a test sets
// it by assignment and must clear it again afterwards.
std::optional<std::string>& version_url() {
    static std::optional<std::string> url;
    return url;
}
Opener& opener() {
    static Opener o;
    return o;
}
} // namespace testing

} // namespace tw::newversion
