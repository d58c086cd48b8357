#include "web/templates.hpp"

#include "web/form_text.hpp"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

} // namespace

// A template parsed once: runs of text, line ends and tags, a section holding what stands
// between its tags. It is read, never changed, by every request thread at once.
struct ParsedTemplate {
    struct Node {
        enum class Kind : std::uint8_t {
            text,
            newline,
            value,
            raw_value,
            section,
            inverted,
            partial
        };
        Kind kind = Kind::text;
        std::string text; // the text or line end, else the tag's name
        // The name's parts between dots as the lookup walks them; one part for a plain name.
        std::vector<std::string> parts;
        std::vector<Node> children;
    };
    std::vector<Node> nodes;
    // Every name a tag of the source names (names_value), with each part of it before a dot.
    std::unordered_set<std::string> named;
    // The size of the last page drawn from it: the next is made room for once.
    mutable std::atomic<std::size_t> drawn_size{0};
};

namespace {

using Node = ParsedTemplate::Node;

// Each tag of the text as names_value reads it: comments and partials left out, the marks
// ahead of a name and the blanks after it dropped.
template <class F> void each_named(const std::string& source, F&& f) {
    std::size_t pos = 0;
    while ((pos = source.find("{{", pos)) != std::string::npos) {
        const std::size_t close = source.find("}}", pos + 2);
        if (close == std::string::npos)
            return;
        std::string_view tag(source.data() + pos + 2, close - pos - 2);
        pos = close + 2;
        if (!tag.empty() && (tag.front() == '!' || tag.front() == '>'))
            continue;
        while (!tag.empty() && std::string_view("#^/&{ \t").find(tag.front()) != tag.npos)
            tag.remove_prefix(1);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t'))
            tag.remove_suffix(1);
        if (f(tag))
            return;
    }
}

bool blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

// A dotted name's parts as a stream's getline cuts them: no part after a dot that ends it.
std::vector<std::string> name_parts(const std::string& name) {
    if (name.find('.') == std::string::npos || name == ".")
        return {name};
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from < name.size()) {
        const std::size_t dot = name.find('.', from);
        if (dot == std::string::npos) {
            parts.push_back(name.substr(from));
            break;
        }
        parts.push_back(name.substr(from, dot - from));
        from = dot + 1;
    }
    return parts;
}

[[noreturn]] void template_error(const std::string& what, std::size_t at) {
    throw std::runtime_error("Template error: " + what + " at " + std::to_string(at));
}

// Parses mustache text as the pages have always been drawn: "{{{name}}}" and "{{&name}}" raw,
// "{{=<% %>=}}" changing the marks, a section's name closing it, any other tag a value's name.
std::shared_ptr<ParsedTemplate> parse_template(const std::string& input) {
    auto parsed = std::make_shared<ParsedTemplate>();
    std::string begin = "{{", end = "}}";
    bool braces = true;
    std::vector<std::vector<Node>*> open{&parsed->nodes};
    std::vector<Node*> sections;
    std::string text;
    const auto put_text = [&] {
        if (text.empty())
            return;
        Node n;
        n.text = std::move(text);
        text.clear();
        open.back()->push_back(std::move(n));
    };
    const std::size_t size = input.size();
    for (std::size_t at = 0; at < size;) {
        if (input.compare(at, begin.size(), begin) != 0) {
            const std::size_t line_end = input[at] == '\r' && at + 1 < size && input[at + 1] == '\n'
                                             ? 2
                                         : input[at] == '\n' || input[at] == '\r' ? 1
                                                                                  : 0;
            if (line_end == 0) {
                text += input[at++];
                continue;
            }
            put_text();
            Node n;
            n.kind = Node::Kind::newline;
            n.text = input.substr(at, line_end);
            open.back()->push_back(std::move(n));
            at += line_end;
            continue;
        }
        put_text();
        const std::size_t tag_start = at;
        std::size_t contents = at + begin.size();
        const bool raw = braces && tag_start != size - 2 && input.at(contents) == begin[0];
        const std::string& close = raw ? std::string("}}}") : end;
        if (raw)
            ++contents;
        const std::size_t tag_end = input.find(close, contents);
        if (tag_end == std::string::npos)
            template_error("Unclosed tag", tag_start);
        const std::string tag =
            trimmed(std::string_view(input).substr(contents, tag_end - contents));
        at = tag_end + close.size();
        if (!tag.empty() && tag[0] == '=') {
            // "=X Y=": the marks from here on, neither holding a blank or "=".
            bool ok = tag.size() >= 5 && tag.back() == '=';
            std::string inner = ok ? trimmed(std::string_view(tag).substr(1, tag.size() - 2)) : "";
            const std::size_t space = inner.find(' ');
            ok = ok && space != std::string::npos;
            if (ok) {
                const std::string b = inner.substr(0, space);
                const std::string e = inner.substr(inner.find_first_not_of(' ', space + 1));
                for (const std::string* mark : {&b, &e})
                    for (const char c : *mark)
                        ok = ok && c != '=' && !blank(c);
                if (ok) {
                    begin = b;
                    end = e;
                }
            }
            if (!ok)
                template_error("Invalid set delimiter tag", tag_start);
            braces = begin == "{{" && end == "}}";
            continue;
        }
        Node n;
        if (raw) {
            n.kind = Node::Kind::raw_value;
            n.text = tag;
        } else if (tag.empty()) {
            n.kind = Node::Kind::value;
        } else {
            const char mark = tag[0];
            n.kind = mark == '#'   ? Node::Kind::section
                     : mark == '^' ? Node::Kind::inverted
                     : mark == '>' ? Node::Kind::partial
                     : mark == '&' ? Node::Kind::raw_value
                                   : Node::Kind::value;
            const bool marked = n.kind != Node::Kind::value || mark == '/' || mark == '!';
            n.text = marked ? trimmed(std::string_view(tag).substr(1)) : tag;
            if (mark == '!')
                continue;
            if (mark == '/') {
                if (sections.empty())
                    template_error("Unopened section \"" + n.text + "\"", tag_start);
                if (sections.back()->text != n.text)
                    template_error("Unclosed section \"" + sections.back()->text + "\"", tag_start);
                sections.pop_back();
                open.pop_back();
                continue;
            }
        }
        n.parts = name_parts(n.text);
        open.back()->push_back(std::move(n));
        if (open.back()->back().kind == Node::Kind::section ||
            open.back()->back().kind == Node::Kind::inverted) {
            sections.push_back(&open.back()->back());
            open.push_back(&sections.back()->children);
        }
    }
    put_text();
    if (!sections.empty())
        template_error("Unclosed section \"" + sections.back()->text + "\"", size);
    each_named(input, [&](std::string_view tag) {
        parsed->named.emplace(tag);
        for (std::size_t dot = tag.find('.'); dot != tag.npos; dot = tag.find('.', dot + 1))
            parsed->named.emplace(tag.substr(0, dot));
        return false;
    });
    return parsed;
}

// What a tag finds, read where it stands in the record: a record, a list, text (a figure
// among it), true or false; or the page's own top, which several records make.
struct Value {
    enum class Kind : std::uint8_t { none, top, record, list, text, yes, no };
    Kind kind = Kind::none;
    const json* j = nullptr; // the record's value, unless the text is the page's own
    std::string_view own;    // the page's own text
};

// A record's value as a page reads it: empty text and null are false, so a section over them
// is skipped and its inverse shown; figures are text.
Value value_of(const json& v) {
    switch (v.type()) {
    case json::value_t::object:
        return {Value::Kind::record, &v, {}};
    case json::value_t::array:
        return {Value::Kind::list, &v, {}};
    case json::value_t::string:
        return {
            v.get_ref<const std::string&>().empty() ? Value::Kind::no : Value::Kind::text, &v, {}};
    case json::value_t::boolean:
        return {v.get<bool>() ? Value::Kind::yes : Value::Kind::no, &v, {}};
    case json::value_t::null:
        return {Value::Kind::no, &v, {}};
    default:
        return {Value::Kind::text, &v, {}};
    }
}

// The text of a value of kind text, put through `put`.
template <class F> void with_text(const Value& v, F&& put) {
    if (!v.j) {
        put(v.own);
        return;
    }
    if (v.j->is_string()) {
        put(std::string_view(v.j->get_ref<const std::string&>()));
        return;
    }
    // A figure is drawn in the plain digits its box reads back, whatever its size: never
    // "1e-07" or "1e+15", which no box takes.
    const std::string figure = v.j->is_number_float() ? box_text::text(*v.j) : v.j->dump();
    put(std::string_view(figure));
}

// The values a page's top names, from the context processors' up to the page's own.
class Top {
public:
    void put(std::string_view name, Value v) { by_name_.insert_or_assign(name, v); }
    void put_all(const json& record) {
        for (auto it = record.begin(); it != record.end(); ++it)
            put(it.key(), value_of(*it));
    }
    Value find(std::string_view name) const {
        const auto it = by_name_.find(name);
        return it == by_name_.end() ? Value{} : it->second;
    }

private:
    std::unordered_map<std::string_view, Value> by_name_;
};

class Drawing {
public:
    Drawing(std::string& out, const Top& top) : out_(out), top_(top) {
        stack_.push_back({Value::Kind::top, nullptr, {}});
    }

    void draw(const std::vector<Node>& nodes) {
        for (const Node& n : nodes)
            draw(n);
    }

    // The last line without a line end after it, judged as every other line is.
    void finish() {
        if (standalone())
            out_.resize(line_start_);
    }

private:
    Value member(const Value& v, const std::string& name) const {
        if (v.kind == Value::Kind::top)
            return top_.find(name);
        if (v.kind != Value::Kind::record)
            return {};
        const auto it = v.j->find(name);
        return it == v.j->end() ? Value{} : value_of(*it);
    }

    // A name is looked for from the innermost section out; a dotted one must be found whole
    // from one of them.
    Value lookup(const Node& n) const {
        if (n.text.size() == 1 && n.text[0] == '.')
            return stack_.back();
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            Value v = *it;
            for (const std::string& part : n.parts) {
                v = member(v, part);
                if (v.kind == Value::Kind::none)
                    break;
            }
            if (v.kind != Value::Kind::none)
                return v;
        }
        return {};
    }

    // A line that holds a section's tag and nothing but blanks is left out, line end and all.
    bool standalone() const {
        if (!section_on_line_)
            return false;
        for (std::size_t i = line_start_; i < out_.size(); ++i)
            if (out_[i] != ' ' && out_[i] != '\t')
                return false;
        return true;
    }

    void section(const Node& n, const Value* pushed) {
        section_on_line_ = true;
        if (pushed)
            stack_.push_back(*pushed);
        draw(n.children);
        if (pushed)
            stack_.pop_back();
        section_on_line_ = true;
    }

    void draw(const Node& n) {
        switch (n.kind) {
        case Node::Kind::text:
            out_ += n.text;
            return;
        case Node::Kind::newline:
            if (standalone())
                out_.resize(line_start_);
            else
                out_ += n.text;
            line_start_ = out_.size();
            section_on_line_ = false;
            return;
        case Node::Kind::value:
        case Node::Kind::raw_value: {
            const Value v = lookup(n);
            if (v.kind != Value::Kind::text)
                return;
            with_text(v, [&](std::string_view t) {
                if (n.kind == Node::Kind::value)
                    text::append_escaped_html(out_, t);
                else
                    out_ += t;
            });
            return;
        }
        case Node::Kind::section: {
            const Value v = lookup(n);
            if (v.kind == Value::Kind::none || v.kind == Value::Kind::no)
                return;
            if (v.kind != Value::Kind::list) {
                section(n, &v);
                return;
            }
            for (const json& item : *v.j) {
                const Value each = value_of(item);
                section(n, &each);
            }
            return;
        }
        case Node::Kind::inverted: {
            const Value v = lookup(n);
            if (v.kind == Value::Kind::none)
                section(n, nullptr);
            else if (v.kind == Value::Kind::no || (v.kind == Value::Kind::list && v.j->empty()))
                section(n, &v);
            return;
        }
        case Node::Kind::partial: {
            // A partial not drawn in beforehand is text a value of that name holds.
            for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
                const Value v = member(*it, n.text);
                if (v.kind == Value::Kind::none)
                    continue;
                if (v.kind == Value::Kind::text)
                    with_text(v, [&](std::string_view t) {
                        draw(parse_template(std::string(t))->nodes);
                    });
                return;
            }
            return;
        }
        }
    }

    std::string& out_;
    const Top& top_;
    std::vector<Value> stack_;
    std::size_t line_start_ = 0;
    bool section_on_line_ = false;
};

std::string draw(const ParsedTemplate& tmpl, const Top& top) {
    std::string out;
    out.reserve(tmpl.drawn_size.load(std::memory_order_relaxed) + 1024);
    Drawing drawing(out, top);
    drawing.draw(tmpl.nodes);
    drawing.finish();
    tmpl.drawn_size.store(out.size(), std::memory_order_relaxed);
    return out;
}

} // namespace

std::string escape_html(const std::string& text) {
    return text::escape_html(text);
}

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
    Top top;
    top.put_all(view);
    return draw(*parse_template(source), top);
}

bool names_value(const std::string& source, const std::string& name) {
    bool found = false;
    each_named(source, [&](std::string_view tag) {
        found = tag.starts_with(name) && (tag.size() == name.size() || tag[name.size()] == '.');
        return found;
    });
    return found;
}

std::shared_ptr<const ParsedTemplate> Application::parsed_template(const std::string& name,
                                                                   bool partials) {
    const std::pair<std::string, bool> key{name, partials};
    {
        std::lock_guard lock(parsed_mutex_);
        if (const auto it = parsed_cache_.find(key); it != parsed_cache_.end())
            return it->second;
    }
    const std::string& source = template_source(name);
    std::shared_ptr<const ParsedTemplate> parsed =
        parse_template(partials ? with_partials(*this, source) : source);
    std::lock_guard lock(parsed_mutex_);
    return parsed_cache_.emplace(key, std::move(parsed)).first->second;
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
        json values = proc(*this);
        for (auto& [k, v] : values.items())
            ctx[k] = std::move(v);
    }
    const auto page = app.parsed_template(template_name, true);
    const auto layout = app.parsed_template(
        view.value("layout", ctx.value("layout", std::string("layout.html"))), false);
    for (const auto& [name, give] : app.template_globals)
        if (!view.contains(name) && (page->named.count(name) || layout->named.count(name)))
            ctx[name] = template_global(name);
    // The page and the layout around it draw from the context and the view where they stand:
    // nothing of either is copied.
    Top top;
    top.put_all(ctx);
    top.put_all(view);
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
    top.put("flashes", value_of(flashes));
    // A form the frame refused for its bytes: its page's script puts each sentence beside its
    // box and the typed text back.
    std::string refused;
    if (auto kept = take_not_text(*this)) {
        json fields = json::array(), boxes = json::array();
        for (const auto& [k, v] : kept->fields)
            fields.push_back(json::array({k, v}));
        for (const auto& [k, v] : kept->boxes)
            boxes.push_back(json::array({k, v}));
        refused = json({{"page", kept->page}, {"fields", fields}, {"boxes", boxes}}).dump();
        top.put("has_refused_boxes", {Value::Kind::yes, nullptr, {}});
        top.put("refused_boxes", {Value::Kind::text, nullptr, refused});
    }
    const std::string content = draw(*page, top);
    // A page that names no title of its own is titled by its heading, so no window or tab is
    // named after the program alone.
    std::string heading;
    const auto given = view.find("title");
    if (given == view.end() || !given->is_string() || given->get<std::string>().empty())
        if (heading = heading_text(content); !heading.empty())
            top.put("title", {Value::Kind::text, nullptr, heading});
    // The drawn page is text even when empty, as it always was.
    top.put("content", {Value::Kind::text, nullptr, content});
    Response r;
    r.body = draw(*layout, top);
    return r;
}

} // namespace tw::web
