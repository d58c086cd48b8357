#include "web/tooltips.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "core/log.hpp"
#include "core/text.hpp"
#include "security/users.hpp"
#include "web/templates.hpp"

namespace tw::tooltips {

namespace {

const std::set<std::string> SKIP_TYPES = {"hidden", "submit", "button", "reset", "image"};

std::string popover_id(const std::string& key, const std::string& suffix) {
    std::string id = "tip-";
    for (char c : text::lower(key))
        id += (std::isalnum(static_cast<unsigned char>(c)) && !(c & 0x80)) || c == '_' || c == '-'
                  ? c
                  : '-';
    return id + suffix;
}

std::string unescape_html(const std::string& s) {
    if (s.find('&') == std::string::npos)
        return s;
    static const std::map<std::string, std::string> named = {{"amp", "&"},  {"lt", "<"},
                                                             {"gt", ">"},   {"quot", "\""},
                                                             {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            auto semi = s.find(';', i);
            if (semi != std::string::npos && semi - i <= 10) {
                std::string ref = s.substr(i + 1, semi - i - 1);
                if (auto it = named.find(ref); it != named.end()) {
                    out += it->second;
                    i = semi;
                    continue;
                }
                if (ref.size() > 1 && ref[0] == '#') {
                    try {
                        unsigned long cp = (ref[1] == 'x' || ref[1] == 'X')
                                               ? std::stoul(ref.substr(2), nullptr, 16)
                                               : std::stoul(ref.substr(1));
                        if (cp < 0x80)
                            out += char(cp);
                        else if (cp < 0x800)
                            out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
                        else if (cp < 0x10000)
                            out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)),
                                out += char(0x80 | (cp & 0x3F));
                        else
                            out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F)),
                                out += char(0x80 | ((cp >> 6) & 0x3F)),
                                out += char(0x80 | (cp & 0x3F));
                        i = semi;
                        continue;
                    } catch (...) {
                        // not a number: the entity stays as written
                    }
                }
            }
        }
        out += s[i];
    }
    return out;
}

// The tag of the opening ">" dropped, then "/" and white space at its end.
std::string_view tag_base(std::string_view tag) {
    std::string_view t = tag.substr(0, tag.size() - 1);
    while (!t.empty() && t.back() == '/')
        t.remove_suffix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.remove_suffix(1);
    return t;
}

// Puts `button` just ahead of the "</label>" of the last label for `id` in `before`.
bool place_in_label(std::string& before, const std::string& id, const std::string& button) {
    auto li = before.rfind("<label for=\"" + id + "\"");
    if (li == std::string::npos)
        return false;
    auto le = before.find("</label>", li);
    if (le == std::string::npos)
        return false;
    before.insert(le, button);
    return true;
}

// Seen where it stands in the page, which outlives it: a page has thousands of controls.
struct ControlTag {
    std::size_t start, end; // the opening tag
    std::string_view name, attrs;
};

// The next opening tag of an input, select or textarea at or after `from`. Most of a page's "<"
// open other tags, so the letter after it is looked at before any name is compared.
std::optional<ControlTag> next_control(const std::string& page, std::size_t from) {
    struct Name {
        std::string_view text;
        std::size_t len;
    };
    static constexpr Name names[] = {{"input", 5}, {"select", 6}, {"textarea", 8}};
    const std::size_t size = page.size();
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (std::size_t i = page.find('<', from); i != std::string::npos; i = page.find('<', i + 1)) {
        if (i + 1 >= size)
            return std::nullopt;
        const char first = lower(page[i + 1]);
        if (first != 'i' && first != 's' && first != 't')
            continue;
        for (const Name& n : names) {
            if (n.text[0] != first || i + 1 + n.len > size)
                continue;
            bool same = true;
            for (std::size_t k = 1; same && k < n.len; ++k)
                same = lower(page[i + 1 + k]) == n.text[k];
            if (!same)
                continue;
            const std::size_t after = i + 1 + n.len;
            if (after < size &&
                (std::isalnum(static_cast<unsigned char>(page[after])) || page[after] == '_'))
                continue;
            const std::size_t close = page.find('>', after);
            if (close == std::string::npos)
                return std::nullopt;
            return ControlTag{i, close + 1, n.text,
                              std::string_view(page).substr(after, close - after)};
        }
    }
    return std::nullopt;
}

// Where a <label ...>...</label> that follows `from` (after white space only) ends, if one does.
std::optional<std::size_t> label_right_after(const std::string& page, std::size_t from) {
    std::size_t i = from;
    while (i < page.size() && std::isspace(static_cast<unsigned char>(page[i])))
        ++i;
    if (page.compare(i, 6, "<label") != 0)
        return std::nullopt;
    const std::size_t open_end = page.find('>', i + 6);
    if (open_end == std::string::npos)
        return std::nullopt;
    const std::size_t close = page.find("</label>", open_end + 1);
    if (close == std::string::npos)
        return std::nullopt;
    return close + 8;
}

// The first name="value" whose name starts a word, seen where it stands; written out by hand
// because this runs for every form control of every page.
std::optional<std::string_view> attr_view(std::string_view attrs, std::string_view name) {
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (auto at = attrs.find(name); at != std::string_view::npos; at = attrs.find(name, at + 1)) {
        if (attrs.compare(at + name.size(), 2, "=\"") != 0)
            continue;
        if (at > 0 && word(attrs[at - 1]) && word(name.front()))
            continue;
        const std::size_t value = at + name.size() + 2;
        const std::size_t quote = attrs.find('"', value);
        if (quote == std::string_view::npos)
            return std::nullopt;
        return attrs.substr(value, quote - value);
    }
    return std::nullopt;
}

// What help_text::field_key makes of a name that holds no entity, no placeholder and none of the
// tax tables' prefixes: the name less the row numbers at its end ("_3", "_3_1"); none for any
// other name.
std::optional<std::string_view> plain_key(std::string_view name) {
    for (const char c : name)
        if (c == '&' || c == '{')
            return std::nullopt;
    if (name.starts_with("f__") || name.starts_with("b__") || name.starts_with("c__"))
        return std::nullopt;
    return help_text::without_row_numbers(name);
}

std::string attr_or(std::string_view attrs, std::string_view name, std::string_view fallback) {
    return std::string(attr_view(attrs, name).value_or(fallback));
}

} // namespace

std::optional<std::string> attr(const std::string& attrs, const std::string& name) {
    if (const auto v = attr_view(attrs, name))
        return std::string(*v);
    return std::nullopt;
}

// The button is hidden from the accessibility tree: it often sits inside a label, legend or
// caption, whose text would then name the field "Help: Name Name", and the field is described
// by the help already (aria-describedby). It stays out of the tab order, a mouse's way in.
std::pair<std::string, std::string> tip_html(const std::string& key, const help_text::Entry& entry,
                                             const std::string& guide_url,
                                             const std::string& suffix) {
    const std::string id = popover_id(key, suffix);
    std::string html =
        "<span class=\"tipwrap\"><button type=\"button\" class=\"tip\" data-key=\"" +
        web::escape_html(key) + "\" aria-label=\"Help: " + web::escape_html(entry.label) +
        "\" aria-hidden=\"true\" tabindex=\"-1\" aria-expanded=\"false\" aria-controls=\"" + id +
        "\" aria-describedby=\"" + id +
        "\">?</button><span class=\"tip-pop\" role=\"tooltip\" id=\"" + id + "\" hidden>" +
        web::escape_html(entry.text) +
        (guide_url.empty() ? std::string()
                           : " <a href=\"" + guide_url + "#" + entry.anchor +
                                 "\">More in the User's Manual</a>") +
        "</span></span>";
    return {html, id};
}

std::string inject(const std::string& page_in, const std::string& ctx,
                   const std::string& guide_url) {
    std::map<std::string, std::string> shown;
    int counter = 0;
    // A page's rows repeat the same few fields: each help key is looked up once. What a name
    // finds depends only on its key (and the page context).
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view v) const {
            return std::hash<std::string_view>{}(v);
        }
    };
    std::unordered_map<std::string, std::optional<std::pair<std::string, const help_text::Entry*>>,
                       ViewHash, std::equal_to<>>
        found_by_key;
    // What it answers stays where the map keeps it (its nodes never move), read, not copied.
    const auto lookup = [&](const std::string& name)
        -> const std::optional<std::pair<std::string, const help_text::Entry*>>& {
        std::string key = help_text::field_key(name);
        if (const auto it = found_by_key.find(key); it != found_by_key.end())
            return it->second;
        auto found = help_text::lookup(name, ctx);
        // Help that only points to the manual is nothing to one who can't open it.
        if (guide_url.empty() && found && found->second->manual_only)
            found.reset();
        return found_by_key.emplace(std::move(key), std::move(found)).first->second;
    };
    // 1. Slots. A page without any is read as it is, not copied.
    static const std::string slot_open = "<span class=\"tipslot\" data-for=\"";
    static const std::string slot_close = "\"></span>";
    // Looked for by skipping ahead on the slot's text: most of a page's "<" open no slot.
    static const std::boyer_moore_horspool_searcher find_slot(slot_open.begin(), slot_open.end());
    const auto slot_at = [&](std::size_t from) {
        if (from >= page_in.size())
            return std::string::npos;
        const auto at =
            std::search(page_in.begin() + std::ptrdiff_t(from), page_in.end(), find_slot);
        return at == page_in.end() ? std::string::npos : std::size_t(at - page_in.begin());
    };
    std::string slotted;
    const auto first_slot = slot_at(0);
    if (first_slot != std::string::npos)
        slotted.reserve(page_in.size() + page_in.size() / 16);
    std::size_t copied = 0;
    for (auto i = first_slot; i != std::string::npos; i = slot_at(i + 1)) {
        std::size_t name_start = i + slot_open.size();
        std::size_t q = page_in.find('"', name_start);
        if (q == std::string::npos || q == name_start ||
            page_in.compare(q, slot_close.size(), slot_close) != 0)
            continue;
        std::string name = page_in.substr(name_start, q - name_start);
        slotted.append(page_in, copied, i - copied);
        if (const auto& found = lookup(name); found && !shown.count(found->first)) {
            auto [html, id] = tip_html(found->first, *found->second, guide_url);
            slotted += html;
            shown[found->first] = id;
        }
        copied = q + slot_close.size();
        i = copied - 1;
    }
    if (first_slot != std::string::npos)
        slotted.append(page_in, copied, std::string::npos);
    const std::string& page = first_slot != std::string::npos ? slotted : page_in;

    // 2. Controls. The page grows by a few attributes a control and a button a help key: made
    // room for once, rather than copied over again as it grows.
    std::string out;
    out.reserve(page.size() + page.size() / 8);
    std::size_t pos = 0;
    for (auto tag = next_control(page, 0); tag; tag = next_control(page, tag->start + 1)) {
        if (tag->start < pos)
            continue;
        const std::string type = text::lower(attr_view(tag->attrs, "type").value_or(""));
        std::string fname = attr_or(tag->attrs, "name", "");
        if (fname.empty())
            fname = attr_or(tag->attrs, "id", "");
        if (SKIP_TYPES.count(type) || fname.empty() ||
            tag->attrs.find("data-notip") != std::string_view::npos)
            continue;
        const std::string id_attr = attr_or(tag->attrs, "id", "");
        const std::string_view opening =
            std::string_view(page).substr(tag->start, tag->end - tag->start);

        std::vector<std::string> names;
        // Few controls have variants: the stream is made only for those.
        if (auto variants = attr_view(tag->attrs, "data-tipvariants");
            variants && !variants->empty()) {
            std::istringstream in{std::string(*variants)};
            for (std::string n; in >> n;)
                names.push_back(n);
        }
        if (!names.empty()) {
            const std::string show = attr_or(tag->attrs, "data-tipshow", names.front());
            std::vector<std::string> wrappers;
            std::string first_id;
            bool all = true;
            for (const auto& n : names) {
                const auto& found = lookup(n);
                if (!found) {
                    all = false;
                    break;
                }
                ++counter;
                auto [html, id] = tip_html(found->first, *found->second, guide_url,
                                           "-" + std::to_string(counter));
                wrappers.push_back("<span class=\"tipvar\" data-variant=\"" + web::escape_html(n) +
                                   "\" data-tipid=\"" + id + "\"" + (n == show ? "" : " hidden") +
                                   ">" + html + "</span>");
                if (n == show)
                    first_id = id;
            }
            if (all) {
                std::string t =
                    std::string(tag_base(opening)) + " aria-describedby=\"" + first_id + "\">";
                std::string before = page.substr(pos, tag->start - pos);
                if (wrappers.size() == 1 && !id_attr.empty() &&
                    place_in_label(before, id_attr, wrappers[0])) {
                    out += before + t;
                } else {
                    out += before + t;
                    for (auto& w : wrappers)
                        out += w;
                }
                pos = tag->end;
                continue;
            }
        }

        // Most names are a field's key with a row number: their key is found already, without
        // a copy of the name.
        const auto* known =
            [&]() -> const std::optional<std::pair<std::string, const help_text::Entry*>>* {
            if (const auto key = plain_key(fname))
                if (const auto it = found_by_key.find(*key); it != found_by_key.end())
                    return &it->second;
            return nullptr;
        }();
        const auto& found = known ? *known : lookup(unescape_html(fname));
        if (!found) {
            out.append(page, pos, tag->end - 1 - pos);
            out += " data-missing-help=\"" + web::escape_html(fname) + "\">";
            pos = tag->end;
            continue;
        }
        std::size_t ctrl_end = tag->end;
        if (tag->name == "select" || tag->name == "textarea") {
            auto close = page.find("</" + std::string(tag->name) + ">", tag->end);
            if (close != std::string::npos)
                ctrl_end = close + tag->name.size() + 3;
        }
        std::string button, pid;
        if (tag->attrs.find("data-tipdup") != std::string_view::npos) {
            ++counter;
            std::tie(button, pid) =
                tip_html(found->first, *found->second, guide_url, "-" + std::to_string(counter));
        } else if (auto it = shown.find(found->first); it != shown.end()) {
            pid = it->second;
        } else {
            std::tie(button, pid) = tip_html(found->first, *found->second, guide_url);
            shown[found->first] = pid;
        }
        // The opening tag with the help named, as it is written out.
        const bool described = opening.find("aria-describedby") != std::string_view::npos;
        const auto put_opening = [&] {
            if (described) {
                out += opening;
                return;
            }
            const bool self_closing = opening.size() >= 2 && opening[opening.size() - 2] == '/';
            out += tag_base(opening);
            out += " aria-describedby=\"";
            out += pid;
            out += self_closing ? "\" />" : "\">";
        };
        // The text since the last control is copied once, straight into the page, unless the
        // button goes into a label there.
        bool placed = false;
        if (!button.empty() && !id_attr.empty()) {
            std::string before = page.substr(pos, tag->start - pos);
            if (place_in_label(before, id_attr, button)) {
                out += before;
                button.clear();
                placed = true;
            }
        }
        if (!placed)
            out.append(page, pos, tag->start - pos);
        if (!button.empty() && (type == "checkbox" || type == "radio")) {
            if (auto label_end = label_right_after(page, ctrl_end)) {
                put_opening();
                out.append(page, ctrl_end, *label_end - ctrl_end);
                out += button;
                pos = *label_end;
                continue;
            }
        }
        put_opening();
        out.append(page, tag->end, ctrl_end - tag->end);
        out += button;
        pos = ctrl_end;
    }
    out.append(page, pos, std::string::npos);
    return out;
}

void add_tips(web::Request& rq, web::Response& res) {
    if (res.mimetype() != "text/html" || res.direct_passthrough || res.status >= 300)
        return;
    // The manual is linked only for a sign-in that may open it: an employee's pages get their
    // help without it.
    std::string guide;
    const web::SignIn who = rq.session.sign_in();
    if (who.auth && users::allowed(who.role, "main.setup_guide")) {
        guide = "/help/guide";
        try {
            if (rq.app.router.has_endpoint("main.setup_guide"))
                guide = rq.url_for("main.setup_guide");
        } catch (...) {
            tw::log_ignored("Finding the setup guide's address for the tips");
        }
    }
    if (res.body.find("<form") == std::string::npos &&
        res.body.find("<input") == std::string::npos &&
        res.body.find("<select") == std::string::npos)
        return;
    res.body = inject(res.body, help_text::ctx_for_endpoint(rq.endpoint), guide);
}

void init_app(web::Application& app) {
    app.add_after("add_tips", add_tips);
}

} // namespace tw::tooltips
