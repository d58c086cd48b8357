#include "output/guide/buttons.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/text.hpp"
#include "taxes/sources/readers.hpp"

namespace tw::guide {
namespace fs = std::filesystem;

namespace {

// The keyword a button name follows: click, press or tap, the first letter either case.
std::size_t keyword_at(std::string_view s, std::size_t i) {
    for (std::string_view word : {"click", "press", "tap"}) {
        if (i + word.size() > s.size())
            continue;
        const char first = s[i];
        if (first != word[0] && first != static_cast<char>(word[0] - 'a' + 'A'))
            continue;
        if (s.substr(i + 1, word.size() - 1) == word.substr(1))
            return word.size();
    }
    return 0;
}

std::string read_utf8(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Could not read " + path.string() + ".");
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("Could not read " + path.string() + ".");
    std::string text = buf.str();
    if (!text::valid_utf8(text))
        throw std::runtime_error(path.string() + " is not UTF-8 text.");
    return text;
}

bool dot_named(const fs::path& p) {
    const std::string name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

} // namespace

const std::vector<std::string>& OUTSIDE_BUTTONS() {
    static const std::vector<std::string> names = {
        "Allow", "Browse", "Extract", "Extract all", "Finish", "Install",    "More info", "Next",
        "No",    "OK",     "Open",    "Open Anyway", "Quit",   "Run anyway", "Yes"};
    return names;
}

std::vector<std::string> button_names(std::string_view s) {
    std::set<std::string> names;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t word = keyword_at(s, i);
        if (!word) {
            ++i;
            continue;
        }
        // one or more white-space characters, then "**", a name without asterisks, "**"
        std::size_t j = i + word, spaces = 0;
        while (const std::size_t n = text::space_at(s, j)) {
            j += n;
            ++spaces;
        }
        if (!spaces || s.substr(j, 2) != "**") {
            ++i;
            continue;
        }
        const std::size_t from = j + 2;
        const std::size_t star = s.find('*', from);
        if (star == std::string_view::npos || star == from || s.substr(star, 2) != "**") {
            ++i;
            continue;
        }
        std::string_view name = s.substr(from, star - from);
        // of a menu path "Reports > Payroll register" only the last item is the button
        for (std::size_t cut = name.find(" > "); cut != std::string_view::npos;
             cut = name.find(" > "))
            name.remove_prefix(cut + 3);
        names.emplace(name);
        i = star + 2;
    }
    return {names.begin(), names.end()};
}

std::string search_text(const fs::path& root) {
    std::vector<fs::path> templates, sources;
    const fs::path pages = root / "payroll_app" / "templates";
    if (fs::is_directory(pages))
        for (const auto& entry : fs::directory_iterator(pages))
            if (entry.is_regular_file() && !dot_named(entry.path()) &&
                entry.path().extension() == ".html")
                templates.push_back(entry.path());
    const fs::path src = root / "src";
    if (fs::is_directory(src))
        for (auto it = fs::recursive_directory_iterator(src);
             it != fs::recursive_directory_iterator(); ++it) {
            if (dot_named(it->path())) {
                if (it->is_directory())
                    it.disable_recursion_pending();
                continue;
            }
            const auto ext = it->path().extension();
            if (it->is_regular_file() && (ext == ".cpp" || ext == ".hpp"))
                sources.push_back(it->path());
        }
    std::sort(templates.begin(), templates.end());
    std::sort(sources.begin(), sources.end());
    std::string out;
    for (const auto* group : {&templates, &sources})
        for (const auto& path : *group) {
            out += official_sources::decode_references(read_utf8(path));
            out += '\0'; // no name runs on from one file into the next
        }
    return out;
}

std::vector<std::string> missing_in(std::string_view text, std::string_view haystack) {
    const auto& outside = OUTSIDE_BUTTONS();
    std::vector<std::string> missing;
    for (const auto& name : button_names(text)) {
        if (std::find(outside.begin(), outside.end(), name) != outside.end())
            continue;
        if (ends_with(name, ".exe") || ends_with(name, ".dmg") || ends_with(name, ".bat"))
            continue;
        if (haystack.find(name) == std::string_view::npos)
            missing.push_back(name);
    }
    return missing;
}

std::vector<std::string> missing_buttons(std::string_view text, const fs::path& root) {
    return missing_in(text, search_text(root));
}

} // namespace tw::guide
