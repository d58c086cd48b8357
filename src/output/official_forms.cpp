/*
 * Keeps the registry of shipped blanks and works out the tax years for which a kind can be filled.
 * load_manifest reduces the stored manifest to a fixed shape with three members, dropping entries
 * that lack what later code reads, so years_available can index the result without testing for
 * those members again. A missing or unparsable manifest counts as an empty one. years_available
 * then joins the shipped blank's years, if its file is on disk, with those of the downloaded
 * blanks.
 */
#include "output/official_forms.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/lexical_path.hpp"
#include "core/stored_json.hpp"
#include "store/db.hpp"

namespace tw::official_forms {

namespace {

// A whole number from a JSON number (or integral float), else nothing.
std::optional<int> whole(const json& v) {
    if (v.is_number_integer())
        return v.get<int>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        // The cast drops the fraction, so 2026.0 equals its whole part and gives 2026, while
        // 2026.5 gives nothing.
        if (d == static_cast<double>(static_cast<long long>(d)))
            return static_cast<int>(d);
    }
    return std::nullopt;
}

// The member is tested before it is read, because indexing a const object with a missing key is
// not allowed in this JSON library.
bool non_empty_text(const json& o, const char* key) {
    return o.contains(key) && o[key].is_string() && !o[key].get<std::string>().empty();
}

// A file that can't be opened and one that can't be parsed both give JSON null, which
// load_manifest's is_object test turns into the empty manifest.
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

const std::map<std::string, Blank>& FORMS() {
    // Page numbers count from zero: Form 941 has its form pages at 0 and 1 and its voucher at 2.
    // The keys also decide which kinds load_manifest lets through.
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
          "",
          {2024, 2025, 2026},
          "Schedule B (Form 941) (Rev. March 2024)",
          {0},
          std::nullopt}},
        {"940", {"f940_2025.pdf", "", {2025}, "Form 940 for 2025", {0, 1}, 2}},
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

std::optional<std::string> downloaded_dir(const std::optional<std::string>& data_dir) {
    if (!data_dir || data_dir->empty())
        return std::nullopt;
    return lexical_path::join(*data_dir, DOWNLOAD_FOLDER);
}

json load_manifest(const std::optional<std::string>& data_dir) {
    json out = {
        {"forms", json::array()}, {"extend", json::object()}, {"superseded", json::array()}};
    auto folder = downloaded_dir(data_dir);
    if (!folder)
        return out;
    json man = read_file_json(lexical_path::join(*folder, MANIFEST));
    if (!man.is_object())
        return out;
    const auto& kinds = FORMS();
    auto known = [&](const json& o) {
        return o.contains("kind") && o["kind"].is_string() &&
               kinds.count(o["kind"].get<std::string>());
    };
    if (man.contains("forms") && man["forms"].is_array())
        for (const auto& e : man["forms"])
            if (e.is_object() && known(e) && non_empty_text(e, "file") &&
                non_empty_text(e, "sha256") && e.contains("years") && e["years"].is_array())
                out["forms"].push_back(e);
    // The years are stored as plain integers here, so years_available can read them with get<int>.
    // Values that aren't whole are dropped one by one, and a kind left with none keeps an empty
    // list.
    if (man.contains("extend") && man["extend"].is_object())
        for (const auto& [kind, years] : man["extend"].items()) {
            if (!kinds.count(kind) || !years.is_array())
                continue;
            json list = json::array();
            for (const auto& y : years)
                if (auto n = whole(y))
                    list.push_back(*n);
            out["extend"][kind] = list;
        }
    // The year must be a JSON integer here, so 2026.0 drops the entry although the lists above
    // accept it.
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
    auto it = FORMS().find(kind);
    if (it == FORMS().end())
        return {};
    // The set sorts and removes duplicates: shipped years 2024 to 2026 with a further 2026 and
    // 2027 give 2024, 2025, 2026, 2027.
    std::set<int> years;
    json man = load_manifest(data_dir);
    std::error_code ec;
    // With the error code passed, a failed look at the disk counts as no file instead of throwing.
    // The further years hang on the shipped file because they widen the use of that same blank.
    if (std::filesystem::is_regular_file(lexical_path::join(FORM_DIR(), it->second.file), ec)) {
        years.insert(it->second.years.begin(), it->second.years.end());
        if (man["extend"].contains(kind))
            for (const auto& y : man["extend"][kind])
                years.insert(y.get<int>());
    }
    // Downloaded blanks count even when the shipped one is absent. Their years were copied
    // unchecked, hence the pass through whole.
    for (const auto& e : man["forms"])
        if (e["kind"] == kind)
            for (const auto& y : e["years"])
                if (auto n = whole(y))
                    years.insert(*n);
    return {years.begin(), years.end()};
}

} // namespace tw::official_forms
