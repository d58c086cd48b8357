// What a browser would post from a page's form as drawn: every named box with its value, a
// ticked box or chosen radio button, each select's chosen option (the first when none is), in
// the order they stand. Reads the markup the employee page's templates write (double-quoted
// attributes), enough to post the page back as the user sees it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "web/request.hpp"

namespace tw::testing_views {

using PostedFields = std::vector<std::pair<std::string, std::string>>;

namespace form_fields_detail {

inline std::string unescaped(const std::string& s) {
    static const std::pair<const char*, const char*> marks[] = {
        {"&quot;", "\""}, {"&#39;", "'"},  {"&#x27;", "'"}, {"&lt;", "<"},
        {"&gt;", ">"},    {"&#x2F;", "/"}, {"&#47;", "/"},  {"&amp;", "&"}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&')
            for (const auto& [from, to] : marks)
                if (s.compare(i, std::string(from).size(), from) == 0) {
                    out += to;
                    i += std::string(from).size();
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += s[i++];
    }
    return out;
}

// The value of attribute `name` in a tag's text; `found` says whether it is there at all.
inline std::string attr(const std::string& tag, const std::string& name, bool* found = nullptr) {
    for (std::size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
        const char before = at == 0 ? ' ' : tag[at - 1];
        if (before != ' ' && before != '\n' && before != '\t')
            continue;
        const std::size_t end = at + name.size();
        if (end < tag.size() && tag[end] == '=' && end + 1 < tag.size() && tag[end + 1] == '"') {
            const std::size_t close = tag.find('"', end + 2);
            if (found)
                *found = true;
            return unescaped(tag.substr(end + 2, close - end - 2));
        }
        if (end >= tag.size() || tag[end] == ' ' || tag[end] == '>' || tag[end] == '/') {
            if (found)
                *found = true;
            return "";
        }
    }
    if (found)
        *found = false;
    return "";
}

inline bool has_attr(const std::string& tag, const std::string& name) {
    bool found = false;
    attr(tag, name, &found);
    return found;
}

} // namespace form_fields_detail

// The fields of the form with id `form_id` in `page`; empty when the page has no such form.
inline PostedFields form_fields(const std::string& page, const std::string& form_id) {
    using namespace form_fields_detail;
    PostedFields out;
    const std::size_t id_at = page.find("id=\"" + form_id + "\"");
    if (id_at == std::string::npos)
        return out;
    const std::size_t start = page.rfind("<form", id_at);
    const std::size_t stop = page.find("</form>", id_at);
    for (std::size_t at = page.find('<', start + 1); at != std::string::npos && at < stop;
         at = page.find('<', at + 1)) {
        const std::size_t close = page.find('>', at);
        const std::string tag = page.substr(at, close - at + 1);
        if (tag.rfind("<input", 0) == 0) {
            const std::string name = attr(tag, "name");
            const std::string type = attr(tag, "type");
            if (name.empty() || type == "submit" || type == "button" || has_attr(tag, "disabled"))
                continue;
            if ((type == "checkbox" || type == "radio") && !has_attr(tag, "checked"))
                continue;
            bool valued = false;
            const std::string value = attr(tag, "value", &valued);
            out.emplace_back(name,
                             valued || (type != "checkbox" && type != "radio") ? value : "on");
        } else if (tag.rfind("<select", 0) == 0) {
            const std::string name = attr(tag, "name");
            const std::size_t end = page.find("</select>", close);
            std::string first, chosen;
            bool any = false, picked = false;
            for (std::size_t o = page.find("<option", close); o != std::string::npos && o < end;
                 o = page.find("<option", o + 1)) {
                const std::string opt = page.substr(o, page.find('>', o) - o + 1);
                const std::string value = attr(opt, "value");
                if (!any) {
                    first = value;
                    any = true;
                }
                if (!picked && has_attr(opt, "selected")) {
                    chosen = value;
                    picked = true;
                }
            }
            if (!name.empty() && any)
                out.emplace_back(name, picked ? chosen : first);
            at = end;
        } else if (tag.rfind("<textarea", 0) == 0) {
            const std::size_t end = page.find("</textarea>", close);
            out.emplace_back(attr(tag, "name"), unescaped(page.substr(close + 1, end - close - 1)));
            at = end;
        }
    }
    return out;
}

// The fields as a form body, `over` laid on top (a field of `over` replaces every field of its
// name; one not drawn is added).
inline std::string form_body(const PostedFields& fields, const PostedFields& over = {}) {
    std::string out;
    auto add = [&](const std::string& k, const std::string& v) {
        out += (out.empty() ? "" : "&") + web::url_quote(k) + "=" + web::url_quote(v);
    };
    for (const auto& [k, v] : fields) {
        bool replaced = false;
        for (const auto& o : over)
            replaced = replaced || o.first == k;
        if (!replaced)
            add(k, v);
    }
    for (const auto& [k, v] : over)
        add(k, v);
    return out;
}

// The value drawn for a field, or "(none)" when the form has no field of that name.
inline std::string field_value(const PostedFields& fields, const std::string& name) {
    for (const auto& [k, v] : fields)
        if (k == name)
            return v;
    return "(none)";
}

} // namespace tw::testing_views
