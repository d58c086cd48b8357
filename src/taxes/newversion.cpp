/*
 * Fetches a small version file, keeps what it said in the settings, and works out from the kept
 * copy whether to show a banner. `run_check` downloads and validates through `checked_file`, then
 * records the attempt under TRIED and, on success, the file under LATEST. `state` reads both back
 * and has `newer` compare them with the running program, and `notices` turns that into a banner
 * unless its tag equals the one `dismiss` stored. A failed check leaves LATEST alone, so the last
 * good answer stays in use.
 */
#include "taxes/newversion.hpp"

#include <charconv>
#include <stdexcept>
#include <vector>

#include "core/text.hpp"
#include "taxes/taxtables_publisher.hpp"

namespace tw::newversion {

namespace {

// "1.10.2" as its numbers; nothing when a part is not digits.
std::optional<std::vector<long>> version_parts(const std::string& v) {
    std::vector<long> out;
    std::size_t start = 0;
    while (true) {
        const auto dot = v.find('.', start);
        const std::string part = v.substr(start, dot == std::string::npos ? dot : dot - start);
        long n = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        // Rejects an empty part ("1..2" or "1."), a number too large for long, and trailing
        // characters such as the "b" in "2b".
        if (part.empty() || ec != std::errc() || ptr != part.data() + part.size())
            return std::nullopt;
        out.push_back(n);
        if (dot == std::string::npos)
            return out;
        start = dot + 1;
    }
}

// A missing key or a value of another type reads as "". The `contains` test must come first, since
// indexing a const object by an absent key is undefined.
std::string text_of(const json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>()
                                                                  : std::string();
}

std::string local_stamp(std::time_t now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

} // namespace

// Returns a reference to one process-wide function, so assigning to it changes the opener for
// later checks that pass none of their own.
Opener& opener() {
    static Opener o = [](const std::string& url) {
        try {
            return taxtables::fetch_raw(url, 10);
        } catch (const taxtables::FetchError&) {
            // Replaces the fetcher's own message, because `run_check` copies the exception text
            // into the result and the stored attempt.
            throw std::runtime_error("the Tallyworth website could not be reached");
        }
    };
    return o;
}

std::string download_link() {
    return DOWNLOAD_PAGE;
}

std::string newer(const json& latest, const std::string& current, const std::string& built) {
    auto theirs = version_parts(text_of(latest, "version"));
    auto ours = version_parts(current);
    if (!theirs || !ours)
        return "";
    // Missing parts count as zero, so 1.2 and 1.2.0 are the same version.
    const std::size_t n = std::max(theirs->size(), ours->size());
    // Vectors compare part by part as numbers, so 1.10 is newer than 1.9. Without the padding, 1.2
    // would sort before 1.2.0.
    theirs->resize(n, 0);
    ours->resize(n, 0);
    if (*theirs > *ours)
        return "version";
    if (*theirs < *ours)
        return "";
    const std::string their_build = text_of(latest, "built");
    // Build times are compared as text, which follows time order only when both use the same
    // fixed-width, largest-unit-first layout. If either is empty, no newer build is reported.
    return !their_build.empty() && !built.empty() && their_build > built ? "build" : "";
}

json checked_file(const std::string& text) {
    json raw;
    try {
        raw = json::parse(text);
    } catch (const json::exception&) {
        throw std::invalid_argument("the version file is not readable");
    }
    // Requiring a version that parses here means `newer` can compare whatever gets stored.
    if (!raw.is_object() || !version_parts(text_of(raw, "version")))
        throw std::invalid_argument("the version file names no version");
    // Built afresh from known fields, so extra ones in the file are not kept. Optional fields that
    // are missing or of the wrong type become "" or false.
    json out = {{"version", text_of(raw, "version")},
                {"released", text_of(raw, "released")},
                {"built", text_of(raw, "built")},
                {"important", raw.contains("important") && raw["important"].is_boolean() &&
                                  raw["important"].get<bool>()},
                {"notes", text_of(raw, "notes").substr(0, 2000)}};
    return out;
}

CheckResult run_check(db::Connection& conn, std::time_t now, const Opener& open) {
    CheckResult r;
    const std::string at = local_stamp(now);
    try {
        // An empty `open` falls back to the shared opener.
        const std::string text = (open ? open : opener())(VERSION_URL);
        r.latest = checked_file(text);
        r.ok = true;
    } catch (const std::exception& e) {
        r.error = text::strip(e.what());
        if (r.error.empty())
            r.error = "the website could not be reached";
        r.error = r.error.substr(0, 200);
    }
    // Kept apart from the fetch so that a failed download is still recorded as an attempt.
    try {
        json tried = {{"at", at}, {"ok", r.ok}, {"error", r.error}};
        conn.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                     {db::Value(std::string(TRIED)), db::Value(tried.dump())});
        if (r.ok) {
            // A copy, so that `checked_at` goes into the setting but not into the returned
            // `latest`.
            json kept = r.latest;
            kept["checked_at"] = at;
            conn.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                         {db::Value(std::string(LATEST)), db::Value(kept.dump())});
        }
        conn.commit();
    } catch (const std::exception&) {
        // Undoes both writes together. Only a successful result is changed to a save error; a
        // failed fetch keeps its own, earlier reason.
        conn.rollback();
        if (r.ok) {
            r.ok = false;
            r.error = "the answer could not be saved";
        }
    }
    return r;
}

json state(db::Connection& conn, const std::string& current, const std::string& built) {
    auto latest = db::setting_json(conn, LATEST);
    auto tried = db::setting_json(conn, TRIED);
    // An absent or non-object setting becomes {}, which has no version, so `newer` answers "". The
    // comparison is made at each read, so the notice ends once the program itself has caught up,
    // without another check.
    json l = latest && latest->is_object() ? *latest : json::object();
    return {{"latest", l},
            {"kind", newer(l, current, built)},
            {"tried", tried && tried->is_object() ? *tried : json::object()}};
}

std::vector<json> notices(db::Connection& conn, const std::string& current,
                          const std::string& built) {
    const json st = state(conn, current, built);
    const std::string kind = st.value("kind", std::string());
    if (kind.empty())
        return {};
    const json& latest = st["latest"];
    const std::string version = text_of(latest, "version");
    // With version 1.3.0, a newer version has the tag "1.3.0" and a newer build "1.3.0@" plus the
    // build time, so dismissing the version does not hide a later build of it.
    const std::string tag = kind == "build" ? version + "@" + text_of(latest, "built") : version;
    // Cut to the same 60 characters as in `dismiss`; otherwise a longer tag would never match its
    // stored form.
    if (db::get_setting(conn, DISMISSED) == tag.substr(0, 60))
        return {};
    const bool important = latest.value("important", false);
    return {json{{"level", important ? "warning" : "info"},
                 {"code", "new_version"},
                 {"message", "Tallyworth " + version +
                                 (kind == "build" ? " has a newer build" : " is out") +
                                 ": see Help to download it."},
                 {"id", tag}}};
}

// `tag` is the `id` that `notices` put on the banner.
void dismiss(db::Connection& conn, const std::string& tag) {
    db::set_setting(conn, DISMISSED, db::Value(tag.substr(0, 60)));
}

std::optional<CheckResult> maybe_run(db::Connection&, std::optional<local_time::WallTime>) {
    return std::nullopt;
}

namespace testing {
std::optional<std::string>& version_url() {
    static std::optional<std::string> url;
    return url;
}
} // namespace testing

} // namespace tw::newversion
