/*
 * Decides which blank PDF may be filled for a form kind and year, checks its bytes, and words the
 * names, refusals and filing notes around it. A built-in table of blanks is combined with a
 * manifest in the data folder, which can add downloaded blanks, stretch the shipped ones to more
 * years and mark blanks as superseded. entry() makes the choice, and blank() reads the chosen file
 * and returns it only when its digest matches the one on record. Nothing is cached between calls
 * apart from the constant tables: the manifest is read again each time, so a change on disk counts
 * from the next call. Callers without a shelf of their own get the shipped one.
 */
#include "output/official/forms.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/digest.hpp"
#include "core/lexical_path.hpp"
#include "core/money.hpp"
#include "core/stored_json.hpp"
#include "output/official/recording.hpp"
#include "store/db.hpp"

namespace tw::official_forms {

namespace {

// A whole number from a JSON number (or integral float), else nothing.
std::optional<int> whole(const json& v) {
    // Manifest years and report years both pass through here: 2026 and 2026.0 give 2026, while
    // 2026.5, "2026" and null give nothing.
    if (v.is_number_integer())
        return v.get<int>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (d == static_cast<double>(static_cast<long long>(d)))
            return static_cast<int>(d);
    }
    return std::nullopt;
}

// Tests presence before indexing, because operator[] on a const json object must not be given a
// missing key.
bool non_empty_text(const json& o, const char* key) {
    return o.contains(key) && o[key].is_string() && !o[key].get<std::string>().empty();
}

// A missing file and unparsable text both come back as JSON null, which load_manifest tells apart
// from a real manifest by its is_object test.
json read_file_json(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        return stored_json::loads(ss.str());
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

// Built once, on the first call, and shared by reference afterwards. The keys are also the only
// kinds load_manifest accepts from disk, so a new kind needs a record here before a manifest can
// mention it. A year in the last member, such as 2026 for the 940, isn't served by the shipped
// file; it only says that a blank for that year may be added.
const std::map<std::string, Blank>& FORMS() {
    static const std::map<std::string, Blank> forms = {
        {"941",
         {"f941_2026_rev-2026-03.pdf",
          "",
          {2026},
          "Form 941 for 2026 (Rev. March 2026)",
          {0, 1},
          2}},
        {"941sb",
         {"f941sb_rev-2024-03.pdf",
          "95a62159c8367fc50e6b5445f7d80f9a00ac7cdf56d224240fc2776cb545ab63",
          {2024, 2025, 2026},
          "Schedule B (Form 941) (Rev. March 2024)",
          {0},
          std::nullopt}},
        // The 2026 blank is added by the owner or the form check once the IRS posts it.
        {"940", {"f940_2025.pdf", "", {2025}, "Form 940 for 2025", {0, 1}, 2, {2026}}},
        {"mi5080",
         {"mi5080_2026_rev-12-25.pdf",
          "",
          {2026},
          "Michigan Form 5080 for 2026 (Rev. 12-25)",
          {0},
          std::nullopt}},
        {"mi5081",
         {"mi5081_2026_rev-04-25.pdf",
          "",
          {2026},
          "Michigan Form 5081 for 2026 (Rev. 04-25)",
          {0, 1},
          std::nullopt}},
        {"1099nec",
         {"f1099nec_rev-2026-12.pdf",
          "",
          {2026},
          "Form 1099-NEC (Rev. December 2026)",
          {2, 3, 4, 5},
          std::nullopt}},
    };
    return forms;
}

std::string FORM_DIR() {
    return lexical_path::join(lexical_path::join(db::base_dir(), "payroll_app"), "forms");
}

Shelf shipped() {
    return {FORM_DIR(), FORMS()};
}

// The path given comes first, then PAYROLL_DB when it is set and not empty, then the default
// database.
std::optional<std::string> app_data_dir(const std::string& db_path) {
    std::string path = db_path;
    if (path.empty()) {
        const char* env = std::getenv("PAYROLL_DB");
        path = env && *env ? std::string(env) : db::default_db();
    }
    // A database in memory has no folder beside it, so there is no manifest and no downloaded
    // blank to look for.
    if (path == ":memory:")
        return std::nullopt;
    // Made absolute before the file name is cut off, so that a bare "payroll.db" still yields the
    // folder it lies in rather than an empty name.
    return lexical_path::dirname(lexical_path::abspath(path));
}

// Only builds the path; whether the folder exists is left to whoever opens something in it. An
// empty data folder counts as none.
std::optional<std::string> downloaded_dir(const std::optional<std::string>& data_dir) {
    if (!data_dir || data_dir->empty())
        return std::nullopt;
    return lexical_path::join(*data_dir, DOWNLOAD_FOLDER);
}

std::optional<std::string> blank_file(std::string_view file,
                                      const std::optional<std::string>& data_dir,
                                      const std::string& program_dir) {
    // A name, never a path: nothing outside the two folders is read.
    if (file.empty() || file == "." || file == ".." ||
        file.find_first_of("/\\") != std::string_view::npos)
        return std::nullopt;
    // The program folder is searched first, so a downloaded file can't stand in for a shipped one
    // of the same name.
    std::vector<std::string> folders = {program_dir};
    if (auto mine = downloaded_dir(data_dir))
        folders.push_back(*mine);
    for (const auto& folder : folders) {
        if (folder.empty())
            continue;
        const std::string path = lexical_path::join(folder, std::string(file));
        // With an error code, a folder that can't be examined counts as not holding the file
        // instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return std::nullopt;
}

// Keeps only the parts of the manifest that have the expected shape, and answers with all three
// members even when the file is missing or broken. Readers rely on this: they index "forms",
// "extend" and "superseded", and the members checked here, without testing them again.
json load_manifest(const std::optional<std::string>& data_dir) {
    json out = {
        {"forms", json::array()}, {"extend", json::object()}, {"superseded", json::array()}};
    auto folder = downloaded_dir(data_dir);
    if (!folder)
        return out;
    json man = read_file_json(lexical_path::join(*folder, MANIFEST));
    if (!man.is_object())
        return out;
    // Kinds are checked against the built-in table, not against the shelf a caller may have passed
    // to entry() or years_available().
    const auto& kinds = FORMS();
    auto known = [&](const json& o) {
        return o.contains("kind") && o["kind"].is_string() &&
               kinds.count(o["kind"].get<std::string>());
    };
    // One malformed entry is dropped alone and the others keep their order, which entry() uses to
    // prefer the later ones. The items inside "years" aren't checked here, so readers pass each
    // through whole().
    if (man.contains("forms") && man["forms"].is_array())
        for (const auto& e : man["forms"])
            if (e.is_object() && known(e) && non_empty_text(e, "file") &&
                non_empty_text(e, "sha256") && e.contains("years") && e["years"].is_array())
                out["forms"].push_back(e);
    if (man.contains("extend") && man["extend"].is_object())
        for (const auto& [kind, years] : man["extend"].items()) {
            if (!kinds.count(kind) || !years.is_array())
                continue;
            // Years are normalised to integers, which is why entry() and years_available() can
            // call get<int>() on them directly: [2027, "2028", 2029.0] becomes [2027, 2029].
            json list = json::array();
            for (const auto& y : years)
                if (auto n = whole(y))
                    list.push_back(*n);
            out["extend"][kind] = list;
        }
    // The year must be a JSON integer here, since superseded_notice() reads it without a test.
    // "replaces" may still be something other than a string, so that reader checks its type
    // itself.
    if (man.contains("superseded") && man["superseded"].is_array())
        for (const auto& s : man["superseded"])
            if (s.is_object() && known(s) && s.contains("year") && s["year"].is_number_integer() &&
                s.contains("replaces") && !s["replaces"].is_null() &&
                !(s["replaces"].is_string() && s["replaces"].get<std::string>().empty()))
                out["superseded"].push_back(s);
    return out;
}

std::vector<int> years_available(const std::string& kind,
                                 const std::optional<std::string>& data_dir) {
    return years_available(kind, data_dir, shipped());
}

// Lists the years that can be served now, sorted and without repeats, as they are gathered in a
// set. For a shipped blank of 2024 to 2026 with an "extend" list of 2026 and 2027, the answer is
// 2024, 2025, 2026, 2027.
std::vector<int> years_available(const std::string& kind,
                                 const std::optional<std::string>& data_dir, const Shelf& shelf) {
    auto it = shelf.forms.find(kind);
    if (it == shelf.forms.end())
        return {};
    std::set<int> years;
    json man = load_manifest(data_dir);
    std::error_code ec;
    // The "extend" years describe the shipped file, so they count only while that file is present,
    // just like its own years.
    if (std::filesystem::is_regular_file(lexical_path::join(shelf.dir, it->second.file), ec)) {
        years.insert(it->second.years.begin(), it->second.years.end());
        if (man["extend"].contains(kind))
            for (const auto& y : man["extend"][kind])
                years.insert(y.get<int>());
    }
    // Downloaded blanks add their years whether or not the shipped file is there. This goes by the
    // manifest alone and doesn't look for the files.
    for (const auto& e : man["forms"])
        if (e["kind"] == kind)
            for (const auto& y : e["years"])
                if (auto n = whole(y))
                    years.insert(*n);
    return {years.begin(), years.end()};
}

} // namespace tw::official_forms

namespace tw::official_forms {

namespace {

// The member of a form record as a number (0 when missing, empty or not a number).
double num(const json& f, const char* key) {
    if (!f.contains(key) || !f[key].is_number())
        return 0.0;
    return f[key].get<double>();
}

// Only a JSON true counts; a missing member, 1 or "true" is false.
bool flag(const json& f, const char* key) {
    return f.contains(key) && f[key].is_boolean() && f[key].get<bool>();
}

std::string text(const json& f, const char* key) {
    return f.contains(key) && f[key].is_string() ? f[key].get<std::string>() : std::string();
}

// Gives an empty object when the report has no usable form, so callers can go straight to
// contains() and get the defaults of num(), flag() and text().
json form_of(const json& report) {
    if (report.is_object() && report.contains("form") && report["form"].is_object())
        return report["form"];
    return json::object();
}

// Binary mode matters: newline translation on Windows would alter the bytes, and the digest taken
// in blank() would no longer match.
std::optional<std::string> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return ss.str();
}

// "the March 2026 revision" from a name holding "(Rev. March 2026)", else "the form it has (...)".
std::string revision_words(const std::string& name) {
    const std::string open = "(Rev. ";
    if (auto at = name.find(open); at != std::string::npos)
        if (auto close = name.find(')', at + open.size()); close != std::string::npos)
            return fmt::format("the {} revision",
                               name.substr(at + open.size(), close - at - open.size()));
    // A name without the bracketed revision, such as "Form 940 for 2025", is quoted whole: "the
    // form it has (Form 940 for 2025)".
    return fmt::format("the form it has ({})", name);
}

} // namespace

bool is_form_kind(std::string_view kind) {
    return std::find(KINDS.begin(), KINDS.end(), kind) != KINDS.end();
}

// Schedule B ("941sb") has no title here and gives an empty string; blank() and form_name() each
// handle that case. The transparent comparison lets the string_view be looked up without making a
// string.
std::string title(std::string_view kind) {
    static const std::map<std::string, std::string, std::less<>> titles = {
        {"941", "Form 941"},
        {"940", "Form 940"},
        {"mi5080", "Michigan Form 5080"},
        {"mi5081", "Michigan Form 5081"},
        {"1099nec", "Form 1099-NEC"}};
    auto it = titles.find(kind);
    return it == titles.end() ? std::string() : it->second;
}

// There is no address for "941sb" or "1099nec", and at() throws on a missing key, so
// instructions() asks only for the four kinds listed.
const std::map<std::string, MailTo>& MAIL() {
    static const std::map<std::string, MailTo> mail = {
        {"941",
         {"Department of the Treasury, Internal Revenue Service, Kansas City, MO 64999-0005",
          "Internal Revenue Service, P.O. Box 932100, Louisville, KY 40293-2100"}},
        {"940",
         {"Department of the Treasury, Internal Revenue Service, Kansas City, MO 64999-0046",
          "Internal Revenue Service, P.O. Box 932000, Louisville, KY 40293-2000"}},
        {"mi5080",
         {"Michigan Department of Treasury, P.O. Box 30324, Lansing, MI 48909-7824",
          "Michigan Department of Treasury, P.O. Box 30324, Lansing, MI 48909-7824"}},
        {"mi5081",
         {"Michigan Department of Treasury, P.O. Box 30401, Lansing, MI 48909-7901",
          "Michigan Department of Treasury, P.O. Box 30401, Lansing, MI 48909-7901"}},
    };
    return mail;
}

std::optional<Entry> entry(const std::string& kind, int year,
                           const std::optional<std::string>& data_dir) {
    return entry(kind, year, data_dir, shipped());
}

// The shipped blank comes first when it covers the year, by its own list or by "extend", and its
// file is present. Otherwise the manifest's downloaded blanks are tried. No result means the year
// can't be filled; another year's blank is never offered in its place.
std::optional<Entry> entry(const std::string& kind, int year,
                           const std::optional<std::string>& data_dir, const Shelf& shelf) {
    auto it = shelf.forms.find(kind);
    if (it == shelf.forms.end())
        return std::nullopt;
    const Blank& own = it->second;
    json man = load_manifest(data_dir);
    bool builtin_year = std::find(own.years.begin(), own.years.end(), year) != own.years.end();
    if (!builtin_year && man["extend"].contains(kind))
        for (const auto& y : man["extend"][kind])
            builtin_year = builtin_year || y.get<int>() == year;
    const std::string shipped_path = lexical_path::join(shelf.dir, own.file);
    std::error_code ec;
    // A blank this copy doesn't carry can't serve its years; a downloaded one may.
    if (builtin_year && std::filesystem::is_regular_file(shipped_path, ec))
        return Entry{own, shipped_path, true, "", ""};
    const auto folder = downloaded_dir(data_dir);
    if (!folder)
        return std::nullopt;
    const json& forms = man["forms"];
    // Read from the end, so that of two downloaded blanks for the same kind and year the one
    // listed later is used.
    for (auto e = forms.rbegin(); e != forms.rend(); ++e) {
        if ((*e)["kind"] != kind)
            continue;
        // The loop runs through all the years even after a match, because the full list becomes
        // the years of the returned blank.
        bool holds = false;
        std::vector<int> years;
        for (const auto& y : (*e)["years"])
            if (auto n = whole(y)) {
                years.push_back(*n);
                holds = holds || *n == year;
            }
        if (!holds)
            continue;
        // A manifest names files inside the forms folder only.
        const std::string file = (*e)["file"].get<std::string>();
        // A refused name skips this entry only; an earlier entry for the same year can still
        // serve.
        if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
            file == "." || file == "..")
            continue;
        // Starts from the registry's record so that members the manifest doesn't set here keep the
        // values of that kind; the file, digest, name and years are then replaced by the
        // downloaded blank's own.
        Blank b = own;
        b.file = file;
        b.sha256 = (*e)["sha256"].get<std::string>();
        b.name = non_empty_text(*e, "name") ? (*e)["name"].get<std::string>() : own.name;
        b.years = years;
        const auto text = [&e](const char* key) {
            return non_empty_text(*e, key) ? (*e)[key].get<std::string>() : std::string();
        };
        // The file isn't looked for at this point. If it is gone, blank() finds out on reading and
        // tells the user how to add it again.
        return Entry{b, lexical_path::join(*folder, file), false, text("source"),
                     text("downloaded")};
    }
    return std::nullopt;
}

// The years a blank may be added for, whether or not any file is present, unlike
// years_available(). For the 940 this is 2025 and 2026 from the registry alone, before any 2026
// blank exists, plus whatever "extend" lists.
std::vector<int> years_accepted(const std::string& kind, const std::optional<std::string>& data_dir,
                                const Shelf& shelf) {
    auto it = shelf.forms.find(kind);
    if (it == shelf.forms.end())
        return {};
    std::set<int> years(it->second.years.begin(), it->second.years.end());
    years.insert(it->second.added_years.begin(), it->second.added_years.end());
    const json man = load_manifest(data_dir);
    if (man["extend"].contains(kind))
        for (const auto& y : man["extend"][kind])
            if (auto n = whole(y))
                years.insert(*n);
    return {years.begin(), years.end()};
}

// Cuts the text between "(Rev. " and the next bracket: "Michigan Form 5080 for 2026 (Rev. 12-25)"
// gives "12-25", and "Form 940 for 2025" gives an empty string.
std::string registry_revision(const std::string& kind, const Shelf& shelf) {
    auto it = shelf.forms.find(kind);
    if (it == shelf.forms.end())
        return "";
    const std::string& name = it->second.name;
    const std::string open = "(Rev. ";
    if (auto at = name.find(open); at != std::string::npos)
        if (auto close = name.find(')', at + open.size()); close != std::string::npos)
            return name.substr(at + open.size(), close - at - open.size());
    return "";
}

bool can_add(const std::string& kind, std::optional<int> year,
             const std::optional<std::string>& data_dir) {
    // "1099nec" is left out, so the answer for it is false whatever the year. A data folder is
    // required too, because an added blank is kept there and not in the program folder.
    static const std::set<std::string> judged = {"941", "941sb", "940", "mi5080", "mi5081"};
    if (!year || !judged.count(kind) || !downloaded_dir(data_dir))
        return false;
    const auto years = years_accepted(kind, data_dir);
    return std::find(years.begin(), years.end(), *year) != years.end();
}

bool available(const std::string& kind, std::optional<int> year,
               const std::optional<std::string>& data_dir) {
    if (!year)
        return false;
    // A failure while looking the blank up counts as not available, so a page asking this question
    // doesn't fail with it.
    try {
        return entry(kind, *year, data_dir).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// Prefers the name of the blank that would really be filled, which for a downloaded one may come
// from the manifest. An unknown kind gives an empty string.
std::string form_name(const std::string& kind, std::optional<int> year,
                      const std::optional<std::string>& data_dir) {
    if (year)
        if (auto e = entry(kind, *year, data_dir))
            return e->blank.name;
    auto it = FORMS().find(kind);
    if (it == FORMS().end())
        return std::string();
    // Without a blank the page still names the year it files, never the registry's year.
    const std::string plain = title(kind);
    // With no 940 blank for 2027, the registry's "Form 940 for 2025" lacks "2027", so the answer
    // is "Form 940 for 2027". Schedule B has no plain title and keeps its registry name.
    if (year && !plain.empty() && it->second.name.find(std::to_string(*year)) == std::string::npos)
        return fmt::format("{} for {}", plain, *year);
    return it->second.name;
}

// Nothing when the report has no form, no year, or a year that isn't a whole number; functions
// that take an optional year accept that as it is.
std::optional<int> year_of(const json& report) {
    const json f = form_of(report);
    if (f.contains("year"))
        return whole(f["year"]);
    return std::nullopt;
}

std::string blank(const std::string& kind, int year, const std::optional<std::string>& data_dir) {
    return blank(kind, year, data_dir, shipped());
}

// Either returns the verified bytes or throws a FormError whose text is meant for the user. An
// unknown kind is refused before anything else, even while recording.
std::string blank(const std::string& kind, int year, const std::optional<std::string>& data_dir,
                  const Shelf& shelf) {
    if (!shelf.forms.count(kind))
        throw FormError("There is no official form for this report.");
    // During a recording the token stands in for the file, so neither the manifest nor the disk is
    // consulted and the year has no effect.
    if (Recording::current())
        return Recording::token(kind);
    auto e = entry(kind, year, data_dir, shelf);
    if (!e) {
        const std::string name = title(kind).empty() ? "Schedule B (Form 941)" : title(kind);
        const auto accepted = years_accepted(kind, data_dir, shelf);
        const bool addable = std::find(accepted.begin(), accepted.end(), year) != accepted.end();
        // Joins the years that could be added with those served now, since a downloaded blank may
        // list a year the registry doesn't accept. A 940 asked for 2027 with nothing downloaded is
        // refused with "for 2025, 2026 only".
        std::set<int> fills(accepted.begin(), accepted.end());
        for (int y : years_available(kind, data_dir, shelf))
            fills.insert(y);
        // Has to come before the general refusal: an addable year is itself in the list of filled
        // years, so that message would name the very year it refuses.
        if (addable && downloaded_dir(data_dir))
            throw FormError(fmt::format("Tallyworth doesn't have the blank {} for {} yet: to have "
                                        "it filled in, {}. Or copy the worksheet's figures onto "
                                        "the agency's form.",
                                        name, year, HOW_TO_ADD));
        // With no years to list, the sentence below would have a gap in it, so this case has its
        // own wording.
        if (fills.empty())
            throw FormError(fmt::format("Tallyworth can't fill in the {} {}. Copy the "
                                        "worksheet's figures onto the agency's form.",
                                        year, name));
        throw FormError(fmt::format(
            "Tallyworth can't fill in the {} {}: it fills {} for {} only, and a form is never "
            "filled on another year's blank. Copy the worksheet's figures onto the agency's form.",
            year, name, name, fmt::join(fills, ", ")));
    }
    auto bytes = read_bytes(e->path);
    // entry() has already seen a shipped file, so for one of those this means it can't be opened
    // or has just gone; for a downloaded blank it is the first look at the file. The remedy
    // differs accordingly: reinstall, or add the blank again.
    if (!bytes) {
        if (e->builtin)
            throw FormError(fmt::format(
                "The blank {} is missing from the program folder ({}). Reinstall Tallyworth.",
                e->blank.name, e->blank.file));
        throw FormError(fmt::format("The blank {} is missing from the forms folder ({}). To "
                                    "have it filled in, {}.",
                                    e->blank.name, e->blank.file, HOW_TO_ADD));
    }
    // A blank without a pinned digest can't be told unchanged, so it isn't filled either.
    if (e->blank.sha256.empty() || digest::sha256_hex(*bytes) != e->blank.sha256) {
        if (e->builtin)
            throw FormError(fmt::format("The blank {} in the program folder has been changed, so "
                                        "it isn't filled in. Reinstall Tallyworth.",
                                        e->blank.name));
        throw FormError(fmt::format("The blank {} in the forms folder ({}) has been changed since "
                                    "Tallyworth checked it, so it isn't filled in. To have it "
                                    "filled in, {} again.",
                                    e->blank.name, e->blank.file, HOW_TO_ADD));
    }
    // These are the same bytes the digest was taken over, not a second read, so a file replaced in
    // the meantime can't slip past the check.
    return *bytes;
}

// Answers an empty string whenever there is nothing to say: no year, no blank for it, or no
// matching mark in the manifest.
std::string superseded_notice(const std::string& kind, std::optional<int> year,
                              const std::optional<std::string>& data_dir, pdf::DateStyle style) {
    if (!year)
        return "";
    std::optional<Entry> e;
    // The notice is an extra beside the form, so a failed lookup drops it rather than passing the
    // error on.
    try {
        e = entry(kind, *year, data_dir);
    } catch (const std::exception&) {
        return "";
    }
    if (!e)
        return "";
    const json man = load_manifest(data_dir);
    std::optional<json> hit;
    // A mark applies only while the blank in use has the digest it names. Once a different blank
    // serves that year the digests differ and the notice stops by itself, with the mark still in
    // the manifest. If several marks match, the last one gives the date.
    for (const auto& s : man["superseded"])
        if (s["kind"] == kind && s["year"].get<int>() == *year && s["replaces"].is_string() &&
            s["replaces"].get<std::string>() == e->blank.sha256)
            hit = s;
    if (!hit)
        return "";
    const std::string found = text(*hit, "found");
    return fmt::format("The {} posted a newer revision of this form; Tallyworth found it on {}. "
                       "Tallyworth is still filling {}; check the newer one before filing.",
                       kind.rfind("mi", 0) == 0 ? "Michigan Treasury" : "IRS",
                       found.empty() ? std::string("a recent check")
                                     : pdf::show_dates(found, style),
                       revision_words(e->blank.name));
}

// The notes come in the order they are shown: the superseded notice first, then those of the kind.
// "941sb" and "1099nec" have no branch, so they get the notice or an empty list.
std::vector<std::string> instructions(const std::string& kind, const json& report,
                                      const std::optional<std::string>& data_dir,
                                      pdf::DateStyle style) {
    const json f = form_of(report);
    std::vector<std::string> notes;
    if (auto s = superseded_notice(kind, year_of(report), data_dir, style); !s.empty())
        notes.push_back(s);
    if (kind == "941") {
        // Rounded to cents because a difference of two doubles can leave a tiny remainder; the
        // test against 0.01 below then means at least one cent is due. A missing line counts as 0.
        const double due = money::r2(num(f, "l12") - num(f, "l13"));
        notes.emplace_back(
            "Check every number, then sign and date page 2 (Part 5). Fill in Part 4 (third-party "
            "designee) and line 15b yourself if they apply; lines 5f, 8 and 11 are left blank.");
        if (text(f, "record") == "schedule_b") {
            notes.emplace_back("Schedule B (Form 941) is included: attach it to Form 941.");
            if (flag(f, "prior_days"))
                notes.emplace_back(
                    "Schedule B shows each month of pay before Tallyworth on one day. Copy your "
                    "earlier payroll provider's Schedule B figures (the liability on each payday) "
                    "for those dates onto the form instead before you sign it.");
        }
        notes.push_back(fmt::format("Mail it without a payment to: {}. With a payment (the 941-V "
                                    "voucher is included when there is a balance due): {}.",
                                    MAIL().at("941").without, MAIL().at("941").with));
        if (due >= 0.01)
            notes.emplace_back("A balance due may be paid with the return only if your total tax "
                               "for the quarter (or the prior quarter) was under $2,500; "
                               "otherwise it must be deposited through EFTPS.");
    } else if (kind == "940") {
        notes.emplace_back(
            "Check every number, then sign and date page 2 (Part 7). Answer line 1b, 2 (unless "
            "filled) and the Part 6 designee question yourself; lines 9 and 10 are left blank "
            "(they apply only when wages were excluded from state unemployment tax or it was "
            "paid late).");
        notes.push_back(fmt::format("Mail it without a payment to: {}. With a payment: {}.",
                                    MAIL().at("940").without, MAIL().at("940").with));
    } else if (kind == "mi5080") {
        // Tested before paid_unknown, so a report carrying both flags gets only this explanation
        // for the empty lines.
        if (flag(f, "paid_by_quarter"))
            notes.emplace_back(
                "Lines 10 to 14 are left blank: pay before Tallyworth was entered by quarter, so "
                "line 8 counts only this month's share of its Michigan tax, figured by calendar "
                "days, and what your earlier provider paid is compared with the quarter's tax as "
                "a whole on Tax payments. Enter that pay by month with pay before Tallyworth for "
                "this month's own figures.");
        else if (flag(f, "paid_unknown"))
            notes.emplace_back(
                "Lines 10 to 14 are left blank: this period includes pay before Tallyworth, and "
                "the Michigan withholding your earlier payroll provider paid for it isn't entered "
                "yet (Dashboard > Pay from before Tallyworth, its link Company totals and "
                "deposits).");
        notes.emplace_back(
            "Part 3 (withholding) is filled in. If your business also owes sales or use tax, tick "
            "\"My business also reports sales or use tax\" so lines 9-14 are left for you, and "
            "complete Parts 1 and 2. Sign and date it.");
        notes.push_back(fmt::format(
            "Mail it with your check payable to \"State of Michigan\" (write the account number, "
            "\"SUW Monthly/Quarterly\" and the return period on the check) to: {}. Filing on "
            "Michigan Treasury Online is free and preferred.",
            MAIL().at("mi5080").with));
    } else if (kind == "mi5081") {
        double count = 0.0;
        if (f.contains("paid") && f["paid"].is_array() && f["paid"].size() >= 2 &&
            f["paid"][1].is_number())
            count = f["paid"][1].get<double>();
        std::string first = "Part 3 (withholding) is filled in. Line 18 is printed on the form "
                            "because Treasury's PDF has no box to type it in.";
        // Comes before the zero count, which may hold as well: when the earlier provider's
        // payments aren't entered yet, that is the reason given, not an empty payment log.
        if (flag(f, "paid_unknown"))
            first += " Line 19a (withholding paid during the year) and Part 4 are left blank: the "
                     "Michigan withholding your earlier payroll provider paid this year isn't "
                     "entered yet (Dashboard > Pay from before Tallyworth, its link Company "
                     "totals and deposits).";
        else if (count == 0)
            first += " Line 19a (withholding paid during the year) and Part 4 are left blank: no "
                     "Michigan payments are logged in Tax Payments for the year, so enter them "
                     "from your payment records.";
        notes.push_back(first);
        notes.push_back(fmt::format(
            "If your business also owes sales or use tax, tick \"My business also reports sales "
            "or use tax\" and complete Parts 1, 2 and 4 yourself. Sign page 2 and mail it to: {}.",
            MAIL().at("mi5081").with));
    }
    return notes;
}

} // namespace tw::official_forms
