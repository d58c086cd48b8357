/*
 * Builds the support zip: package trims the typed text, reads the log through log_tail, has about
 * write the summary of program and data, and packs the three texts in memory. about gathers its
 * lines in one vector that company_lines and setting_lines append to, so the order of the calls is
 * the order of the sections. The typed text, the log, the setting values and the last check's
 * message go through mask, and settings are first picked by name. Nothing is kept between calls.
 */
#include "output/support.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>

#include "core/local_time.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "core/zip_memory.hpp"
#include "platform/build_info.hpp"

namespace tw::support {

namespace fs = std::filesystem;

// An allow-list: setting_lines prints a key only when it stands here, so a new setting stays out
// of the support file until it is added. Being listed isn't enough, as the name checks there still
// apply: the two app_version entries are skipped by them and printed by about under their own
// labels.
const std::vector<std::string> SETTINGS_SHOWN = {"date_format",
                                                 "text_size",
                                                 "theme",
                                                 "known_change_dates",
                                                 "reminder_window_days",
                                                 "snooze_until",
                                                 "last_check",
                                                 "backup_local_enabled",
                                                 "backup_remote_enabled",
                                                 "backup_keep",
                                                 "backup_history",
                                                 "backup_auto_finalize",
                                                 "backup_auto_daily",
                                                 "backup_last_at",
                                                 "backup_last_status",
                                                 "backup_last_success_at",
                                                 "two_person_finalize",
                                                 "app_version_tried",
                                                 "app_version_latest",
                                                 "schema_version"};

namespace {

// The compiler that built this copy, named at build time.
std::string runtime_line() {
#if defined(__clang__)
    return std::string("Built with clang ") + __clang_version__ + ", C++20";
#elif defined(__GNUC__)
    return std::string("Built with g++ ") + __VERSION__ + ", C++20";
#else
    return "Built with a C++20 compiler";
#endif
}

// Python's truth of a JSON value: null, false, 0, "" and empty lists and records are false.
bool truthy(const nlohmann::ordered_json& v) {
    if (v.is_null())
        return false;
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0.0;
    if (v.is_string())
        return !v.get_ref<const std::string&>().empty();
    return !v.empty();
}

// Strings come back without quotes and booleans in Python's spelling; anything else is written as
// JSON, so a list keeps its brackets.
std::string as_text(const nlohmann::ordered_json& v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_boolean())
        return v.get<bool>() ? "True" : "False";
    return v.dump();
}

// The outcome of the last tax-table check, when its record reads.
std::optional<std::string> last_check(db::Connection& conn) {
    const auto rec = db::setting_json(conn, "tt_auto_result");
    if (!rec || !rec->is_object())
        return std::nullopt;
    // The message wins over the status: the first of the two that is present and truthy is taken.
    // A record with neither leaves this empty, but the function still returns a value, unlike with
    // a missing record.
    std::string said;
    for (const char* field : {"message", "status"})
        if (auto it = rec->find(field); it != rec->end() && truthy(*it)) {
            said = as_text(*it);
            break;
        }
    // Masking comes before the cut, because cutting first could leave the opening digits of a long
    // number too short for mask to recognise.
    return text::truncate(mask(said), 400);
}

// The statement must take the company id as its one placeholder and name its count n. A COUNT
// without GROUP BY gives one row even when nothing matches, so at(0) has a row to read.
std::string count(db::Connection& conn, const std::string& sql, std::int64_t company) {
    return std::to_string(conn.query(sql, {company}).at(0).integer("n"));
}

void company_lines(db::Connection& conn, std::vector<std::string>& lines) {
    for (const auto& c : conn.query("SELECT * FROM companies ORDER BY id")) {
        const std::int64_t id = c.integer("id");
        // The name is left out: a sole proprietor's business often bears the owner's own name.
        lines.push_back("Company " + std::to_string(id) + (c.integer("is_demo") ? "  (demo)" : ""));
        // Both aggregates come in one row even for a company with no finalized payroll; the count
        // is then 0 and the last pay date prints as none.
        const auto finals = conn.query("SELECT COUNT(*) AS n, MAX(pay_date) AS last FROM "
                                       "payroll_runs WHERE company_id=? AND status='final'",
                                       {id});
        const std::string last = finals.at(0).text("last");
        const std::string type = c.text("business_type");
        lines.push_back(
            "  type of business " + (type.empty() ? std::string("not chosen") : type) + ", pays " +
            c.text("pay_frequency") + ", " +
            count(conn, "SELECT COUNT(*) AS n FROM employees WHERE company_id=? AND active=1", id) +
            " active employees (" +
            count(conn, "SELECT COUNT(*) AS n FROM employees WHERE company_id=?", id) +
            " in all), " + std::to_string(finals.at(0).integer("n")) +
            " finalized payrolls (last pay date " + (last.empty() ? std::string("none") : last) +
            "), " +
            count(conn,
                  "SELECT COUNT(*) AS n FROM payroll_runs WHERE company_id=? AND status='draft'",
                  id) +
            " drafts");
        std::vector<std::string> on;
        // Features are found by column name, so a new feature_ column shows up without a change
        // here. Null, blank and "0" count as off, and substr(8) drops the eight characters of the
        // prefix: feature_tips would print as tips.
        for (const auto& column : c.columns())
            if (column.starts_with("feature_") && !c.is_null(column)) {
                const std::string v = c.text(column);
                if (!v.empty() && v != "0")
                    on.push_back(column.substr(8));
            }
        std::sort(on.begin(), on.end());
        lines.push_back("  features: " + (on.empty() ? std::string("none") : text::join(on, ", ")));
    }
}

void setting_lines(db::Connection& conn, std::vector<std::string>& lines) {
    const std::set<std::string> shown(SETTINGS_SHOWN.begin(), SETTINGS_SHOWN.end());
    // std::map orders keys byte by byte, which is code point order for UTF-8.
    for (const auto& [key, value] : db::all_settings(conn)) {
        // Listed keys are checked once more by name, so an entry that looks like a secret stays
        // out even if it is added to SETTINGS_SHOWN.
        if (!shown.count(key) || secret_key(key) || key.starts_with("tt_auto") ||
            key.starts_with("app_version") || key.starts_with("forms_auto"))
            continue;
        std::string v = mask(value);
        if (text::length(v) > 160)
            v = text::truncate(v, 160) + "...";
        lines.push_back(key + " = " + v);
    }
}

} // namespace

// Lowers the ASCII letters, then looks for the words anywhere in the key, so the test leans
// towards hiding: smtpPassword matches pass, and so would bypass_weekend. The _enc mark counts
// only at the end of the key.
bool secret_key(const std::string& key) {
    std::string k = key;
    for (char& ch : k)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    for (const char* word : {"pass", "secret", "token", "key", "pin", "cred", "auth", "smtp_user",
                             "remote_url", "remote_user"})
        if (k.find(word) != std::string::npos)
            return true;
    return k.ends_with("_enc");
}

std::string log_tail(const std::string& data_folder) {
    const fs::path path = fs::path(data_folder) / "error_log.txt";
    std::error_code ec;
    if (!fs::exists(path, ec))
        return "(no error_log.txt: Tallyworth hasn't recorded an unexpected error)\n";
    std::ifstream in(path, std::ios::binary);
    // Seeking to the end lets tellg give the size. A file that didn't open fails here too, so the
    // one test below covers both cases.
    in.seekg(0, std::ios::end);
    if (!in)
        throw std::runtime_error("The error log " + path.string() + " can't be read.");
    const auto size = static_cast<std::size_t>(in.tellg());
    // Only the newest part is read, however large the log has grown.
    const std::size_t start = size > MAX_LOG ? size - MAX_LOG : 0;
    // For a log of 300000 bytes, start is 300000 - 204800 = 95200; a log of MAX_LOG bytes or fewer
    // is read from 0.
    in.seekg(static_cast<std::streamoff>(start));
    std::string bytes(size - start, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad())
        throw std::runtime_error("The error log " + path.string() + " can't be read.");
    // A read that ends early sets eof and fail but not bad, so it is accepted and the buffer is
    // trimmed to the bytes that arrived; otherwise zero bytes would follow them.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // The start can fall inside a multi-byte character, so the bytes are mended before they are
    // used as text.
    std::string out = text::mend_utf8(bytes);
    if (size > MAX_LOG) {
        // The first line is probably cut, so the text begins after the first newline. This has to
        // happen before the note is put in front, or the erase would remove the note instead.
        if (auto nl = out.find('\n'); nl != std::string::npos)
            out.erase(0, nl + 1);
        out = "(the last " + std::to_string(MAX_LOG / 1024) + " KB of " +
              std::to_string(size / 1024) + " KB)\n" + out;
    }
    return mask(out);
}

std::string about(db::Connection& conn, const About& about, std::time_t now) {
    const build_info::Built built = build_info::built("", about.built_at, true);
    std::vector<std::string> lines = {
        "Tallyworth support file",
        "Made " + tw::local_time::shown(now),
        "",
        "== Tallyworth",
        "Version: " + about.version,
        "Kind of copy: " + about.build_kind +
            (built.at ? " (" + build_info::label(built) + ")" : std::string()),
        runtime_line()};
    // A failed uname leaves empty fields, so the two lines below still print, with little more
    // than their labels.
    struct utsname u {};
    if (::uname(&u) != 0)
        u = {};
    lines.push_back(std::string("Computer: ") + u.sysname + " " + u.release + " (" + u.version +
                    ")");
    lines.push_back(std::string("Machine: ") + u.machine);
    if (about.data_folder)
        lines.push_back("Data folder: " + *about.data_folder);
    lines.push_back("");
    lines.push_back("== Tax tables (installed)");
    for (const auto& t :
         conn.query("SELECT year, version, effective_date, status, origin, "
                    "installed_at FROM tax_tables ORDER BY year, effective_date, id"))
        lines.push_back(t.text("year") + "  version " + t.text("version") + "  from " +
                        t.text("effective_date") + "  " + t.text("status") + "  " +
                        t.text("origin") + "  installed " +
                        tw::local_time::shown_utc_stamp(t.text("installed_at")));
    for (const auto& [label, key] :
         {std::pair{"Last tax-table check that reached the official sites", "tt_auto_last_ok"},
          std::pair{"Last Tallyworth version check", "app_version_tried"},
          std::pair{"Newest Tallyworth on the website", "app_version_latest"}}) {
        const std::string v = tw::local_time::shown_local_stamp(db::get_setting(conn, key));
        lines.push_back(std::string(label) + ": " + (v.empty() ? std::string("never") : v));
    }
    if (auto said = last_check(conn))
        lines.push_back("Last tax-table check: " + *said);
    lines.push_back("");
    lines.push_back("== Companies");
    company_lines(conn, lines);
    lines.push_back("");
    lines.push_back("== App settings (passwords and secrets left out)");
    setting_lines(conn, lines);
    return text::join(lines, "\n") + "\n";
}

// Walks the text from left to right, trying a date, then an SSN, then a longer chain of digits,
// and copies one character when none fits. The date goes first because its eight digits joined by
// dashes would otherwise count as a chain and be hidden.
std::string mask(const std::string& text) {
    // A date written YYYY-MM-DD is kept whole; otherwise the 3-2-4 shape of an SSN, or groups of
    // digits joined by single blanks, dashes or dots, six digits or more in all, each standing as
    // a word of its own (no letter, digit or underscore touching it). People write an SSN every
    // way, so any of the three separators counts.
    const std::string_view t(text);
    auto sep = [&](std::size_t j) {
        return j < t.size() && (t[j] == '-' || t[j] == ' ' || t[j] == '.');
    };
    // Returns the end of a 3-2-4 number that starts at i, or 0 for none, which can't be a real
    // end. sep adds 0 or 1, so each separator is optional: 123456789 and 123-45 6789 both match.
    auto ssn_end = [&](std::size_t i) -> std::size_t {
        if (scan::digits(t, i) < 3)
            return 0;
        std::size_t j = i + 3;
        j += sep(j);
        if (scan::digits(t, j) < 2)
            return 0;
        j += 2;
        j += sep(j);
        if (scan::digits(t, j) < 4)
            return 0;
        j += 4;
        return scan::boundary(t, j) ? j : 0;
    };
    // The longest chain of digits, each after at most one separator, ending before a non-word.
    auto joined_end = [&](std::size_t i) -> std::size_t {
        std::size_t j = i + 1, count = 1, best = 0;
        for (;;) {
            // best keeps the last good end while the chain runs on. In "123456 7a" six digits end
            // at a blank, so best is 6; the 7 joins the chain but touches a letter, so 6 is
            // returned and " 7a" stays.
            if (count >= 6 && scan::boundary(t, j))
                best = j;
            if (j < t.size() && scan::digit(t[j]))
                j += 1;
            else if (sep(j) && j + 1 < t.size() && scan::digit(t[j + 1]))
                j += 2;
            else
                return best;
            ++count;
        }
    };
    std::string out;
    std::size_t i = 0;
    while (i < t.size()) {
        if (scan::shaped_at(t, i, "####-##-##") && !(i + 10 < t.size() && scan::digit(t[i + 10]))) {
            out.append(t.substr(i, 10));
            i += 10;
            continue;
        }
        std::size_t end = 0;
        if (scan::digit(t[i]) && scan::boundary(t, i)) {
            // The SSN shape is tried first because it stops after nine digits: in "123-45-6789 40"
            // the 40 stays, while the chain would take it in.
            end = ssn_end(i);
            if (!end)
                end = joined_end(i);
        }
        if (end) {
            out += HIDDEN;
            i = end;
        } else {
            out += t[i++];
        }
    }
    return out;
}

// The parameter is about_ because one named about would hide the function about called below.
// log_tail runs before anything is packed, so an unreadable log throws and no zip is made. Without
// a data folder the error_log.txt member is still there, with no text.
std::pair<std::string, std::string> package(db::Connection& conn, const About& about_,
                                            const std::string& what_happened, std::time_t now) {
    std::string what = text::strip_spaces(what_happened);
    if (what.empty())
        what = "(nothing typed)";
    const std::string log = about_.data_folder ? log_tail(*about_.data_folder) : std::string();
    const std::string zip = zip_memory::write({{"what_happened.txt", mask(what) + "\n"},
                                               {"about.txt", about(conn, about_, now)},
                                               {"error_log.txt", log}},
                                              zip_memory::Method::deflated);
    return {"Tallyworth support " + tw::local_time::at(now, "%Y-%m-%d %H%M") + ".zip", zip};
}

} // namespace tw::support
