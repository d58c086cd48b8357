#include "output/guide/buttons.hpp"

#include <algorithm>
#include <cctype>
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

bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// One escape of a string literal at s[i] == '\\', read onto `out`; answers its length.
std::size_t read_escape(std::string_view s, std::size_t i, std::string& out) {
    if (i + 1 >= s.size())
        return 1;
    const char c = s[i + 1];
    switch (c) {
    case 'n':
    case 't':
    case 'r':
        out += ' ';
        return 2;
    case 'x': {
        std::size_t j = i + 2;
        int value = 0;
        while (j < s.size() && text::hex_value(s[j]) >= 0 && j < i + 4)
            value = value * 16 + text::hex_value(s[j++]);
        out += static_cast<char>(value);
        return j - i;
    }
    default:
        out += c; // \" \' \\ and the rest as the character itself
        return 2;
    }
}

// The text with every run of white space (any Unicode space) one blank.
std::string one_blank(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = text::space_at(s, i);
        if (!n && (s[i] == '\n' || s[i] == '\r' || s[i] == '\t'))
            n = 1;
        if (!n) {
            out += s[i++];
            continue;
        }
        while (n) {
            i += n;
            n = text::space_at(s, i);
            if (!n && i < s.size() && (s[i] == '\n' || s[i] == '\r' || s[i] == '\t'))
                n = 1;
        }
        out += ' ';
    }
    return out;
}

// A page template as a person reads it: tags break, a value placeholder is FILLED, a section,
// partial or comment mark breaks; references read.
std::string template_words(std::string_view html) {
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            const auto end = html.find('>', i);
            i = end == std::string_view::npos ? html.size() : end + 1;
            out += '\0';
            continue;
        }
        if (html.substr(i, 2) == "{{") {
            const auto end = html.find("}}", i + 2);
            const char kind = i + 2 < html.size() ? html[i + 2] : ' ';
            const bool value = kind != '#' && kind != '/' && kind != '^' && kind != '>' &&
                               kind != '!' && kind != '=';
            i = end == std::string_view::npos ? html.size() : end + 2;
            if (i < html.size() && html[i] == '}') // a triple mustache
                ++i;
            out += value ? FILLED : '\0';
            continue;
        }
        out += html[i++];
    }
    return one_blank(official_sources::decode_references(out));
}

// A literal with fmt's blanks ("{}", "{:.2f}") and printf's ("%s", "%.2f", "%lld") FILLED.
std::string literal_words(std::string_view lit) {
    std::string out;
    for (std::size_t i = 0; i < lit.size();) {
        if (lit[i] == '{' && i + 1 < lit.size() && lit[i + 1] != '{') {
            const auto end = lit.find('}', i);
            const std::string_view inside =
                end == std::string_view::npos ? std::string_view() : lit.substr(i + 1, end - i - 1);
            if (end != std::string_view::npos && inside.find(' ') == std::string_view::npos &&
                inside.size() <= 8) {
                out += FILLED;
                i = end + 1;
                continue;
            }
        }
        if (lit[i] == '%' && i + 1 < lit.size()) {
            if (lit[i + 1] == '%') {
                out += '%';
                i += 2;
                continue;
            }
            std::size_t j = i + 1;
            while (j < lit.size() && (std::isdigit(static_cast<unsigned char>(lit[j])) ||
                                      lit[j] == '.' || lit[j] == 'l' || lit[j] == '-'))
                ++j;
            if (j < lit.size() &&
                std::string_view("sdgfiuz").find(lit[j]) != std::string_view::npos) {
                out += FILLED;
                i = j + 1;
                continue;
            }
        }
        out += lit[i++];
    }
    return one_blank(official_sources::decode_references(out));
}

// A label cut at its numbers: texts at the even places, numbers at the odd ones.
std::vector<std::string> number_cut(std::string_view label) {
    std::vector<std::string> parts{std::string()};
    for (std::size_t i = 0; i < label.size();) {
        if (!std::isdigit(static_cast<unsigned char>(label[i]))) {
            parts.back() += label[i++];
            continue;
        }
        std::size_t j = i;
        while (j < label.size() && (std::isdigit(static_cast<unsigned char>(label[j])) ||
                                    ((label[j] == '.' || label[j] == ',') && j + 1 < label.size() &&
                                     std::isdigit(static_cast<unsigned char>(label[j + 1])))))
            ++j;
        parts.emplace_back(label.substr(i, j - i));
        parts.emplace_back();
        i = j;
    }
    return parts;
}

// Whether parts[k..] match `shown` from `at`: texts as written, a number as written or as up to
// three FILLED values and breaks.
bool match_from(const std::vector<std::string>& parts, std::size_t k, std::string_view shown,
                std::size_t at) {
    if (k == parts.size())
        return true;
    if (k % 2 == 0)
        return shown.substr(at, parts[k].size()) == parts[k] &&
               match_from(parts, k + 1, shown, at + parts[k].size());
    if (shown.substr(at, parts[k].size()) == parts[k] &&
        match_from(parts, k + 1, shown, at + parts[k].size()))
        return true;
    for (std::size_t n = 1; n <= 3 && at + n <= shown.size(); ++n) {
        const char c = shown[at + n - 1];
        if (c != FILLED && c != '\0')
            break;
        if (match_from(parts, k + 1, shown, at + n))
            return true;
    }
    return false;
}

bool label_shown(const std::string& label, std::string_view shown) {
    if (shown.find(label) != std::string_view::npos)
        return true;
    const auto parts = number_cut(label);
    if (parts.size() < 3)
        return false;
    if (parts.front().empty()) {
        // A label that starts with a number: found where the text after it is, with the number
        // or a FILLED value before it.
        if (parts[2].empty())
            return false;
        for (auto at = shown.find(parts[2]); at != std::string_view::npos;
             at = shown.find(parts[2], at + 1))
            for (std::size_t back = 1; back <= std::max<std::size_t>(3, parts[1].size()); ++back)
                if (back <= at && match_from(parts, 0, shown, at - back))
                    return true;
        return false;
    }
    for (auto at = shown.find(parts.front()); at != std::string_view::npos;
         at = shown.find(parts.front(), at + 1))
        if (match_from(parts, 0, shown, at))
            return true;
    return false;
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

namespace {

// The page templates and the program's sources, each list in name order; the field help table
// left out where `with_help_table` is false.
struct PageFiles {
    std::vector<fs::path> templates, sources;
};

PageFiles page_files(const fs::path& root, bool with_help_table) {
    PageFiles files;
    const fs::path pages = root / "payroll_app" / "templates";
    if (fs::is_directory(pages))
        for (const auto& entry : fs::directory_iterator(pages))
            if (entry.is_regular_file() && !dot_named(entry.path()) &&
                entry.path().extension() == ".html")
                files.templates.push_back(entry.path());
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
            const bool help_table = it->path().parent_path().filename() == "web" &&
                                    it->path().filename().string().rfind("help_text", 0) == 0;
            if (it->is_regular_file() && (ext == ".cpp" || ext == ".hpp") &&
                (with_help_table || !help_table))
                files.sources.push_back(it->path());
        }
    std::sort(files.templates.begin(), files.templates.end());
    std::sort(files.sources.begin(), files.sources.end());
    return files;
}

} // namespace

std::string search_text(const fs::path& root) {
    const auto [templates, sources] = page_files(root, true);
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

std::vector<std::string> literals(std::string_view src) {
    std::vector<std::string> out;
    std::string cur;
    bool open = false;
    const auto close = [&] {
        if (open)
            out.push_back(cur);
        cur.clear();
        open = false;
    };
    for (std::size_t i = 0; i < src.size();) {
        const char c = src[i];
        if (src.substr(i, 2) == "//") {
            i = src.find('\n', i);
            if (i == std::string_view::npos)
                break;
            continue;
        }
        if (src.substr(i, 2) == "/*") {
            const auto end = src.find("*/", i + 2);
            i = end == std::string_view::npos ? src.size() : end + 2;
            continue;
        }
        const bool word_before = i > 0 && is_word_char(src[i - 1]);
        if (c == '\'') {
            if (word_before) { // a digit separator
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < src.size() && src[j] != '\'')
                j += src[j] == '\\' ? 2 : 1;
            close();
            i = j + 1;
            continue;
        }
        if (c == 'R' && !word_before && src.substr(i, 2) == "R\"") {
            const auto paren = src.find('(', i + 2);
            if (paren == std::string_view::npos)
                break;
            const std::string delim = ")" + std::string(src.substr(i + 2, paren - i - 2)) + "\"";
            const auto end = src.find(delim, paren);
            if (end == std::string_view::npos)
                break;
            cur += src.substr(paren + 1, end - paren - 1);
            open = true;
            i = end + delim.size();
            continue;
        }
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < src.size() && src[j] != '"')
                if (src[j] == '\\')
                    j += read_escape(src, j, cur);
                else
                    cur += src[j++];
            open = true;
            i = j + 1;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)))
            close();
        ++i;
    }
    close();
    return out;
}

std::string shown_text(const fs::path& root) {
    const auto [templates, sources] = page_files(root, false);
    std::string out;
    for (const auto& path : templates) {
        out += template_words(read_utf8(path));
        out += '\0';
    }
    for (const auto& path : sources)
        for (const auto& lit : literals(read_utf8(path))) {
            out += literal_words(lit);
            out += '\0';
        }
    return out;
}

std::vector<std::string> quoted_labels(std::string_view s) {
    std::set<std::string> labels;
    const auto add = [&](std::string_view label) {
        std::string l = one_blank(label);
        if (!l.empty() && l != " ")
            labels.insert(std::move(l));
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') {
            const auto end = s.find_first_of("\"\n", i + 1);
            if (end != std::string_view::npos && s[end] == '"') {
                add(s.substr(i + 1, end - i - 1));
                i = end;
            }
            continue;
        }
        if (s.substr(i, 3) == "\u201c") {
            const auto end = s.find("\u201d", i + 3);
            const auto line = s.find('\n', i + 3);
            if (end != std::string_view::npos && end < line) {
                add(s.substr(i + 3, end - i - 3));
                i = end + 2;
            }
            continue;
        }
        // a box to tick: "tick **name**", "untick **name**", "Tick **name**"
        if ((s[i] == 't' || s[i] == 'T') && s.substr(i + 1, 3) == "ick" &&
            (i + 4 >= s.size() || !is_word_char(s[i + 4]))) {
            std::size_t j = i + 4, spaces = 0;
            while (const std::size_t n = text::space_at(s, j)) {
                j += n;
                ++spaces;
            }
            if (!spaces || s.substr(j, 2) != "**")
                continue;
            const auto star = s.find("**", j + 2);
            if (star == std::string_view::npos)
                continue;
            const std::string_view name = s.substr(j + 2, star - j - 2);
            if (name.find('*') == std::string_view::npos)
                add(name);
            i = star + 1;
        }
    }
    return {labels.begin(), labels.end()};
}

const std::vector<std::string>& MANUAL_OWN_WORDS() {
    static const std::vector<std::string> words = {"section 12.3", "section N, page P",
                                                   "maple tractor window seven", "actual size"};
    return words;
}

std::vector<std::string> missing_labels_in(std::string_view text, std::string_view shown) {
    const auto& own = MANUAL_OWN_WORDS();
    std::vector<std::string> missing;
    for (const auto& label : quoted_labels(text)) {
        if (std::find(own.begin(), own.end(), label) != own.end())
            continue;
        if (!label_shown(label, shown))
            missing.push_back(label);
    }
    return missing;
}

std::vector<std::string> missing_labels(std::string_view text, const fs::path& root) {
    return missing_labels_in(text, shown_text(root));
}

} // namespace tw::guide
