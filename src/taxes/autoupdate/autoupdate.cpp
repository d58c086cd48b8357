/*
 * Compares the official tax figures, and then the publisher's file, with the installed tables, and
 * installs, offers or holds back what differs. A check passes from run_check, which takes the run
 * lock, to run_locked, which stores a provisional result, and on to run_checked, which handles one
 * year at a time and lets sum_up word the outcome. The steps share their state through database
 * settings: the last run, the last result, the install notice and the declined fingerprints.
 * rollback_auto takes the same lock and adds to the declined list, which both install paths
 * consult before they install. notices and is_due work from the stored settings alone, so they
 * answer without a check running.
 */
#include "taxes/autoupdate/autoupdate.hpp"
#include "core/money.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/digest.hpp"
#include "core/errors.hpp"
#include "core/json_value.hpp"
#include "core/lexical_path.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/zoned_stamp.hpp"
#include "store/setting_keys.hpp"
#include "taxes/autoupdate/candidate.hpp"
#include "taxes/sources/gather.hpp"
#include "taxes/tables/publisher.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/taxtables.hpp"
#include "taxes/tables/user_edits.hpp"

namespace tw::autoupdate {

namespace {

// How many declined fingerprints rollback_auto keeps, newest last. Once a fingerprint has dropped
// off the front, the same figures can be installed automatically again.
constexpr std::size_t DECLINED_KEEP = 50;

// Registers the defaults while the program's static objects are being initialised. SETTINGS()
// keeps its list inside the function, so the list is built by this call whatever the order of
// initialisation.
const bool settings_registered = [] {
    for (const auto& [k, v] : SETTINGS())
        db::add_default_setting(k, v);
    return true;
}();

// The declined fingerprints as stored (an empty value is the empty list).
json declined_list(db::Connection& conn) {
    // An error from reading the stored text passes to the caller; declined_set and rollback_auto
    // each turn it into an empty list.
    std::string text = db::get_setting(conn, setting_keys::TT_AUTO_DECLINED);
    return stored_json::loads(text.empty() ? "[]" : text);
}

// With its offset from UTC: a check runs where no company's clock may be set (the background
// check) and is shown later on a company's, the same moment either way.
std::string now_stamp() {
    return zoned_stamp::now();
}

// "%.Nf" of a double, exact and ties to even as printf gives it.
std::string fixed(double v, int places) {
    // Large enough for any finite double at the four places used here: a sign, 309 digits, the
    // point and four decimals make 315 characters, plus the closing null.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", places, v);
    return buf;
}

// The lines of one side of a bracket schedule.
json bracket_lines(const json& v) {
    json out = json::array();
    // One side of a difference may be no schedule at all, such as null where the table had none.
    // It then becomes a single line, so that the caller still gets a list.
    if (!v.is_array()) {
        out.push_back(v.is_number() ? stored_json::dumps(v) : json_value::str(v));
        return out;
    }
    for (const auto& row : v) {
        // A row is read as the lower limit, the base amount and the rate, in that order. Further
        // elements are ignored, and a shorter row throws rather than being shown half empty.
        if (!row.is_array() || row.size() < 3)
            throw std::invalid_argument("A bracket row must hold three numbers.");
        const json& rate = row[2];
        // A rate of null, 0 or false means nothing is withheld in that bracket, so it gets no
        // line. The type is tested before get, which throws on a value of another type.
        bool zero = rate.is_null() || (rate.is_number() && rate.get<double>() == 0.0) ||
                    (rate.is_boolean() && !rate.get<bool>());
        if (zero)
            continue;
        // The empty path makes value_words print dollars, and the path "rate" makes it print a
        // percentage: a rate of 0.12 ends the line with "plus 12%".
        out.push_back("over " + value_words("", row[0]) + ": " + value_words("", row[1]) +
                      " plus " + value_words("rate", rate));
    }
    return out;
}

// The declined fingerprints as a set. The run and the publisher step read them so; a list that
// can't be read counts as empty (only the undo writes it, and it starts afresh too), so one
// damaged setting never stops every later check.
std::set<std::string> declined_set(db::Connection& conn) {
    std::set<std::string> out;
    json list;
    try {
        list = declined_list(conn);
    } catch (const std::exception&) {
        log_ignored("Reading the declined tax tables");
        return out;
    }
    // Anything but an array counts as empty, and entries that are not text are passed over, since
    // get<std::string> would throw on them outside the try above.
    if (list.is_array())
        for (const auto& fp : list)
            if (fp.is_string())
                out.insert(fp.get<std::string>());
    return out;
}

// Does nothing when no stop function was given. The exception it throws is the one run_locked
// catches to put the earlier result back.
void stop_if(const std::function<bool()>& stopped) {
    if (stopped && stopped())
        throw Stopped("The tax-table check was stopped before it finished.");
}

std::string year_text(const json& entry) {
    return json_value::str(entry.value("year", json()));
}

std::string state_of(const json& entry) {
    return entry.value("state", json("")).is_string() ? entry["state"].get<std::string>() : "";
}

// What a year found but not installed says; empty for the other outcomes.
std::string not_installed_sentence(const json& entry, bool auto_on) {
    // Callers test the answer for emptiness to decide whether there is anything to add, so a state
    // without a sentence must keep giving the empty string.
    const std::string state = state_of(entry), year = year_text(entry);
    if (state == "available")
        return "An update of the " + year +
               " tax table is available from the official publications; " +
               (auto_on ? std::string("review and install it on Setup > Tax-table updates.")
                        : std::string("automatic installation is off, so review and install it "
                                      "on Setup > Tax-table updates."));
    if (state == "declined")
        return "The official " + year +
               " figures are the ones you undid, so they were not installed again.";
    return "";
}

// The status and message of a finished run.
void sum_up(json& result, bool reached, bool auto_on) {
    // The branches below are in order of precedence: nothing reached, a failed year, an installed
    // table, a settled current year, and last a current year still waiting for its sources.
    const json& years = result["years"];
    const json& installed = result["installed"];
    auto any = [&](const char* state) {
        for (const auto& e : years)
            if (state_of(e) == state)
                return true;
        return false;
    };
    std::string status, message;
    // Relies on the order of years_to_check: the current year comes first, and next year, when it
    // is checked at all, second.
    const json* this_year = years.empty() ? nullptr : &years[0];
    const json* next_year = years.size() > 1 ? &years[1] : nullptr;
    const std::string first = this_year ? state_of(*this_year) : "";
    bool mentioned_next = false;
    // Tested first, because the states of the years say nothing about the official figures when no
    // source could be read.
    if (!reached) {
        status = "offline";
        message = "Could not reach the IRS, SSA, Department of Labor or Michigan web sites. "
                  "Payroll keeps working with the installed tables; the app will try again later.";
    } else if (any("failed")) {
        // One year may fail while the other is installed. The status then says "installed", while
        // the message tells of the year that failed.
        status = installed.empty() ? "failed" : "installed";
        std::vector<std::string> failed_years, errors;
        for (const auto& e : years)
            if (state_of(e) == "failed") {
                failed_years.push_back(year_text(e));
                for (const auto& err : e["errors"])
                    errors.push_back(json_value::str(err));
            }
        // The limit covers all failed years together: with three errors for each of two years, the
        // three of the first and one of the second are shown.
        if (errors.size() > 4)
            errors.resize(4);
        message = "Could not verify the " + text::join(failed_years, ", ") +
                  " tax table: " + text::join(errors, "; ");
    } else if (!installed.empty()) {
        status = "installed";
        std::vector<std::string> parts;
        for (const auto& t : installed)
            parts.push_back("the " + json_value::str(t.value("year", json())) +
                            " tax table (version " + json_value::str(t.value("version", json())) +
                            ")");
        message = "Installed " + text::join(parts, ", ") + " from the official sources.";
    } else if (first == "same" || first == "manual_kept" || first == "declined" ||
               first == "available") {
        // With failures and installs dealt with above, this branch has a current year whose
        // outcome is known. A declined or available one takes its sentence from
        // not_installed_sentence instead of being said to match.
        status = "up_to_date";
        message =
            first == "same" || first == "manual_kept"
                ? "Your " + year_text(*this_year) + " tax table matches the official publications."
                : not_installed_sentence(*this_year, auto_on);
        if (next_year) {
            const std::string next = state_of(*next_year);
            std::vector<std::string> waiting;
            for (const auto& w : (*next_year)["waiting"])
                waiting.push_back(json_value::str(w));
            // A waiting year gives its reasons, a current one is confirmed, and a declined or
            // available one gets its own sentence. Any other state adds nothing.
            if (next == "waiting")
                message += " " + year_text(*next_year) + ": " + text::join(waiting, " ");
            else if (next == "same")
                message += " The " + year_text(*next_year) + " table is installed and current.";
            else if (!not_installed_sentence(*next_year, auto_on).empty())
                message += " " + not_installed_sentence(*next_year, auto_on);
            // Keeps the step after the branches from adding the sentence about next year a second
            // time.
            mentioned_next = true;
        }
    } else {
        // Reached when the current year is still "waiting", or when there is no year at all. The
        // reasons gathered for it make the message, with a general sentence when there are none.
        status = "unverified";
        std::vector<std::string> waiting;
        if (this_year)
            for (const auto& w : (*this_year)["waiting"])
                waiting.push_back(json_value::str(w));
        message = "Could not verify the " + (this_year ? year_text(*this_year) : std::string()) +
                  " tax table: " +
                  (waiting.empty() ? std::string("the official sources could not be read.")
                                   : text::join(waiting, " "));
    }
    // Figures found but left uninstalled are never reported as a table that matches: the run
    // says so, and a run that found nothing worse reports "available".
    if (reached && status != "offline") {
        // Applies when the current year failed or is waiting while next year's figures are on
        // offer; without this the message would leave them out.
        if (next_year && !mentioned_next && state_of(*next_year) == "available" &&
            status != "installed")
            message += " " + not_installed_sentence(*next_year, auto_on);
        // Only "up_to_date" gives way to "available". A failed, unverified or installed status
        // says more and stays.
        if (status == "up_to_date" && any("available"))
            status = "available";
    }
    // Added whatever the status, since an edit may have been kept in one year while the other was
    // installed or failed.
    if (any("manual_kept"))
        message += " The official figures differ from a table you edited by hand; your edit was "
                   "kept (see Setup > Tax-table updates).";
    result["status"] = status;
    result["message"] = message;
}

json run_checked(db::Connection& conn, Date today, official_sources::Fetcher& fetcher, bool install,
                 const std::function<bool()>& stopped, const std::string& now) {
    // sum_up and slim_result read these keys, and the status and message here are placeholders
    // until sum_up replaces them.
    json result = {{"checked_at", now},
                   {"years", json::array()},
                   {"installed", json::array()},
                   {"status", "up_to_date"},
                   {"message", ""}};
    // Any stored value other than "0" counts as on, the empty one included.
    const bool auto_on = db::get_setting(conn, setting_keys::TT_AUTO_ENABLED) != "0";
    // Taken once before the downloads. The list is read again before each install, and a
    // fingerprint found in either reading is declined.
    const std::set<std::string> declined = declined_set(conn);
    for (int year : years_to_check(today)) {
        stop_if(stopped);
        const official_sources::Sources sources = official_sources::gather(year, fetcher);
        if (testing::after_gather())
            testing::after_gather()(year);
        // Asked again because gathering the documents can take long. From here to the end of this
        // year's turn there is no further stop, so an install that has begun also stores its
        // notice.
        stop_if(stopped);
        Candidate cand = build_candidate(conn, year, sources);
        // Every entry carries all these keys from the start, because sum_up reads state, errors
        // and waiting without checking that they exist.
        json entry = {{"year", year},
                      {"sources", official_sources::to_json(sources)},
                      {"errors", cand.errors},
                      {"flags", cand.flags},
                      {"waiting", cand.waiting},
                      {"state", ""},
                      {"diff", json::array()}};
        const auto cur_row = table_row(conn, year);
        // A missing table goes before errors: without a table there is nothing to verify, so the
        // year waits even if errors were noted.
        if (!cand.table) {
            entry["state"] = "waiting";
        } else if (!cand.errors.empty()) {
            entry["state"] = "failed";
        } else {
            const auto cur = table_data(cur_row);
            // The difference from the official figures before the owner's edits are carried over.
            // Compared with d below, it tells a table that really matches from one that differs
            // only by those edits.
            const std::vector<json> raw = cur ? auto_diff(*cur, *cand.table) : std::vector<json>{};
            json table = *cand.table;
            // Works on a copy, so cand.table keeps the official figures as they were built.
            taxtables::carry_user_edits(conn, table);
            // A year without its own table is set against the one payroll uses for it now (an
            // earlier year's), as its install lists it, so figures on offer show what changes.
            std::vector<json> d;
            if (cur)
                d = auto_diff(*cur, table);
            else if (const auto used = table_data(prior_table(conn, year)))
                d = auto_diff(*used, table);
            // A year without a table of its own is new even when its figures equal the earlier
            // year's, so it gets a placeholder row and its list of changes is not empty.
            if (!cur && d.empty())
                d = {json::array({"year", "\u2014", "new table"})};
            entry["diff"] = d;
            // Taken after the edits are carried over, in the form that would be installed, because
            // rollback_auto takes its fingerprint from the data of the installed table.
            const std::string fp = fingerprint(table);
            if (cur && d.empty()) {
                // Suppose the official figure is 100 and the owner changed it to 120. The raw
                // difference has a row, but once 120 is carried over nothing differs, so the state
                // is "manual_kept". The raw rows are then stored, to show what the official table
                // would have changed.
                entry["state"] = raw.empty() ? "same" : "manual_kept";
                entry["diff"] = raw;
            } else if (declined.count(fp) || declined_set(conn).count(fp)) {
                // Read again just before installing: an undo made while the documents were
                // downloading counts at once.
                entry["state"] = "declined";
            } else if (!install || !auto_on) {
                // Both a report-only run and switched-off automatic installation end here, with
                // the difference already in the entry for the owner to look at.
                entry["state"] = "available";
            } else {
                // Numbered only now, when the table is about to be installed, because the number
                // follows from the versions in the database at this moment.
                table["version"] = next_version(
                    conn, json_value::str(table.value("effective_date", json())), year);
                table["auto"]["fingerprint"] = fp;
                std::int64_t new_id = 0;
                try {
                    new_id = taxtables::apply_table(conn, table, "official",
                                                    "automatic update from official sources");
                } catch (const taxtables::FormsWouldChange& e) {
                    // Nobody is there to answer the question: the table waits for the owner,
                    // who installs it by hand once they know what it changes.
                    entry["state"] = "available";
                    // Keeps the reason with the entry, so that the owner can see why the table was
                    // not installed although automatic installation is on.
                    entry["held"] = e.what();
                    // The continue skips the push at the end of the loop, so the entry has to be
                    // added here or the year would be missing from the result.
                    result["years"].push_back(std::move(entry));
                    continue;
                }
                // Looked up only for a year that had no table of its own; otherwise the table
                // being replaced is the previous one.
                std::optional<db::Row> prior;
                if (!cur_row)
                    prior = prior_table(conn, year);
                // The table payroll used for this year until now: the year's own, else an earlier
                // year's, else null when there was none.
                json prev_id = cur_row ? json(cur_row->integer("id"))
                               : prior ? json(prior->integer("id"))
                                       : json(nullptr);
                const auto before = cur ? cur : table_data(prior);
                entry["state"] = "installed";
                entry["table_id"] = new_id;
                entry["version"] = table["version"];
                entry["prev_id"] = prev_id;
                // Replaces the placeholder or offered rows by the change this install made. With
                // no earlier table the comparison is against null, which auto_diff treats as an
                // empty record, so each managed value is listed as new.
                entry["diff"] = auto_diff(before ? *before : json(nullptr), table);
                result["installed"].push_back(
                    {{"year", year}, {"table_id", new_id}, {"version", table["version"]}});
                // One setting holds the notice, so it tells of the latest install. notices shows
                // it until it is dismissed, and rollback_auto finds it by its table_id.
                const json notice = {
                    {"table_id", new_id},    {"year", year},        {"version", table["version"]},
                    {"installed_at", now},   {"prev_id", prev_id},  {"new_year", !cur},
                    {"diff", entry["diff"]}, {"flags", cand.flags}, {"dismissed", false}};
                db::set_setting(conn, setting_keys::TT_AUTO_NOTICE,
                                db::Value(stored_json::dumps(notice)));
            }
        }
        result["years"].push_back(std::move(entry));
    }
    // One successful fetch is enough to count as reached, even if other sources could not be read.
    const bool reached = fetcher.successes() > 0;
    sum_up(result, reached, auto_on);

    db::set_setting(conn, setting_keys::TT_AUTO_LAST_RUN, db::Value(now));
    // An offline run leaves the last successful time alone; notices measures its two-week warning
    // from that time.
    if (reached) {
        db::set_setting(conn, setting_keys::TT_AUTO_LAST_OK, db::Value(now));
        db::set_setting(conn, setting_keys::LAST_CHECK, db::Value(dates::iso(today)));
    }
    // Stored before the publisher's file is fetched, so the outcome of the official check is kept
    // even if that step fails.
    db::set_setting(conn, setting_keys::TT_AUTO_RESULT,
                    db::Value(stored_json::dumps(slim_result(result))));

    if (!db::get_setting(conn, setting_keys::UPDATE_URL).empty()) {
        try {
            // With automatic installation off, the file is still fetched and compared, but nothing
            // from it is installed.
            json pub = publisher_check(conn, today, install && auto_on);
            result["publisher"] = pub;
            // Only tables held back as declined add to the message. The result is stored again
            // below because the message has changed since the first time.
            if (!pub["kept"].empty())
                result["message"] =
                    result["message"].get<std::string>() + " " + pub.value("message", "");
            db::set_setting(conn, setting_keys::TT_AUTO_RESULT,
                            db::Value(stored_json::dumps(slim_result(result))));
        } catch (const std::exception& err) {
            // A failure here goes into the returned result only. It neither undoes nor fails the
            // official check, whose stored result stays as it is.
            result["publisher"] = {{"status", "error"}, {"message", err.what()}};
        }
    }
    return result;
}

// The caller must hold the run lock, as run_check does: two runs at once would overwrite each
// other's provisional and restored settings.
json run_locked(db::Connection& conn, Date today, official_sources::Fetcher& fetcher, bool install,
                const std::function<bool()>& stopped) {
    const std::string now = now_stamp();
    // Both values are read before they are overwritten below, so that a stopped run can put them
    // back.
    const std::string last_before = db::get_setting(conn, setting_keys::TT_AUTO_LAST_RUN);
    const std::string result_before = db::get_setting(conn, setting_keys::TT_AUTO_RESULT);
    // Recorded as failed before any document is read: a check that never finishes (a process
    // brought down by a document it read) waits its interval like any other, and is not started
    // again at the next sign-in by the same document. Its real result replaces this at the end.
    db::set_setting(conn, setting_keys::TT_AUTO_LAST_RUN, db::Value(now));
    db::set_setting(conn, setting_keys::TT_AUTO_RESULT,
                    db::Value(stored_json::dumps(json{{"checked_at", now},
                                                      {"years", json::array()},
                                                      {"installed", json::array()},
                                                      {"status", "failed"},
                                                      {"message", UNFINISHED_CHECK}})));
    // Only a stop restores the old values. Any other exception passes on and leaves the
    // provisional "failed" record, so the next check waits its interval. Tables already installed
    // for an earlier year of a stopped run stay installed. The time of the last success needs no
    // restoring, as it is written after the last stop test.
    try {
        return run_checked(conn, today, fetcher, install, stopped, now);
    } catch (const Stopped&) {
        // Told to stop (the program quits, the data was locked): not a failed check, so it
        // leaves what the last one stored.
        db::set_setting(conn, setting_keys::TT_AUTO_LAST_RUN, db::Value(last_before));
        db::set_setting(conn, setting_keys::TT_AUTO_RESULT, db::Value(result_before));
        throw;
    }
}

// A key set through testing::publisher_key takes the place of the default one, so a test can sign
// its own file.
std::optional<std::string> trusted_key() {
    if (testing::publisher_key())
        return taxtables::publisher_key(*testing::publisher_key());
    return taxtables::publisher_key();
}

} // namespace

// Automatic installation is on by default, and the declined list starts as an empty JSON array.
// The order of the list is the order in which the defaults are registered.
const std::vector<std::pair<std::string, std::string>>& SETTINGS() {
    static const std::vector<std::pair<std::string, std::string>> settings = {
        {setting_keys::TT_AUTO_ENABLED, "1"}, {setting_keys::TT_AUTO_LAST_RUN, ""},
        {setting_keys::TT_AUTO_LAST_OK, ""},  {setting_keys::TT_AUTO_RESULT, ""},
        {setting_keys::TT_AUTO_NOTICE, ""},   {setting_keys::TT_AUTO_DECLINED, "[]"},
    };
    return settings;
}

// The keys are the last part of a bracket path. describe shows the key itself for a status that is
// not listed here.
const std::map<std::string, std::string>& FILING_STATUS_WORDS() {
    static const std::map<std::string, std::string> words = {
        {"married_jointly", "married filing jointly"},
        {"single", "single or married filing separately"},
        {"head_of_household", "head of household"},
    };
    return words;
}

// One lock for the whole process, shared by checks and undos. It is not recursive, so a thread
// that holds it must not call run_check or rollback_auto.
std::timed_mutex& run_lock() {
    static std::timed_mutex lock;
    return lock;
}

json run_check(db::Connection& conn, const RunOptions& options) {
    (void)settings_registered;
    // Taken without locking, so that the next line can choose how long to wait. It is released on
    // every way out, exceptions included.
    std::unique_lock<std::timed_mutex> lock(run_lock(), std::defer_lock);
    bool got = options.manual ? lock.try_lock_for(std::chrono::seconds(1)) : lock.try_lock();
    // The answer has empty years and installed lists, so a caller can read it like a finished
    // result. Nothing is stored, and the running check's record stays untouched.
    if (!got)
        return {{"status", "busy"},
                {"message", "A check is already running. Try again in a minute."},
                {"years", json::array()},
                {"installed", json::array()}};
    Date today = options.today ? *options.today : dates::local_today();
    // A fetcher passed in is used with the settings it already has. The stop function is then
    // asked only between steps and is not tied to its downloads.
    if (options.fetcher)
        return run_locked(conn, today, *options.fetcher, options.install, options.stopped);
    official_sources::FetchOptions fetch =
        testing::fetch_options().value_or(official_sources::FetchOptions{});
    // A download in flight is given up as soon as the run is told to stop.
    fetch.cancelled = options.stopped;
    official_sources::Fetcher fetcher(cache_dir(), fetch);
    return run_locked(conn, today, fetcher, options.install, options.stopped);
}

// The date is unnamed because the comparison does not depend on it. Errors from the download or
// the signature leave before anything is stored; run_checked turns them into an "error" record.
json publisher_check(db::Connection& conn, std::optional<Date>, bool install) {
    auto [tables, is_signed] = taxtables::fetch_remote_signed(
        db::get_setting(conn, setting_keys::UPDATE_URL), 15, trusted_key());
    json comparison = taxtables::compare_to_installed(conn, tables);
    json record = {{"status", "checked"},
                   {"signed", is_signed},
                   {"installed", json::array()},
                   {"rejected", json::array()},
                   {"kept", json::array()}};
    // Entry i of the summary has to belong to entry i of the comparison, since the loop below
    // changes summary states by the same index.
    json summary = taxtables::summary(comparison);
    const std::set<std::string> declined = declined_set(conn);
    for (std::size_t i = 0; i < comparison.size(); ++i) {
        const json& entry = comparison[i];
        std::string state = entry.value("state", "");
        // A table from an unsigned file is never installed. It is still compared, and it appears
        // in the stored summary with the state the comparison gave it.
        if (!((state == "new" || state == "newer") && is_signed && install))
            continue;
        json candidate = entry["table"];
        // Brought to its normal form first, so that its fingerprint and the checks below work on
        // the form that is installed.
        taxtables::normalize(candidate);
        // The table is looked at in two forms, as published and with the owner's edits carried
        // over. The undone table may have been stored with edits in it, so a match of either form
        // counts as declined.
        json carried = candidate;
        taxtables::carry_user_edits(conn, carried);
        auto is_declined = [&](const std::set<std::string>& set) {
            return set.count(fingerprint(candidate)) || set.count(fingerprint(carried));
        };
        // The early reading and a fresh one are both tried, so an undo that was recorded since the
        // loop began also counts.
        if (is_declined(declined) || is_declined(declined_set(conn))) {
            summary[i]["state"] = "declined";
            record["kept"].push_back({{"year", candidate.value("year", json())},
                                      {"version", candidate.value("version", json())},
                                      {"reason", "declined"}});
            continue;
        }
        const json& year = candidate["year"];
        // The table in use before this year is the yardstick for the plausibility check. A year
        // that is not a whole number is looked up as 0, and with nothing found the check gets
        // null.
        const auto prior =
            table_data(prior_table(conn, year.is_number_integer() ? year.get<int>() : 0));
        const auto errors = plausibility(candidate, prior ? *prior : json(nullptr));
        // One implausible table is recorded with its reasons and skipped, and the others in the
        // file are still considered.
        if (!errors.empty()) {
            record["rejected"].push_back(
                {{"version", candidate.value("version", json())}, {"errors", errors}});
            continue;
        }
        std::int64_t id = 0;
        try {
            id = taxtables::apply_table(conn, candidate, "publisher", "signed publisher file");
        } catch (const taxtables::FormsWouldChange& e) {
            // Held for the owner, as an automatic install of the official figures is.
            record["rejected"].push_back(
                {{"version", candidate.value("version", json())}, {"errors", {e.what()}}});
            continue;
        }
        // The comparison was made before the install, so its "new" or "newer" is out of date; the
        // file's table and the installed one are now the same.
        summary[i]["state"] = "same";
        record["installed"].push_back({{"year", candidate.value("year", json())},
                                       {"table_id", id},
                                       {"version", candidate.value("version", json())}});
    }
    // Written after the loop, so that it holds the declined and installed states set there, and
    // also when nothing was installed.
    db::set_setting(conn, setting_keys::REMOTE_SUMMARY, db::Value(stored_json::dumps(summary)));
    for (const auto& k : record["kept"])
        if (k.value("reason", "") == "declined") {
            // Said once, however many tables were held back.
            record["message"] =
                "The publisher's file holds a table you rolled back; it was not installed again.";
            break;
        }
    return record;
}

// Works on a copy, so the result handed back to the caller keeps the publisher's record and the
// full source values.
json slim_result(const json& result) {
    json out = result;
    out.erase("publisher");
    if (out.contains("years") && out["years"].is_array())
        for (auto& entry : out["years"]) {
            // Entries without source records are left as they are, so a result of another shape
            // passes through instead of throwing.
            if (!entry.is_object() || !entry.contains("sources") || !entry["sources"].is_object())
                continue;
            for (auto& [key, source] : entry["sources"].items()) {
                (void)key;
                if (!source.is_object())
                    continue;
                // A value with a "standard" part holds whole bracket schedules. Only its year and
                // adjustment are stored; a missing one of the two becomes null.
                if (source.contains("value") && source["value"].is_object() &&
                    source["value"].contains("standard")) {
                    // A reference into the value being replaced. The new record is built
                    // completely from copies before it is assigned, so v must not be used after
                    // the next statement.
                    const json& v = source["value"];
                    source["value"] = {{"year", v.value("year", json())},
                                       {"adjustment", v.value("adjustment", json())}};
                }
                source.erase("potential_states");
            }
        }
    return out;
}

std::optional<json> load_result(db::Connection& conn) {
    return db::setting_json(conn, setting_keys::TT_AUTO_RESULT);
}

std::optional<json> load_notice(db::Connection& conn) {
    return db::setting_json(conn, setting_keys::TT_AUTO_NOTICE);
}

// Sets a mark and leaves the notice stored, so its table_id is still there for rollback_auto to
// match. Without a notice nothing is written.
void dismiss_notice(db::Connection& conn) {
    auto n = load_notice(conn);
    if (!n || !n->is_object())
        return;
    (*n)["dismissed"] = true;
    db::set_setting(conn, setting_keys::TT_AUTO_NOTICE, db::Value(stored_json::dumps(*n)));
}

std::optional<std::int64_t> rollback_auto(db::Connection& conn, std::int64_t table_id,
                                          const taxtables::Asked& asked) {
    // A check that is running may be about to install the very figures being undone: the undo
    // waits a moment for it, and otherwise asks to be tried again rather than be reversed.
    std::unique_lock<std::timed_mutex> lock(run_lock(), std::defer_lock);
    if (!lock.try_lock_for(std::chrono::seconds(1)))
        throw UserError("A tax-table check is running; try again in a minute.");
    // Read before the rollback, because its origin and figures are needed afterwards for the
    // declined list.
    auto table = taxtables::get_table(conn, table_id);
    // A refusal throws here, before the declined list or the notice is changed, so a refused undo
    // leaves both as they were.
    auto previous = taxtables::rollback(conn, table_id, asked);
    std::string origin = table && (*table)["origin"].is_string()
                             ? (*table)["origin"].get<std::string>()
                             : std::string();
    // A table from any other origin is not remembered, since only official and publisher tables
    // are installed by a check. An origin that matches also means the table was found, so it may
    // be read below.
    if (origin == "official" || origin == "publisher") {
        json list;
        try {
            list = declined_list(conn);
        } catch (const std::exception&) {
            list = json::array(); // unreadable: only this function writes it, so start afresh
        }
        if (!list.is_array())
            list = json::array();
        std::string fp = fingerprint((*table)["data"]);
        // A fingerprint already in the list is not added twice, and it keeps its old place, so it
        // does not become the newest.
        if (std::find(list.begin(), list.end(), json(fp)) == list.end())
            list.push_back(fp);
        json kept = json::array();
        // Drops from the front, where the oldest are: with 51 entries copying starts at index 1,
        // and with 50 or fewer at 0.
        std::size_t from = list.size() > DECLINED_KEEP ? list.size() - DECLINED_KEEP : 0;
        for (std::size_t i = from; i < list.size(); ++i)
            kept.push_back(list[i]);
        db::set_setting(conn, setting_keys::TT_AUTO_DECLINED, db::Value(stored_json::dumps(kept)));
    }
    auto n = load_notice(conn);
    // Only the notice of this very table is marked. One about another install stays visible.
    if (n && n->is_object() && n->contains("table_id") && (*n)["table_id"].is_number_integer() &&
        (*n)["table_id"].get<std::int64_t>() == table_id) {
        (*n)["dismissed"] = true;
        (*n)["rolled_back"] = true;
        db::set_setting(conn, setting_keys::TT_AUTO_NOTICE, db::Value(stored_json::dumps(*n)));
    }
    return previous;
}

// Values are taken by path, so notes, versions and other parts of the document do not matter. A
// missing value and a null one give the same fingerprint.
std::string fingerprint(const json& t) {
    json record = json::object();
    for (const auto& p : AUTO_PATHS())
        record[p] = value_at_path(t, p);
    // The year is part of the record, so undoing one year's table does not block equal figures for
    // another year.
    record["year"] = t.is_object() && t.contains("year") ? t["year"] : json();
    stored_json::DumpOptions o;
    // Sorted keys make the text, and so the hash, independent of the order in which the record was
    // filled. Changing this form would keep the fingerprints already stored from matching.
    o.sort_keys = true;
    return digest::sha256_hex(stored_json::dumps(record, o)).substr(0, 20);
}

std::vector<json> auto_diff(const json& old_doc, const json& new_doc) {
    std::vector<json> out;
    // A missing table is compared as an empty record, so that its counterpart's values all appear
    // as differences.
    auto blank = [](const json& d) { return d.is_null() ? json::object() : d; };
    for (const auto& row : taxtables::diff(blank(old_doc), blank(new_doc))) {
        // A row belongs to a managed path when it is that path or lies beneath it. The added dot
        // matters: "michigan.rate" covers "michigan.rate.x" but not "michigan.rate_x".
        for (const auto& p : AUTO_PATHS())
            if (row.path == p || row.path.starts_with(p + ".")) {
                out.push_back(json::array({row.path, row.old_value, row.new_value}));
                // Stops at the first match, so a row covered by two managed paths is listed once.
                break;
            }
    }
    return out;
}

json describe(const std::vector<json>& rows) {
    json out = json::array();
    for (const auto& row : rows) {
        if (!row.is_array() || row.size() < 3)
            throw std::invalid_argument("A difference row must hold a path and two values.");
        std::string path = json_value::str(row[0]);
        if (path.starts_with("federal.brackets.")) {
            auto parts = path_parts(path);
            // For example, "federal.brackets.standard.single" has the parts federal, brackets,
            // standard and single. The third chooses the schedule's name and the fourth the filing
            // status, so another length cannot be labelled.
            if (parts.size() != 4)
                throw std::invalid_argument("A bracket path must have four parts: " + path);
            auto fs = FILING_STATUS_WORDS().find(parts[3]);
            std::string status = fs == FILING_STATUS_WORDS().end() ? parts[3] : fs->second;
            std::string schedule = parts[2] == "standard" ? "standard" : "Step 2 box checked";
            out.push_back(
                {{"label", "Federal withholding brackets, " + status + " (" + schedule + ")"},
                 {"old", bracket_lines(row[1])},
                 {"new", bracket_lines(row[2])}});
            continue;
        }
        // A path without a label is shown as it stands, as happens with the "year" placeholder row
        // of a new table.
        auto label = LABELS().find(path);
        // Single values are wrapped in a list of one line, so old and new have the same shape as
        // for brackets.
        out.push_back({{"label", label == LABELS().end() ? path : label->second},
                       {"old", json::array({value_words(path, row[1])})},
                       {"new", json::array({value_words(path, row[2])})}});
    }
    return out;
}

std::string value_words(const std::string& path, const json& v) {
    if (v.is_number()) {
        double x = v.get<double>();
        // Judged by the ending alone, so "rate", "michigan.rate" and "fica.ss_rate" are
        // percentages. A new rate whose path ends otherwise would be shown in dollars.
        bool rate = path.ends_with("rate");
        if (rate) {
            // For example, 0.0145 becomes "1.4500" and ends as "1.45%".
            std::string s = fixed(x * 100, 4);
            // The decimal point stops the stripping, so "10.0000" becomes "10." and then "10",
            // never "1".
            while (!s.empty() && s.back() == '0')
                s.pop_back();
            if (!s.empty() && s.back() == '.')
                s.pop_back();
            return s + "%";
        }
        // A whole figure (a wage base, a threshold) reads without cents.
        return money::is_zero(x - std::nearbyint(x)) && std::fabs(x) < 1e15
                   ? money::whole_dollars(x)
                   : money::dollars(x);
    }
    // Text, null and other values that are not numbers come through here, such as the words of the
    // placeholder row.
    return json_value::str(v);
}

std::vector<int> years_to_check(Date today) {
    std::chrono::year_month_day ymd(today);
    int year = int(ymd.year());
    // September 30 gives one year and October 1 gives two. The current year must stay first, as
    // sum_up tells the two apart by position.
    if (unsigned(ymd.month()) >= 10)
        return {year, year + 1};
    return {year};
}

bool in_busy_season(Date today) {
    std::chrono::year_month_day ymd(today);
    unsigned m = unsigned(ymd.month()), d = unsigned(ymd.day());
    // The season runs across the turn of the year: November 14 is outside, November 15 and January
    // 31 are inside, February 1 is outside.
    return (m == 11 && d >= 15) || m == 12 || m == 1;
}

int interval_hours(Date today) {
    return in_busy_season(today) ? 4 : 24;
}

json notices(db::Connection& conn, std::optional<Date> today) {
    Date day = today ? *today : dates::local_today();
    auto out = json::array();
    auto note = load_notice(conn);
    // A notice without a dismissed mark counts as not dismissed. One that was rolled back is
    // hidden too, because rollback_auto sets the same mark.
    if (note && note->is_object() && !numbers::truthy(note->value("dismissed", json(false)))) {
        const json& n = *note;
        std::size_t changed = n.contains("diff") && n["diff"].is_array() ? n["diff"].size() : 0;
        std::string year = json_value::str(n.value("year", json()));
        std::string message = "A new " + year +
                              " tax table was installed automatically from the official sources "
                              "(version " +
                              json_value::str(n.value("version", json())) +
                              ", takes effect January 1, " + year + "). " +
                              text::counted(changed, "figure") + " changed.";
        // Besides a changed Additional Medicare Tax, an estimated (not yet final) FUTA credit
        // reduction is shown: it changes what Form 940 says is owed.
        for (const char* opening : {"Additional Medicare Tax changed",
                                    "Michigan is on the DOL list of states that may face"})
            if (n.contains("flags") && n["flags"].is_array())
                for (const auto& f : n["flags"])
                    if (f.is_string() && f.get<std::string>().starts_with(opening)) {
                        // Flags are recognised by their opening words, so a change of wording
                        // where they are made has to be made here as well. The first match for
                        // each opening is enough.
                        message += " " + f.get<std::string>();
                        break;
                    }
        out.push_back({{"level", "info"},
                       {"code", "auto_installed"},
                       {"message", message},
                       {"table_id", n.value("table_id", json())}});
    }
    if (auto n = taxtables::kept_notice(conn))
        out.push_back({{"level", "info"},
                       {"code", "kept_changes"},
                       {"message", taxtables::kept_notice_text(*n)},
                       {"table_id", n->value("table_id", json())}});
    auto result = load_result(conn);
    // Looks at the years, not at the overall status. The provisional record of an unfinished check
    // has status "failed" but no years, so it raises no warning here.
    if (result && result->is_object() && result->contains("years") &&
        (*result)["years"].is_array()) {
        std::vector<std::string> failed;
        for (const auto& e : (*result)["years"])
            if (e.is_object() && e.value("state", json()) == json("failed"))
                failed.push_back(json_value::str(e.value("year", json())));
        if (!failed.empty())
            out.push_back(
                {{"level", "warning"},
                 {"code", "auto_failed"},
                 {"message",
                  "The automatic tax-table update could not verify the " +
                      text::join(failed, ", ") +
                      " figures, so nothing was installed. It will try again. Details "
                      "and the official sources are on Setup > Tax-table updates; you can "
                      "also enter the figures in the editor."}});
    }
    // The first ten characters are compared as text, which works because year, month and day stand
    // in that order. On December 20 the limit is December 6: a last success on the 5th warns, one
    // on the 6th does not. With no success on record there is no warning.
    std::string last_ok = db::get_setting(conn, setting_keys::TT_AUTO_LAST_OK);
    if (in_busy_season(day) && !last_ok.empty() &&
        last_ok.substr(0, 10) < dates::iso(day - std::chrono::days(14)))
        out.push_back({{"level", "warning"},
                       {"code", "auto_offline"},
                       {"message", "The app has not been able to reach the official tax web "
                                   "sites for two weeks. Connect to the internet and click Check "
                                   "for updates now."}});
    return out;
}

bool is_due(db::Connection& conn, std::optional<local_time::WallTime> now) {
    const local_time::WallTime at = now ? *now : local_time::wall_now();
    const auto last =
        zoned_stamp::wall_clock(db::get_setting(conn, setting_keys::TT_AUTO_LAST_RUN));
    // Without a readable time of the last run, a check is due at once.
    if (!last)
        return true;
    // The date of the present moment decides, not that of the last run: after a check at 20:00 on
    // November 14 the next is due at midnight, four hours later.
    const auto interval =
        std::chrono::hours(interval_hours(std::chrono::floor<std::chrono::days>(at)));
    // A stored time more than one interval ahead was written by a clock set wrong: waiting for
    // it to pass would stop the checks for as long.
    if (*last - at > interval)
        return true;
    // Exactly one interval counts as due. With four hours, a last run stamped three hours ahead
    // still waits, while one five hours ahead was already answered above.
    return at - *last >= interval;
}

std::string cache_dir() {
    return lexical_path::join(lexical_path::join(db::data_dir(), "cache"), "tax-sources");
}

std::string next_version(db::Connection& conn, const std::string& effective_date, int year) {
    // Stays 0 when no version fits, so the first table of a year gets the number 1.
    long long n = 0;
    for (const auto& row :
         conn.query("SELECT version FROM tax_tables WHERE effective_date = ?", {effective_date})) {
        const auto key = taxtables::version_key(json(row.text("version")));
        // Versions of another year or without a second part are passed over. The limit of 12
        // characters keeps the number well within a long long, so the conversion below cannot
        // overflow.
        if (key.parts.size() < 2 || key.parts[0] != std::to_string(year) ||
            key.parts[1].size() > 12)
            continue;
        // Compared as numbers, not as text: after 9 and 10 the next is 11, where a comparison of
        // text would put 9 last.
        n = std::max(n, std::stoll(key.parts[1]));
    }
    return std::to_string(year) + "." + std::to_string(n + 1) + "-official";
}

namespace testing {
// Returns a reference that a test assigns to. While it is unset, run_check uses the default
// options.
std::optional<official_sources::FetchOptions>& fetch_options() {
    static std::optional<official_sources::FetchOptions> options;
    return options;
}
std::optional<std::string>& publisher_key() {
    static std::optional<std::string> key;
    return key;
}
// Called with the year after its documents are gathered and before they are compared, so a test
// can change the database at that point, for instance by declining the figures.
std::function<void(int)>& after_gather() {
    static std::function<void(int)> hook;
    return hook;
}
} // namespace testing

} // namespace tw::autoupdate
