// The program's own source read as functions, for tests that find from the code every function
// that writes a table and every way into it: clang-format's layout is what they lean on.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/source_dir.hpp"

namespace tw::testing::source {

namespace fs = std::filesystem;

inline std::string read_all(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool has_word(const std::string& text, const std::string& word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool left = at == 0 || !word_char(text[at - 1]);
        const bool right = at + word.size() >= text.size() || !word_char(text[at + word.size()]);
        if (left && right)
            return true;
    }
    return false;
}

// Whether a file names the column as one it may write: in quotes, but not as a value read
// (`.text("name")`, `col(c, "name")`) or a page's key (`{"name", g.name}`).
inline bool names_column(const std::string& text, const std::string& column) {
    const std::string quoted = '"' + column + '"';
    for (std::size_t at = text.find(quoted); at != std::string::npos;
         at = text.find(quoted, at + 1)) {
        const std::size_t after = at + quoted.size();
        if (after < text.size() && text[after] == ')')
            continue;
        if (at > 0 && text[at - 1] == '{') {
            std::size_t next = after;
            while (next < text.size() && (text[next] == ',' || text[next] == ' '))
                ++next;
            if (next < text.size() && text[next] != '"')
                continue;
        }
        return true;
    }
    return false;
}

// A function's definition as clang-format leaves it: a line at the left margin that isn't a
// brace, comment, directive or declaration of a namespace, and whose head holds "(".
struct Function {
    std::string name;
    std::size_t first = 0, last = 0; // lines
};

inline std::vector<Function> functions_of(const std::vector<std::string>& lines) {
    std::vector<Function> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty() || !word_char(l[0]) || l.rfind("namespace", 0) == 0 ||
            l.rfind("using", 0) == 0 || l.rfind("struct", 0) == 0 || l.rfind("class", 0) == 0 ||
            l.rfind("enum", 0) == 0 || l.rfind("template", 0) == 0 ||
            l.rfind("inline constexpr", 0) == 0)
            continue;
        const auto paren = l.find('(');
        if (paren == std::string::npos)
            continue;
        std::size_t end = paren;
        while (end > 0 && !word_char(l[end - 1]))
            --end;
        std::size_t start = end;
        while (start > 0 && (word_char(l[start - 1]) || l[start - 1] == ':'))
            --start;
        std::string name = l.substr(start, end - start);
        if (const auto colons = name.rfind("::"); colons != std::string::npos)
            name = name.substr(colons + 2);
        std::size_t j = i;
        while (j < lines.size() && lines[j] != "}")
            ++j;
        out.push_back({name, i, j});
        i = j;
    }
    return out;
}

struct Source {
    fs::path path;
    std::vector<std::string> lines;
    std::vector<Function> functions;
    std::string space; // the last name of its namespace: "employer" of tw::employer
};

inline std::vector<Source> sources() {
    std::vector<Source> out;
    for (const auto& e : fs::recursive_directory_iterator(testing::source_path("/src"))) {
        if (e.path().extension() != ".cpp")
            continue;
        Source s{e.path(), {}, {}, {}};
        std::istringstream in(read_all(e.path()));
        for (std::string l; std::getline(in, l);)
            s.lines.push_back(l);
        s.functions = functions_of(s.lines);
        for (const auto& l : s.lines)
            if (l.rfind("namespace tw", 0) == 0 && l.find('{') != std::string::npos) {
                const std::string name = l.substr(10, l.find(' ', 10) - 10);
                s.space =
                    name.substr(name.rfind(':') == std::string::npos ? 0 : name.rfind(':') + 1);
                break;
            }
        out.push_back(std::move(s));
    }
    return out;
}

inline std::string body(const Source& s, const Function& f) {
    std::string out;
    for (std::size_t i = f.first; i <= f.last && i < s.lines.size(); ++i)
        out += s.lines[i] + "\n";
    return out;
}

// Whether a file can call what another defines: the same folder, or it includes its header.
inline bool may_call(const Source& caller, const fs::path& defined) {
    if (caller.path.parent_path() == defined.parent_path())
        return true;
    const std::string header =
        fs::relative(defined, testing::source_path("/src")).replace_extension(".hpp").string();
    for (const auto& l : caller.lines)
        if (l.rfind("#include", 0) == 0 && l.find('"' + header + '"') != std::string::npos)
            return true;
    return false;
}

// Whether every way into the function passes a watch: it keeps one, or each function calling
// it does (a few calls up). A function nothing calls is a page's handler or a root: unwatched.
// Whether a line of the file that starts `head` ends in the namespace `space`: "namespace pi =
// tw::prior;", "using namespace tw::prior;".
inline bool uses(const Source& s, const std::string& head, const std::string& space) {
    for (const auto& l : s.lines) {
        const auto at = l.find(head);
        if (at == std::string::npos)
            continue;
        const std::string tail = "::" + space + ";";
        if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

// `guards` says whether a function's body keeps the guard itself; by default, a watch.
using Guards = std::function<bool(const std::string& body)>;

inline bool keeps_watch(const std::string& b) {
    return b.find("madeforms::Watch") != std::string::npos;
}

// `way`, when given, gets the calls of one way around it, the writer first.
inline bool watched(const std::vector<Source>& all, const std::set<std::string>& skipped,
                    const Source& in, const Function& fn, int depth,
                    const Guards& guards = keeps_watch, std::vector<std::string>* way = nullptr) {
    if (guards(body(in, fn)))
        return true;
    const auto around = [&](const char* why) {
        if (way)
            way->insert(way->begin(), in.path.filename().string() + " " + fn.name + why);
        return false;
    };
    if (depth > 7)
        return around(" (called from too far up)");
    bool called = false;
    for (const auto& s : all) {
        if (skipped.contains(s.path.filename().string()))
            continue;
        const bool near = may_call(s, in.path);
        for (const auto& f : s.functions) {
            if ((&s == &in && &f == &fn) ||
                skipped.contains(fs::relative(s.path, testing::source_path("/src")).string() + " " +
                                 f.name))
                continue;
            const std::string b = body(s, f);
            for (std::size_t at = b.find(fn.name + "("); at != std::string::npos;
                 at = b.find(fn.name + "(", at + 1)) {
                if (at > 0 && word_char(b[at - 1]))
                    continue;
                // A definition's own head, not a call; an unqualified name only from a file
                // that can see it.
                if (at < b.find('\n'))
                    continue;
                const bool qualified = at >= 2 && b.compare(at - 2, 2, "::") == 0;
                if (!near && !qualified)
                    continue;
                // Unqualified from another folder: only from the same namespace, or one that
                // uses it.
                if (!qualified && s.path.parent_path() != in.path.parent_path() &&
                    s.space != in.space && !uses(s, "using namespace", in.space))
                    continue;
                // A name of another namespace is another function (a short name of it counts).
                if (qualified) {
                    std::size_t q = at - 2;
                    while (q > 0 && word_char(b[q - 1]))
                        --q;
                    const std::string space = b.substr(q, at - 2 - q);
                    if (space != in.space && !uses(s, "namespace " + space + " =", in.space))
                        continue;
                }
                called = true;
                if (!watched(all, skipped, s, f, depth + 1, guards, way))
                    return around("");
                break;
            }
        }
    }
    return called || around(" (a page or a root)");
}

} // namespace tw::testing::source
