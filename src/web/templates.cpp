#include "web/templates.hpp"

#include "web/form_text.hpp"

#include <kainjow/mustache.hpp>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/box_text.hpp"
#include "core/text.hpp"
#include "web/application.hpp"

namespace tw::web {

namespace {

// The words of a page's first heading as a person reads them: its tags dropped, the escapes
// the templates write read back, its white space one blank; empty when the page has none.
std::string heading_text(std::string_view html) {
    const auto open = html.find("<h1");
    if (open == std::string_view::npos)
        return "";
    const auto start = html.find('>', open);
    const auto end = html.find("</h1>", open);
    if (start == std::string_view::npos || end == std::string_view::npos || end < start)
        return "";
    static constexpr std::pair<std::string_view, char> ESCAPES[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    bool in_tag = false, blank = false;
    for (std::size_t i = start + 1; i < end; ++i) {
        const char c = html[i];
        if (in_tag) {
            in_tag = c != '>';
            continue;
        }
        if (c == '<') {
            in_tag = true;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        bool read = false;
        if (c == '&')
            for (const auto& [escape, ch] : ESCAPES)
                if (html.substr(i, escape.size()) == escape) {
                    out += ch;
                    i += escape.size() - 1;
                    read = true;
                    break;
                }
        if (!read)
            out += c;
    }
    return out;
}

namespace mu = kainjow::mustache;

// A mustache value's set() and push_back() copy what they are given, subtree and all, so a record
// built through them copies everything below each level again. Members are moved in instead,
// and a list's items go straight into its own vector, reserved first: the library's move is not
// noexcept, so a vector growing would copy them.
mu::data to_data(const nlohmann::ordered_json& v) {
    switch (v.type()) {
    case nlohmann::ordered_json::value_t::object: {
        mu::data d{mu::data::type::object};
        for (auto& [k, item] : v.items())
            d[k] = to_data(item);
        return d;
    }
    case nlohmann::ordered_json::value_t::array: {
        mu::data d{mu::data::type::list};
        // The list is the value's own, allocated unshared: filling it in place is the library's
        // push_back without the copy.
        auto& items = const_cast<mu::list&>(d.list_value());
        items.reserve(v.size());
        for (auto& item : v)
            items.push_back(to_data(item));
        return d;
    }
    case nlohmann::ordered_json::value_t::string:
        // Empty text is false, so a section over it is skipped and its inverse shown.
        if (v.get_ref<const std::string&>().empty())
            return mu::data(false);
        return mu::data(v.get_ref<const std::string&>());
    case nlohmann::ordered_json::value_t::boolean:
        return mu::data(v.get<bool>());
    case nlohmann::ordered_json::value_t::null:
        return mu::data(false);
    case nlohmann::ordered_json::value_t::number_float:
        // A figure a record holds is drawn in the plain digits its box reads back, whatever its
        // size: never "1e-07" or "1e+15", which no box takes.
        return mu::data(box_text::text(v));
    default:
        return mu::data(v.dump());
    }
}

} // namespace

std::string escape_html(const std::string& text) {
    return text::escape_html(text);
}

namespace {

// Parsing a page's template costs more than drawing it, so parsed templates are kept for the
// next page. A template object is not safe to share between threads: each draws one page at a
// time, and one drawn by more at once is parsed again for the others. Only a few copies of each
// are kept: one a worker thread would hold many times the memory the pages need.
class ParsedTemplates {
public:
    static constexpr std::size_t COPIES = 2;

    std::unique_ptr<mu::mustache> take(const std::string& source) {
        {
            std::lock_guard lock(mutex_);
            auto it = idle_.find(source);
            if (it != idle_.end() && !it->second.empty()) {
                auto tmpl = std::move(it->second.back());
                it->second.pop_back();
                return tmpl;
            }
        }
        auto tmpl = std::make_unique<mu::mustache>(source);
        if (!tmpl->is_valid())
            throw std::runtime_error("Template error: " + tmpl->error_message());
        tmpl->set_custom_escape(escape_html);
        return tmpl;
    }
    void give_back(const std::string& source, std::unique_ptr<mu::mustache> tmpl) {
        std::lock_guard lock(mutex_);
        auto& copies = idle_[source];
        if (copies.size() < COPIES)
            copies.push_back(std::move(tmpl));
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<std::unique_ptr<mu::mustache>>> idle_;
};

std::string render_data(const std::string& source, const mu::data& data) {
    // Kept to the very end of the process: a page may still be drawn while it ends.
    static auto* const parsed = new ParsedTemplates;
    auto tmpl = parsed->take(source);
    std::string out = tmpl->render(data);
    if (!tmpl->is_valid())
        throw std::runtime_error("Template error: " + tmpl->error_message());
    parsed->give_back(source, std::move(tmpl));
    return out;
}

} // namespace

std::string with_partials(Application& app, const std::string& source, int depth) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = source.find("{{>", pos);
        if (open == std::string::npos)
            break;
        const std::size_t close = source.find("}}", open);
        if (close == std::string::npos)
            break;
        std::string name = source.substr(open + 3, close - open - 3);
        const auto first = name.find_first_not_of(" \t");
        const auto last = name.find_last_not_of(" \t");
        name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
        if (depth > 4 || name.empty() || name.find('/') != std::string::npos ||
            name.find("..") != std::string::npos)
            throw std::runtime_error("Template error: bad partial \"" + name + "\"");
        out += source.substr(pos, open - pos);
        out += with_partials(app, app.template_source(name), depth + 1);
        pos = close + 2;
    }
    out += source.substr(pos);
    return out;
}

std::string render_text(const std::string& source, const nlohmann::ordered_json& view) {
    return render_data(source, to_data(view));
}

bool names_value(const std::string& source, const std::string& name) {
    std::size_t pos = 0;
    while ((pos = source.find("{{", pos)) != std::string::npos) {
        const std::size_t close = source.find("}}", pos + 2);
        if (close == std::string::npos)
            return false;
        std::string_view tag(source.data() + pos + 2, close - pos - 2);
        pos = close + 2;
        if (!tag.empty() && (tag.front() == '!' || tag.front() == '>'))
            continue;
        while (!tag.empty() && std::string_view("#^/&{ \t").find(tag.front()) != tag.npos)
            tag.remove_prefix(1);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t'))
            tag.remove_suffix(1);
        if (tag.starts_with(name) && (tag.size() == name.size() || tag[name.size()] == '.'))
            return true;
    }
    return false;
}

const json& Request::template_global(const std::string& name) {
    static const json none;
    if (auto kept = globals_.find(name); kept != globals_.end())
        return kept->second;
    auto it = app.template_globals.find(name);
    if (it == app.template_globals.end())
        return none;
    return globals_.emplace(name, it->second(*this)).first->second;
}

Response Request::render(const std::string& template_name, const json& view) {
    // Context processors first, a later one winning; the page's own values win over all.
    json ctx = json::object();
    for (auto& proc : app.context_processors) {
        const json values = proc(*this);
        for (auto& [k, v] : values.items())
            ctx[k] = v;
    }
    const std::string page = with_partials(app, app.template_source(template_name));
    const std::string& layout =
        app.template_source(view.value("layout", ctx.value("layout", std::string("layout.html"))));
    for (const auto& [name, give] : app.template_globals)
        if (!view.contains(name) && (names_value(page, name) || names_value(layout, name)))
            ctx[name] = template_global(name);
    // The page and the layout around it draw from one converted context; the page's own values
    // are converted from the view itself rather than copied into the context first.
    mu::data data = to_data(ctx);
    for (auto& [k, v] : view.items())
        data[k] = to_data(v);
    json flashes = json::array();
    for (auto& [cat, msg] : get_flashed_messages()) {
        // A sentence with a link after it (flash_link): the three pieces apart, each escaped.
        const auto mark = msg.find(FLASH_LINK_MARK);
        const auto second = mark == std::string::npos ? mark : msg.find(FLASH_LINK_MARK, mark + 1);
        if (second == std::string::npos) {
            flashes.push_back({{"category", cat}, {"message", msg}});
            continue;
        }
        flashes.push_back({{"category", cat},
                           {"message", msg.substr(0, mark)},
                           {"link",
                            {{"href", msg.substr(mark + 1, second - mark - 1)},
                             {"label", msg.substr(second + 1)}}}});
    }
    data["flashes"] = to_data(flashes);
    // A form the frame refused for its bytes: its page's script puts each sentence beside its
    // box and the typed text back.
    if (auto kept = take_not_text(*this)) {
        json fields = json::array(), boxes = json::array();
        for (const auto& [k, v] : kept->fields)
            fields.push_back(json::array({k, v}));
        for (const auto& [k, v] : kept->boxes)
            boxes.push_back(json::array({k, v}));
        data["has_refused_boxes"] = mu::data(true);
        data["refused_boxes"] =
            mu::data(json({{"page", kept->page}, {"fields", fields}, {"boxes", boxes}}).dump());
    }
    std::string content = render_data(page, data);
    // A page that names no title of its own is titled by its heading, so no window or tab is
    // named after the program alone.
    const auto given = view.find("title");
    if (given == view.end() || !given->is_string() || given->get<std::string>().empty())
        if (std::string heading = heading_text(content); !heading.empty())
            data["title"] = mu::data(std::move(heading));
    // Moved in, not copied (the library's value copies any text it is made from): a long page's
    // content is most of what it sends. The text is the value's own, allocated unshared.
    mu::data drawn{mu::data::type::string};
    const_cast<std::string&>(drawn.string_value()) = std::move(content);
    data["content"] = std::move(drawn);
    Response r;
    r.body = render_data(layout, data);
    return r;
}

} // namespace tw::web
