/*
 * Looks for new blanks on the agencies' websites, decides whether each can be filled, installs
 * those that can and keeps the outcome in the settings. maybe_run asks is_due and calls run_check,
 * which takes run_lock and calls run; run_recorded then fetches the candidates of each kind and
 * hands the downloads to evaluate. The states evaluate returns drive the overall status and the
 * notices. add_blank takes a PDF from the user instead and shares the lock, because both paths
 * write the same forms folder and manifest.
 */
#include "output/official/form_updates.hpp"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/digest.hpp"
#include "core/errors.hpp"
#include "core/lexical_path.hpp"
#include "core/local_time.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/zoned_stamp.hpp"
#include "engine/base/pay_schedule.hpp"
#include "output/official/blank_check.hpp"
#include "output/official/compare.hpp"
#include "output/official/forms.hpp"
#include "output/official/manifest.hpp"
#include "output/official/reading.hpp"
#include "output/official/sources.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "taxes/sources/readers.hpp"

namespace tw::form_updates {

namespace {

constexpr std::size_t NOTICES_KEEP = 20;
constexpr const char* NOT_AGENCY =
    "Not an official IRS or Michigan Treasury address, so it was not used.";

// An absent member or one of another type reads as "", so callers can treat records that carry no
// name, hash or message alike.
std::string text_of(const json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>()
                                                                  : std::string();
}

int year_of(Date d) {
    return static_cast<int>(std::chrono::year_month_day(d).year());
}

json outcome(const std::string& kind, const std::optional<std::string>& url, const char* state,
             const std::string& message) {
    json o = {{"kind", kind}};
    if (url)
        o["url"] = *url;
    o["state"] = state;
    o["message"] = message;
    return o;
}

// Nullopt means the file couldn't be opened, which evaluate takes as having no copy to compare
// with. Binary mode keeps the bytes as stored.
std::optional<std::string> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs while the program's globals are set up, so the defaults are registered before a check reads
// them. SETTINGS() builds its list on the first call and so doesn't depend on the order in which
// globals are initialised.
const bool settings_registered = [] {
    for (const auto& [k, v] : SETTINGS())
        db::add_default_setting(k, v);
    return true;
}();

// Text that is empty, can't be parsed or isn't a list reads as no notices, so a damaged setting
// can't stop a check; the next update then stores a proper list in its place.
json load_notices(db::Connection& conn) {
    std::string text = db::get_setting(conn, setting_keys::FORMS_AUTO_NOTICES);
    try {
        json list = stored_json::loads(text.empty() ? "[]" : text);
        return list.is_array() ? list : json::array();
    } catch (const std::exception&) {
        return json::array();
    }
}

// Reads the notices, changes them and stores them in one write transaction, so a dismissal and
// a check's new notices never overwrite each other's change.
template <class Change> void update_notices(db::Connection& conn, Change change) {
    db::Transaction tx(conn);
    json list = load_notices(conn);
    change(list);
    tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
               {std::string(setting_keys::FORMS_AUTO_NOTICES), stored_json::dumps(list)});
    tx.commit();
}

json last_of(const json& list, std::size_t keep) {
    json kept = json::array();
    // The newest entries are kept, since new ones are appended: 23 entries with a keep of 20 start
    // at index 3. The comparison comes first because the sizes are unsigned and 5 - 20 would wrap
    // to a huge start.
    std::size_t from = list.size() > keep ? list.size() - keep : 0;
    for (std::size_t i = from; i < list.size(); ++i)
        kept.push_back(list[i]);
    return kept;
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& SETTINGS() {
    static const std::vector<std::pair<std::string, std::string>> settings = {
        {setting_keys::FORMS_AUTO_LAST_RUN, ""},
        {setting_keys::FORMS_AUTO_LAST_OK, ""},
        {setting_keys::FORMS_AUTO_RESULT, ""},
        {setting_keys::FORMS_AUTO_NOTICES, "[]"},
    };
    return settings;
}

// One lock for the whole process, held by run_check for the length of a check and by add_blank
// while it judges and installs. run doesn't take it, so a caller that goes to run directly has to
// hold it. It isn't recursive: a thread that has it must not call run_check or add_blank.
std::timed_mutex& run_lock() {
    static std::timed_mutex lock;
    return lock;
}

json run_check(db::Connection& conn, const std::optional<std::string>& data_dir,
               const RunOptions& options) {
    (void)settings_registered;
    std::unique_lock<std::timed_mutex> lock(run_lock(), std::defer_lock);
    // A manual check waits up to a second for a running one to end; an automatic check gives up at
    // once. A busy answer leaves the settings untouched, so the stored times and result stay those
    // of the running check.
    bool got = options.manual ? lock.try_lock_for(std::chrono::seconds(1)) : lock.try_lock();
    if (!got)
        return {{"status", "busy"},
                {"message", "A form check is already running. Try again in a minute."},
                {"forms", json::array()}};
    const Date today = options.today ? *options.today : engine::local_today();
    const official_forms::Shelf shelf = options.shelf ? *options.shelf : official_forms::shipped();
    // A fetcher handed in is used as it is; the cancel callback and the test options then have no
    // effect.
    if (options.fetcher)
        return run(conn, data_dir, today, *options.fetcher, shelf);
    official_sources::FetchOptions how =
        testing::fetch_options().value_or(official_sources::FetchOptions{});
    if (options.cancelled)
        how.cancelled = options.cancelled;
    official_sources::Fetcher fetcher(
        data_dir && !data_dir->empty() ? cache_dir(*data_dir) : std::string(), std::move(how));
    return run(conn, data_dir, today, fetcher, shelf);
}

// Two times decide. For INTERVAL_DAYS after the last time recorded as OK nothing is due; past
// that, or with no such time, RETRY_HOURS must have gone by since the last start. An offline check
// moves only the start time, so it can be repeated after the retry wait, and a start exactly
// RETRY_HOURS ago is due.
bool is_due(db::Connection& conn, std::optional<WallTime> now) {
    const WallTime at = now ? *now : local_time::wall_now();
    const auto ok =
        zoned_stamp::wall_clock(db::get_setting(conn, setting_keys::FORMS_AUTO_LAST_OK));
    const auto ran =
        zoned_stamp::wall_clock(db::get_setting(conn, setting_keys::FORMS_AUTO_LAST_RUN));
    // A stored time later than now counts as recent.
    if (ok && at - *ok < std::chrono::days(INTERVAL_DAYS))
        return false;
    return !ran || at - *ran >= std::chrono::hours(RETRY_HOURS);
}

std::string cache_dir(const std::string& data_dir) {
    return lexical_path::join(lexical_path::join(data_dir, "cache"), "form-sources");
}

// The first test that settles the matter returns: address, readability, draft, known hash, year,
// layout, then the years on hand. An exception from reading the shipped blank or from install
// isn't caught here; run_recorded turns it into an "error" outcome.
json evaluate(const std::string& kind, const std::string& url, const std::string& data,
              const std::optional<std::string>& data_dir, Date today,
              const official_forms::Shelf& shelf) {
    json out = {{"kind", kind}, {"url", url}, {"state", ""}, {"message", ""}};
    // Works on out by reference and returns a copy, so whatever was stored in out before the call,
    // such as the hash or the diffs, is part of the answer.
    const auto done = [&out](const char* state, const std::string& message) {
        out["state"] = state;
        out["message"] = message;
        return out;
    };
    if (!agency_url(url))
        return done("refused", NOT_AGENCY);
    std::optional<Document> doc;
    try {
        doc.emplace(reader(data));
    } catch (const LayoutError& e) {
        return done("error", fmt::format("The agency's file couldn't be read ({}).", e.what()));
    }
    const std::vector<std::string> texts = page_texts(*doc);
    // This is asked before the hash is stored, so a draft's answer carries neither hash nor year.
    if (official_sources::is_draft(texts))
        return done("draft", "Only an early-release draft is posted; drafts are never used.");

    const std::string sha = digest::sha256_hex(data);
    const std::optional<int> year = read_year(kind, texts);
    const std::string revision = read_revision(texts);
    out["sha256"] = sha;
    out["year"] = year ? json(*year) : json(nullptr);
    out["revision"] = revision;
    const std::string agency = AGENCY(kind), words = label(kind);

    // A Schedule B revision stays in use until the IRS posts another; other forms serve the
    // year printed on them.
    std::vector<int> good_for;
    // A Schedule B printed for 2023 and read in 2025 serves 2023, 2024 and 2025; a Form 941
    // printed for 2023 serves 2023 alone. An unreadable year leaves the list empty.
    if (year && kind == "941sb") {
        for (int y = *year; y <= year_of(today); ++y)
            good_for.push_back(y);
    } else if (year) {
        good_for.push_back(*year);
    }

    const official_forms::Blank& shipped = shelf.forms.at(kind);
    // The hash is compared before a year is required, so a copy already on hand is "same" even if
    // its year can't be read. The shipped Schedule B may have come to serve a further year since
    // the last check, so extend is given its years.
    if (known_hashes(kind, data_dir, shelf).count(sha)) {
        std::vector<int> added;
        if (kind == "941sb" && !shipped.sha256.empty() && sha == shipped.sha256)
            added = extend("941sb", good_for, data_dir, shelf);
        out["added"] = added;
        return done("same", fmt::format("Up to date: the {}'s current {} is the one Tallyworth "
                                        "has.",
                                        agency, words));
    }
    const std::string name = year ? display_name(kind, year, revision) : words;
    out["name"] = name;
    if (!year) {
        out["diffs"] = json::array({"the tax year couldn't be read from the form"});
        return done("changed", fmt::format("The {} posted a {} that Tallyworth can't read the "
                                           "year of, so it wasn't used.",
                                           agency, words));
    }

    // Only the layout the program was built for is ever filled: the shipped blank, never a
    // downloaded one, is what a download is measured against.
    const auto base_bytes = read_whole(lexical_path::join(shelf.dir, shipped.file));
    // These years stand when there is a shipped blank to compare with; judge puts its own in their
    // place when there isn't.
    std::vector<int> fits = good_for;
    std::vector<std::string> diffs;
    std::string why_not;
    if (base_bytes) {
        const Document base = reader(*base_bytes);
        diffs = compare(kind, *doc, base);
    } else {
        // Without a copy of its own, a blank is measured against the boxes its builder writes.
        const Judgement j = judge(kind, *doc, texts, today, data_dir, shelf);
        fits = j.years;
        // The reason goes into both: diffs records it, and why_not selects the message below that
        // doesn't speak of a changed layout.
        if (!j.reason.empty()) {
            why_not = j.reason;
            diffs.push_back(j.reason);
        }
    }
    if (!why_not.empty()) {
        out["diffs"] = diffs;
        // The years mark_superseded returns are those still filled from the blank on hand; with
        // none, the message leaves that sentence out.
        const std::vector<int> marked =
            mark_superseded(kind, good_for, out, name, data_dir, today, shelf);
        out["superseded"] = marked;
        std::string message = fmt::format("The {} posted {}, but Tallyworth can't fill it in: {}.",
                                          agency, name, why_not);
        if (!marked.empty())
            message += fmt::format(" The Official form button still fills the blank Tallyworth "
                                   "has for {}, with a warning.",
                                   fmt::join(marked, ", "));
        return done("changed", message);
    }
    if (!diffs.empty()) {
        out["diffs"] = diffs;
        const std::vector<int> marked =
            mark_superseded(kind, good_for, out, name, data_dir, today, shelf);
        out["superseded"] = marked;
        std::string message = fmt::format("The {} released {}. Its layout changed, so Tallyworth "
                                          "needs a program update before it can fill it in.",
                                          agency, name);
        if (!marked.empty())
            message += fmt::format(" Until then the Official form button still fills the earlier "
                                   "revision for {}, with a warning.",
                                   fmt::join(marked, ", "));
        return done("changed", message);
    }
    std::vector<int> to_add;
    // Years that already have an entry keep it. If 2023 to 2025 fit and 2025 alone has no entry,
    // only 2025 is installed.
    for (int y : fits)
        if (!official_forms::entry(kind, y, data_dir, shelf))
            to_add.push_back(y);
    if (to_add.empty())
        return done("same", fmt::format("Up to date: the {}'s current {} has the same layout as "
                                        "the one Tallyworth has for that year.",
                                        agency, words));
    out["file"] = install(kind, data, to_add, name, url, data_dir, revision, shelf);
    out["years"] = to_add;
    return done(
        "installed",
        fmt::format("Added {}: same layout as before, so Tallyworth can fill it in.", name));
}

namespace {
// Goes through the kinds one after another, turning a failed download or evaluation into an
// outcome in forms and going on with the next. The result, the times and the notices are written
// only after the loop, so a check stopped on the way stores no result of its own.
json run_recorded(db::Connection& conn, const std::optional<std::string>& data_dir, Date today,
                  official_sources::Fetcher& fetcher, const official_forms::Shelf& shelf,
                  const std::string& now) {
    json forms = json::array();
    bool offline = false;
    for (const std::string& kind : KINDS()) {
        std::vector<Candidate> found;
        try {
            found = candidate_urls(kind, today, fetcher);
        } catch (const official_sources::Offline& e) {
            offline = true;
            forms.push_back(outcome(kind, std::nullopt, "offline",
                                    fmt::format("Couldn't reach the website ({}).", e.what())));
            continue;
        }
        if (found.empty())
            forms.push_back(outcome(kind, std::nullopt, "missing",
                                    "The agency's forms page had no link to it."));
        for (const Candidate& c : found) {
            if (!agency_url(c.url)) {
                forms.push_back(outcome(kind, c.url, "refused", NOT_AGENCY));
                continue;
            }
            // Points at the text get refers to, so the PDF isn't copied on its way to evaluate.
            const std::string* body = nullptr;
            try {
                body = &fetcher.get(c.url);
            } catch (const official_sources::Offline& e) {
                offline = true;
                forms.push_back(outcome(kind, c.url, "offline",
                                        fmt::format("Couldn't reach the website ({}).", e.what())));
                continue;
            } catch (const official_sources::SourceError& e) {
                // An error for a year still ahead is expected: a 2026 form looked for in 2025 is
                // "not_yet", which doesn't count as a failure below. For this year, an earlier one
                // or an unknown one it is "missing", which does.
                if (c.year && *c.year > year_of(today)) {
                    json o = {
                        {"kind", kind}, {"url", c.url}, {"state", "not_yet"}, {"year", *c.year}};
                    o["message"] = fmt::format("The {} {} isn't posted yet. Tallyworth looks "
                                               "again at the next monthly check.",
                                               *c.year, label(kind));
                    forms.push_back(std::move(o));
                } else {
                    forms.push_back(outcome(kind, c.url, "missing", e.what()));
                }
                continue;
            }
            // A redirect may have left the agencies' hosts: what came from elsewhere isn't used.
            if (const std::string came = fetcher.final_url(c.url);
                !came.empty() && !agency_url(came)) {
                forms.push_back(outcome(kind, c.url, "refused", NOT_AGENCY));
                continue;
            }
            try {
                forms.push_back(evaluate(kind, c.url, *body, data_dir, today, shelf));
            } catch (const std::exception& e) {
                forms.push_back(outcome(kind, c.url, "error",
                                        fmt::format("Checking it failed ({}).", e.what())));
            }
        }
    }

    std::set<std::string> states;
    for (const auto& f : forms)
        states.insert(f["state"].get<std::string>());
    const bool all_offline = states.size() == 1 && states.count("offline");
    std::string status;
    // The order of the tests is the ranking: an installed form outranks a changed one, and either
    // outranks a failure. The states "offline" and "same" together give "failed"; "same", "draft"
    // and "not_yet" give "up_to_date".
    if (offline && all_offline)
        status = "offline";
    else if (states.count("installed"))
        status = "installed";
    else if (states.count("changed"))
        status = "changed";
    else if (states.count("missing") || states.count("error") || states.count("refused") || offline)
        status = "failed";
    else
        status = "up_to_date";
    std::string message;
    if (status == "up_to_date") {
        message = "All official forms are up to date.";
    } else if (status == "installed") {
        std::vector<std::string> names;
        for (const auto& f : forms)
            if (f["state"] == "installed")
                names.push_back(text_of(f, "name"));
        message = fmt::format("New official forms were added: {}.", fmt::join(names, ", "));
    } else if (status == "changed") {
        message = "A new official form has a different layout, so it wasn't used (see below).";
    } else if (status == "offline") {
        message = "Couldn't reach the IRS and Michigan Treasury websites. Tallyworth will try "
                  "again tomorrow.";
    } else {
        message = fmt::format("Some forms couldn't be checked (see below). Tallyworth will try "
                              "again {}.",
                              offline ? "tomorrow"
                                      : "at the next monthly check, in a month (or click Check "
                                        "for form updates now)");
    }
    db::set_setting(conn, setting_keys::FORMS_AUTO_LAST_RUN, db::Value(now));
    // A check that reached the websites counts as done even when a form was missing or failed, so
    // the next one waits INTERVAL_DAYS. A single offline answer leaves the earlier time standing,
    // and is_due can then allow a new try after RETRY_HOURS.
    if (!offline)
        db::set_setting(conn, setting_keys::FORMS_AUTO_LAST_OK, db::Value(now));
    json result = {{"status", status}, {"message", message}, {"checked_at", now}, {"forms", forms}};
    db::set_setting(conn, setting_keys::FORMS_AUTO_RESULT, db::Value(stored_json::dumps(result)));
    add_notices(conn, forms);
    return result;
}
} // namespace

json run(db::Connection& conn, const std::optional<std::string>& data_dir, Date today,
         official_sources::Fetcher& fetcher, const official_forms::Shelf& shelf) {
    // With its offset from UTC: the check runs where no company's clock may be set and is shown
    // later on a company's, the same moment either way.
    const std::string now = zoned_stamp::now();
    const std::string ran_before = db::get_setting(conn, setting_keys::FORMS_AUTO_LAST_RUN);
    // On record before any document is read: a check that never finishes (a process brought
    // down by a document it read) waits its retry like a failed one, instead of starting again
    // at the next sign-in with the same document.
    db::set_setting(conn, setting_keys::FORMS_AUTO_LAST_RUN, db::Value(now));
    try {
        // Exceptions other than Cancelled leave the new start time in place, so the retry wait
        // applies to them.
        return run_recorded(conn, data_dir, today, fetcher, shelf, now);
    } catch (const official_sources::Cancelled&) {
        // Told to stop (the program quits): no failed check, so the last one's time stands.
        db::set_setting(conn, setting_keys::FORMS_AUTO_LAST_RUN, db::Value(ran_before));
        throw;
    }
}

std::optional<json> maybe_run(db::Connection& conn, const std::string& data_dir,
                              std::function<bool()> cancelled) {
    // Nullopt means no check was due. A busy or failed check still returns its record, so the
    // caller can tell them apart.
    if (!is_due(conn))
        return std::nullopt;
    RunOptions options;
    options.cancelled = std::move(cancelled);
    json r = run_check(conn, data_dir, options);
    const std::string said = text_of(r, "message");
    std::printf(" Official form check: %s\n", (said.empty() ? text_of(r, "status") : said).c_str());
    std::fflush(stdout);
    return r;
}

std::optional<json> load_result(db::Connection& conn) {
    return db::setting_json(conn, setting_keys::FORMS_AUTO_RESULT);
}

// Gives the notices not yet dismissed, oldest first. The code is added to a copy, so it isn't
// stored with the notice.
json notices(db::Connection& conn) {
    json out = json::array();
    for (const auto& n : load_notices(conn)) {
        if (!n.is_object() || numbers::truthy(n.value("dismissed", json(false))))
            continue;
        json banner = n;
        banner["code"] =
            n.value("level", json()) == json("info") ? "form_installed" : "form_changed";
        out.push_back(banner);
    }
    return out;
}

// Marks the notice instead of removing it: add_notices goes by the stored ids, and a removed one
// would come back at the next check that reports the same file. An unknown id changes nothing.
void dismiss(db::Connection& conn, const std::string& nid) {
    update_notices(conn, [&](json& list) {
        for (auto& n : list)
            if (n.is_object() && n.value("id", json()) == json(nid))
                n["dismissed"] = true;
    });
}

void add_notices(db::Connection& conn, const json& forms) {
    const std::string today = local_time::now("%Y-%m-%d");
    update_notices(conn, [&](json& list) {
        // Dismissed notices count too. An id is remembered as long as its notice is among the last
        // NOTICES_KEEP.
        std::set<std::string> ids;
        for (const auto& n : list)
            if (n.is_object() && n.contains("id") && n["id"].is_string())
                ids.insert(n["id"].get<std::string>());
        for (const auto& f : forms) {
            const std::string state = text_of(f, "state"), sha = text_of(f, "sha256");
            if ((state != "installed" && state != "changed") || sha.empty())
                continue;
            const std::string kind = text_of(f, "kind");
            // The id is the kind plus the first 16 hex digits of the hash: the same file found
            // again, or twice in one check, gets one notice, while a new revision with other bytes
            // gets its own.
            const std::string id = fmt::format("{}-{}", kind, sha.substr(0, 16));
            if (!ids.insert(id).second)
                continue;
            json n;
            if (state == "installed") {
                n["level"] = "info";
                n["message"] = fmt::format(
                    "Tallyworth added the official {} from the {} website. It has the same "
                    "layout as before, so the Official form button can fill it in.",
                    text_of(f, "name"), AGENCY(kind));
            } else {
                n["level"] = "warning";
                n["message"] = fmt::format("{} Until then, use the worksheet with the official "
                                           "form from the agency's website.",
                                           text_of(f, "message"));
            }
            n["id"] = id;
            n["kind"] = kind;
            n["url"] = text_of(f, "url");
            n["dismissed"] = false;
            n["added"] = today;
            list.push_back(std::move(n));
        }
        list = last_of(list, NOTICES_KEEP);
    });
}

namespace {

// Tries to load the blank, where evaluate only asks for an entry. A FormError means no; other
// exceptions go on to the caller.
bool usable_blank(const std::string& kind, int year, const std::optional<std::string>& data_dir,
                  const official_forms::Shelf& shelf) {
    try {
        official_forms::blank(kind, year, data_dir, shelf);
        return true;
    } catch (const official_forms::FormError&) {
        return false;
    }
}

} // namespace

// Tests the file step by step: its size before it is parsed, its page count before its text is
// read, its title before the lock is taken. A refusal is a UserError with the sentence for the
// user, and install comes after these tests, so a refused file leaves the forms folder as it was.
Added add_blank(const std::string& data, Date today, const std::optional<std::string>& data_dir,
                const official_forms::Shelf& shelf) {
    if (!official_forms::downloaded_dir(data_dir))
        throw UserError("This database has no data folder to keep a blank form in.");
    if (data.empty())
        throw UserError("Choose the PDF of the agency's blank form to add.");
    if (data.size() > MAX_BLANK_BYTES)
        throw UserError(fmt::format("That file is larger than {} MB, more than any of the "
                                    "agencies' blank forms, so it wasn't used.",
                                    MAX_BLANK_BYTES / (1024 * 1024)));
    std::optional<Document> doc;
    try {
        doc.emplace(reader(data));
    } catch (const LayoutError& e) {
        throw UserError(fmt::format("That file can't be used as a blank form: {}.", e.what()));
    }
    if (doc->page_count() > MAX_BLANK_PAGES)
        throw UserError(fmt::format("That file can't be used as a blank form: it has {} pages, "
                                    "more than any of the agencies' forms.",
                                    doc->page_count()));
    // A hostile file may hold more than the readers spend time on: it is refused, not fought.
    const auto unreadable = [](const std::exception& e) {
        return UserError(fmt::format("That file can't be used as a blank form: it couldn't be read "
                                     "({}).",
                                     e.what()));
    };
    std::vector<std::string> texts;
    std::string kind;
    // The first kind that read_year can read a year for settles it, so a file that yields no year
    // for any of them is turned down below.
    try {
        texts = page_texts(*doc);
        // Schedule B's title is the more particular one, so it is read first.
        for (const char* k : {"941sb", "941", "940", "mi5080", "mi5081"})
            if (read_year(k, texts)) {
                kind = k;
                break;
            }
    } catch (const std::runtime_error& e) {
        throw unreadable(e);
    }
    if (kind.empty()) {
        std::vector<std::string> names;
        for (const auto& [k, words] : LABELS())
            names.push_back(words);
        throw UserError(fmt::format("That file can't be used as a blank form: its title isn't "
                                    "that of a form Tallyworth fills in ({}).",
                                    fmt::join(names, ", ")));
    }

    // The forms folder and its manifest have one writer at a time: the form check's lock.
    std::unique_lock<std::timed_mutex> lock(run_lock(), std::defer_lock);
    // Waits as long as a manual check does. The lock is then held to the end, so no check can
    // change what judge and usable_blank saw before install writes.
    if (!lock.try_lock_for(std::chrono::seconds(1)))
        throw UserError("A form check is running. Try again in a minute.");
    Added out;
    out.kind = kind;
    Judgement j;
    try {
        j = judge(kind, *doc, texts, today, data_dir, shelf);
    } catch (const std::runtime_error& e) {
        throw unreadable(e);
    }
    out.name = j.name;
    if (!j.reason.empty())
        throw UserError(fmt::format("That {} can't be used: {}.", j.name, j.reason));
    // A year whose blank is missing or was changed since it was checked takes this one.
    for (int y : j.years)
        if (!usable_blank(kind, y, data_dir, shelf))
            out.years.push_back(y);
    if (out.years.empty()) {
        out.message = fmt::format("Tallyworth already has a blank {} for {}; nothing was changed.",
                                  label(kind), fmt::join(j.years, ", "));
        return out;
    }
    // In place of a download address, a note says where the file came from.
    out.file = install(kind, data, out.years, j.name, "added on Setup > Tax-table updates",
                       data_dir, j.revision, shelf);
    out.message = fmt::format("Added {}: the Official form button fills it in for {}.", j.name,
                              fmt::join(out.years, ", "));
    return out;
}

namespace testing {
// Returns a reference to one shared value, so a test can set or clear it; run_check reads it
// unless it was given a fetcher.
std::optional<official_sources::FetchOptions>& fetch_options() {
    static std::optional<official_sources::FetchOptions> options;
    return options;
}
} // namespace testing

} // namespace tw::form_updates
