/*
 * Works on path text without checking that the paths exist; only the current folder and the user's
 * home come from the system. abspath builds on join and normpath, and expanduser falls back on
 * home for a bare "~".
 */
#include "core/lexical_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tw::lexical_path {

std::string normpath(std::string_view path) {
    if (path.empty())
        return ".";
    int initial = 0;
    // Exactly two leading slashes are kept, as POSIX gives them a meaning of their own: "//a"
    // stays, "///a" becomes "/a".
    if (path.starts_with('/'))
        initial = (path.starts_with("//") && !path.starts_with("///")) ? 2 : 1;
    std::vector<std::string_view> comps;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string_view::npos)
            next = path.size();
        std::string_view comp = path.substr(pos, next - pos);
        pos = next + 1;
        if (comp.empty() || comp == ".")
            continue;
        // A ".." is kept only where nothing can be cancelled in a relative path: "../../a" stays,
        // "a/../b" gives "b". At the root it is dropped, so "/../a" gives "/a".
        if (comp != ".." || (initial == 0 && comps.empty()) ||
            (!comps.empty() && comps.back() == ".."))
            comps.push_back(comp);
        else if (!comps.empty())
            comps.pop_back();
    }
    std::string out(initial, '/');
    for (std::size_t i = 0; i < comps.size(); ++i) {
        if (i)
            out += '/';
        out += comps[i];
    }
    return out.empty() ? "." : out;
}

std::string abspath(std::string_view path) {
    if (path.starts_with('/'))
        return normpath(path);
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        // Only a buffer too small is retried, at double the size; on other errors the result stays
        // relative.
        if (errno != ERANGE)
            return normpath(path);
        buf.resize(buf.size() * 2);
    }
    return normpath(join(buf.data(), path));
}

std::string expanduser(std::string_view path) {
    if (!path.starts_with('~'))
        return std::string(path);
    std::size_t i = path.find('/', 1);
    if (i == std::string_view::npos)
        i = path.size();
    std::string userhome;
    if (i == 1) {
        userhome = home();
    } else {
        std::string name(path.substr(1, i - 1));
        const passwd* pw = ::getpwnam(name.c_str());
        // An unknown user leaves the path as written, "~" included.
        if (!pw || !pw->pw_dir)
            return std::string(path);
        userhome = pw->pw_dir;
    }
    while (userhome.size() > 1 && userhome.back() == '/')
        userhome.pop_back();
    // With "/" as home, "~/x" must give "/x", not "//x"; a bare "~" keeps the slash.
    if (userhome == "/" && i < path.size())
        userhome.clear();
    std::string out = userhome + std::string(path.substr(i));
    return out.empty() ? "/" : out;
}

std::string join(std::string_view a, std::string_view b) {
    if (b.starts_with('/') || a.empty())
        return std::string(b);
    std::string out(a);
    // An empty second part still adds the separator: "a" and "" give "a/".
    if (!out.ends_with('/'))
        out += '/';
    out += b;
    return out;
}

std::string dirname(std::string_view path) {
    std::size_t i = path.rfind('/');
    std::string head(i == std::string_view::npos ? std::string_view() : path.substr(0, i + 1));
    // Trailing slashes go unless the head is all slashes: "/a/b" gives "/a", but "/a" gives "/".
    if (!head.empty() && head.find_first_not_of('/') != std::string::npos)
        while (head.ends_with('/'))
            head.pop_back();
    return head;
}

std::string basename(std::string_view path) {
    std::size_t i = path.rfind('/');
    return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string home() {
    // An empty HOME counts as unset.
    if (const char* h = std::getenv("HOME"); h && *h)
        return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

} // namespace tw::lexical_path
