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
#include "core/scan.hpp"
#include "core/text.hpp"
#include "security/users.hpp"
#include "web/templates.hpp"

namespace tw::tooltips {

namespace {

constexpr std::string_view SKIP_TYPES[] = {"hidden", "submit", "button", "reset", "image"};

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
bool place_in_label(std::string& before, std::string_view id, const std::string& button) {
    auto li = before.rfind("<label for=\"" + std::string(id) + "\"");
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
// open other tags: only those whose first two letters may start one of the three are looked at.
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
    for (std::size_t i = scan::tag_start(page, from, {"in", "se", "te"}); i != std::string::npos;
         i = scan::tag_start(page, i + 1, {"in", "se", "te"})) {
        const char first = lower(page[i + 1]);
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

// What a control's help reads of its tag, each attribute as attr_view finds it, in two passes
// over the tag rather than one for each: its name="value" places in order, each attribute the
// first whose name ends just before one and starts a word; and its '-'s, where the marks it
// may hold stand anywhere.
struct ControlAttrs {
    struct Found {
        bool seen = false; // the first place was found (an unclosed value reads as none)
        std::optional<std::string_view> value;
    };
    Found type, name, id, variants, show;
    bool notip = false, tipdup = false, described = false;
};

ControlAttrs control_attrs(std::string_view attrs) {
    ControlAttrs out;
    const std::pair<std::string_view, ControlAttrs::Found*> wanted[] = {
        {"type", &out.type},
        {"name", &out.name},
        {"id", &out.id},
        {"data-tipvariants", &out.variants},
        {"data-tipshow", &out.show}};
    for (auto eq = attrs.find("=\""); eq != std::string_view::npos;
         eq = attrs.find("=\"", eq + 1)) {
        for (const auto& [name, found] : wanted) {
            // The last letter first: most places are none of these.
            if (found->seen || eq < name.size() || attrs[eq - 1] != name.back() ||
                attrs.substr(eq - name.size(), name.size()) != name)
                continue;
            const std::size_t start = eq - name.size();
            if (start > 0 && scan::word(attrs[start - 1]))
                continue;
            found->seen = true;
            if (const std::size_t quote = attrs.find('"', eq + 2); quote != std::string_view::npos)
                found->value = attrs.substr(eq + 2, quote - eq - 2);
            break;
        }
    }
    for (auto dash = attrs.find('-'); dash != std::string_view::npos;
         dash = attrs.find('-', dash + 1)) {
        if (dash < 4)
            continue;
        const std::string_view word = attrs.substr(dash - 4);
        if (word[0] == 'd') {
            out.notip = out.notip || word.starts_with("data-notip");
            out.tipdup = out.tipdup || word.starts_with("data-tipdup");
        } else if (word[0] == 'a') {
            out.described = out.described || word.starts_with("aria-describedby");
        }
    }
    return out;
}

// Whether an attribute's value is `lower_word`, letters compared without case.
bool value_is(std::string_view value, std::string_view lower_word) {
    return value.size() == lower_word.size() && scan::word_at(value, 0, lower_word);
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
    // 1. Slots, found first: a key a slot shows its help at is shown there, wherever its field
    // stands. They are put in as the controls' pass copies the page, not in a copy of their own.
    static const std::string slot_open = "<span class=\"tipslot\" data-for=\"";
    static const std::string slot_close = "\"></span>";
    // Looked for among the tags that start "<sp": most of a page's "<" open no slot.
    const auto slot_at = [&](std::size_t from) {
        for (auto at = scan::tag_start(page_in, from, {"sp"}); at != std::string::npos;
             at = scan::tag_start(page_in, at + 1, {"sp"}))
            if (page_in.compare(at, slot_open.size(), slot_open) == 0)
                return at;
        return std::string::npos;
    };
    struct Slot {
        std::size_t start, end;
        std::string html; // the help it shows, or nothing
    };
    std::vector<Slot> slots;
    // A slot's name holding a tag's marks would make the page read otherwise once it is put in.
    bool plain_slots = true;
    for (auto i = slot_at(0); i != std::string::npos; i = slot_at(i + 1)) {
        std::size_t name_start = i + slot_open.size();
        std::size_t q = page_in.find('"', name_start);
        if (q == std::string::npos || q == name_start ||
            page_in.compare(q, slot_close.size(), slot_close) != 0)
            continue;
        std::string name = page_in.substr(name_start, q - name_start);
        plain_slots = plain_slots && name.find_first_of("<>") == std::string::npos;
        Slot slot{i, q + slot_close.size(), {}};
        if (const auto& found = lookup(name); found && !shown.count(found->first)) {
            auto [html, id] = tip_html(found->first, *found->second, guide_url);
            slot.html = std::move(html);
            shown[found->first] = id;
        }
        slots.push_back(std::move(slot));
        i = slots.back().end - 1;
    }
    const auto after_slots = shown;

    // 2. Controls. The page grows by a few attributes a control and a button a help key: made
    // room for once, rather than copied over again as it grows. Answers nothing when a slot
    // stands inside a control's tag, which only the page with its slots put in reads rightly.
    const auto controls = [&](const std::string& page,
                              const std::vector<Slot>& put) -> std::optional<std::string> {
        std::string out;
        out.reserve(page.size() + page.size() / 8);
        std::size_t next_slot = 0;
        // The page from `from` to `to` with its slots put in.
        const auto copy = [&](std::string& to_text, std::size_t from, std::size_t to) {
            for (; next_slot < put.size() && put[next_slot].start < to; ++next_slot) {
                to_text.append(page, from, put[next_slot].start - from);
                to_text += put[next_slot].html;
                from = put[next_slot].end;
            }
            to_text.append(page, from, to - from);
        };
        int counter = 0;
        std::size_t pos = 0;
        for (auto tag = next_control(page, 0); tag; tag = next_control(page, tag->start + 1)) {
            if (tag->start < pos)
                continue;
            const ControlAttrs attrs = control_attrs(tag->attrs);
            const std::string_view type = attrs.type.value.value_or("");
            std::string_view fname = attrs.name.value.value_or("");
            if (fname.empty())
                fname = attrs.id.value.value_or("");
            if (std::any_of(std::begin(SKIP_TYPES), std::end(SKIP_TYPES),
                            [&](std::string_view skip) { return value_is(type, skip); }) ||
                fname.empty() || attrs.notip)
                continue;
            // Slots stand between controls; one inside a control's tag can't be read here.
            for (std::size_t k = next_slot; k < put.size() && put[k].start < tag->end; ++k)
                if (put[k].end > tag->start)
                    return std::nullopt;
            const std::string_view id_attr = attrs.id.value.value_or("");
            const std::string_view opening =
                std::string_view(page).substr(tag->start, tag->end - tag->start);

            std::vector<std::string> names;
            // Few controls have variants: the stream is made only for those.
            if (const auto& variants = attrs.variants.value; variants && !variants->empty()) {
                std::istringstream in{std::string(*variants)};
                for (std::string n; in >> n;)
                    names.push_back(n);
            }
            if (!names.empty()) {
                const std::string show(attrs.show.value.value_or(names.front()));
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
                    wrappers.push_back("<span class=\"tipvar\" data-variant=\"" +
                                       web::escape_html(n) + "\" data-tipid=\"" + id + "\"" +
                                       (n == show ? "" : " hidden") + ">" + html + "</span>");
                    if (n == show)
                        first_id = id;
                }
                if (all) {
                    std::string t =
                        std::string(tag_base(opening)) + " aria-describedby=\"" + first_id + "\">";
                    std::string before;
                    copy(before, pos, tag->start);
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

            // Most names are a field's key with a row number: their key is found already,
            // without a copy of the name.
            const auto* known =
                [&]() -> const std::optional<std::pair<std::string, const help_text::Entry*>>* {
                if (const auto key = plain_key(fname))
                    if (const auto it = found_by_key.find(*key); it != found_by_key.end())
                        return &it->second;
                return nullptr;
            }();
            const auto& found = known ? *known : lookup(unescape_html(std::string(fname)));
            if (!found) {
                copy(out, pos, tag->end - 1);
                out += " data-missing-help=\"";
                text::append_escaped_html(out, fname);
                out += "\">";
                pos = tag->end;
                continue;
            }
            std::size_t ctrl_end = tag->end;
            if (tag->name == "select" || tag->name == "textarea") {
                const std::string_view closing =
                    tag->name == "select" ? "</select>" : "</textarea>";
                auto close = page.find(closing, tag->end);
                if (close != std::string::npos)
                    ctrl_end = close + closing.size();
            }
            std::string button, pid;
            if (attrs.tipdup) {
                ++counter;
                std::tie(button, pid) = tip_html(found->first, *found->second, guide_url,
                                                 "-" + std::to_string(counter));
            } else if (auto it = shown.find(found->first); it != shown.end()) {
                pid = it->second;
            } else {
                std::tie(button, pid) = tip_html(found->first, *found->second, guide_url);
                shown[found->first] = pid;
            }
            // The opening tag with the help named, as it is written out: "aria-describedby" in
            // the tag is in its attributes, as no control's name ends in its first letters.
            const auto put_opening = [&] {
                if (attrs.described) {
                    out += opening;
                    return;
                }
                const bool self_closing = opening.size() >= 2 && opening[opening.size() - 2] == '/';
                out += tag_base(opening);
                out += " aria-describedby=\"";
                out += pid;
                out += self_closing ? "\" />" : "\">";
            };
            // The text since the last control is copied once, straight into the page, unless
            // the button goes into a label there.
            bool placed = false;
            if (!button.empty() && !id_attr.empty()) {
                std::string before;
                copy(before, pos, tag->start);
                if (place_in_label(before, id_attr, button)) {
                    out += before;
                    button.clear();
                    placed = true;
                } else {
                    out += before;
                    placed = true;
                }
            }
            if (!placed)
                copy(out, pos, tag->start);
            if (!button.empty() && (value_is(type, "checkbox") || value_is(type, "radio"))) {
                // Whether a label follows is read past the blanks after the control, where a
                // slot put in (or left out) would change what stands.
                const std::size_t next = ctrl_end + scan::spaces(page, ctrl_end);
                for (std::size_t k = next_slot; k < put.size() && put[k].start <= next; ++k)
                    if (put[k].start >= ctrl_end)
                        return std::nullopt;
                if (auto label_end = label_right_after(page, ctrl_end)) {
                    put_opening();
                    copy(out, ctrl_end, *label_end);
                    out += button;
                    pos = *label_end;
                    continue;
                }
            }
            put_opening();
            copy(out, tag->end, ctrl_end);
            out += button;
            pos = ctrl_end;
        }
        copy(out, pos, page.size());
        return out;
    };
    if (plain_slots)
        if (auto out = controls(page_in, slots))
            return std::move(*out);
    // The page with its slots put in, read again as it stands.
    std::string slotted;
    std::size_t copied = 0;
    for (const Slot& slot : slots) {
        slotted.append(page_in, copied, slot.start - copied);
        slotted += slot.html;
        copied = slot.end;
    }
    slotted.append(page_in, copied, std::string::npos);
    shown = after_slots;
    return *controls(slotted, {});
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
