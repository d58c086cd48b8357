#include "output/guide.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "core/atomic_file.hpp"
#include "core/lexical_path.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "output/pdf/page_writer.hpp"
#include "store/db.hpp"

namespace tw::guide {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

std::mutex docs_mutex;
std::string docs_override;

std::string escape(const std::string& s) {
    return text::escape_html(s);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("The file " + fs::path(path).filename().string() +
                                 " could not be read.");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& name) {
    std::error_code ec;
    return fs::is_regular_file(doc_path(name), ec);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

struct Heading {
    int level = 0;
    std::string title;
};

std::optional<Heading> heading_of(const std::string& line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == '#')
        ++n;
    if (n == 0 || n > 6 || n >= line.size() || line[n] != ' ')
        return std::nullopt;
    return Heading{static_cast<int>(n), text::strip(line.substr(n + 1))};
}

// Links go only to the web, to this program's own pages or to a place on the page.
bool safe_href(const std::string& href) {
    if (href.starts_with("https://") || href.starts_with("http://") || href.starts_with("#"))
        return href.find_first_of(" \"'<>\\") == std::string::npos;
    return href.starts_with("/") && !href.starts_with("//") &&
           href.find_first_of(" \"'<>\\") == std::string::npos;
}

// One line's inline markup: `code`, ![alt](images/x.png), [text](href), **bold**, *em*.
std::string inline_html(const std::string& s, const std::string& img_prefix) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '`') {
            auto end = s.find('`', i + 1);
            if (end != std::string::npos) {
                out += "<code>" + escape(s.substr(i + 1, end - i - 1)) + "</code>";
                i = end + 1;
                continue;
            }
        }
        const bool image = c == '!' && i + 1 < s.size() && s[i + 1] == '[';
        if (c == '[' || image) {
            const std::size_t open = image ? i + 1 : i;
            auto close = s.find("](", open);
            auto end = close == std::string::npos ? close : s.find(')', close + 2);
            if (close != std::string::npos && end != std::string::npos) {
                const std::string label = s.substr(open + 1, close - open - 1);
                const std::string target = s.substr(close + 2, end - close - 2);
                if (image) {
                    const std::string name =
                        target.starts_with("images/") ? target.substr(7) : std::string();
                    if (image_name_ok(name))
                        out += "<img src=\"" + escape(img_prefix + name) + "\" alt=\"" +
                               escape(label) + "\">";
                    else
                        out += escape(label);
                } else if (safe_href(target)) {
                    out += "<a href=\"" + escape(target) + "\">" + inline_html(label, img_prefix) +
                           "</a>";
                } else {
                    out += inline_html(label, img_prefix);
                }
                i = end + 1;
                continue;
            }
        }
        if (c == '*' && i + 1 < s.size() && s[i + 1] == '*') {
            auto end = s.find("**", i + 2);
            if (end != std::string::npos) {
                out += "<strong>" + inline_html(s.substr(i + 2, end - i - 2), img_prefix) +
                       "</strong>";
                i = end + 2;
                continue;
            }
        }
        if (c == '*' || c == '_') {
            auto end = s.find(c, i + 1);
            if (end != std::string::npos && end > i + 1 && s[i + 1] != ' ') {
                out += "<em>" + inline_html(s.substr(i + 1, end - i - 1), img_prefix) + "</em>";
                i = end + 1;
                continue;
            }
        }
        out += escape(std::string(1, c));
        ++i;
    }
    return out;
}

// Each "[words](address)" made its words alone, or with `pictures`, each "![words](address)"
// made "[picture: words]".
std::string unlinked(const std::string& s, bool pictures) {
    const std::string_view open = pictures ? "![" : "[";
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t at = s.find(open, i);
        const std::size_t close =
            at == std::string::npos ? std::string::npos : s.find(']', at + open.size());
        // Without a ']' (or a ')' after it) here, none stands later either.
        if (close == std::string::npos)
            break;
        if (close + 1 < s.size() && s[close + 1] == '(') {
            const std::size_t end = s.find(')', close + 2);
            if (end == std::string::npos)
                break;
            const std::string words = s.substr(at + open.size(), close - at - open.size());
            out += s.substr(i, at - i);
            out += pictures ? "[picture: " + words + "]" : words;
            i = end + 1;
            continue;
        }
        // Every start before this ']' meets the same ']' without a '(' after it.
        out += s.substr(i, close - i);
        i = close;
    }
    return out + s.substr(std::min(i, s.size()));
}

// The text of a line without its markup, for the PDF.
std::string plain(const std::string& s) {
    const std::string out = unlinked(unlinked(s, true), false);
    std::string clean;
    for (char c : out)
        if (c != '`' && c != '*')
            clean += c;
    return clean;
}

std::vector<std::string> cells_of(const std::string& line) {
    std::string t = text::strip(line);
    if (t.starts_with("|"))
        t.erase(0, 1);
    if (t.ends_with("|"))
        t.pop_back();
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto bar = t.find('|', start);
        out.push_back(text::strip(t.substr(start, bar == std::string::npos ? bar : bar - start)));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

bool separator_row(const std::string& line) {
    return line.find_first_not_of("|-: ") == std::string::npos && line.find('-') != line.npos;
}

} // namespace

std::string docs_dir() {
    {
        std::lock_guard lock(docs_mutex);
        if (!docs_override.empty())
            return docs_override;
    }
    return lexical_path::join(db::base_dir(), "docs");
}

void set_docs_dir(const std::string& folder) {
    std::lock_guard lock(docs_mutex);
    docs_override = folder;
}

std::string doc_path(const std::string& name) {
    return lexical_path::join(docs_dir(), name);
}

std::string anchor(const std::string& title) {
    std::string out;
    for (unsigned char c : title) {
        if (std::isalnum(c))
            out += static_cast<char>(std::tolower(c));
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

std::map<std::string, std::string> section_numbers(const std::string& text) {
    std::map<std::string, std::string> out;
    int section = 0, sub = 0;
    bool fence = false;
    for (const auto& line : lines_of(text)) {
        if (line.starts_with("```"))
            fence = !fence;
        auto h = fence ? std::nullopt : heading_of(line);
        if (!h)
            continue;
        if (h->level == 2 && !h->title.starts_with("Part ")) {
            ++section;
            sub = 0;
            out[anchor(h->title)] = std::to_string(section);
        } else if (h->level == 3 && section > 0) {
            ++sub;
            out[anchor(h->title)] = std::to_string(section) + "." + std::to_string(sub);
        }
    }
    return out;
}

std::string expand(const std::string& src, const std::string& version,
                   const std::string& build_date) {
    std::string out = text::replace_all(text::replace_all(src, "{{version}}", version),
                                        "{{build_date}}", build_date);
    const auto numbers = section_numbers(out);
    // Each "[[#anchor]]" (lower-case letters, digits and dashes) made its section's number.
    auto anchor_char = [](char c) { return (c >= 'a' && c <= 'z') || scan::digit(c) || c == '-'; };
    std::string done;
    std::size_t last = 0;
    for (std::size_t at = out.find("[[#"); at != std::string::npos; at = out.find("[[#", at + 1)) {
        if (at < last)
            continue;
        std::size_t end = at + 3;
        while (end < out.size() && anchor_char(out[end]))
            ++end;
        if (end == at + 3 || out.compare(end, 2, "]]") != 0)
            continue;
        const std::string name = out.substr(at + 3, end - at - 3);
        done += out.substr(last, at - last);
        auto n = numbers.find(name);
        done += n == numbers.end() ? name : "section " + n->second;
        last = end + 2;
    }
    return done + out.substr(last);
}

Html to_html(const std::string& text, const std::string& img_prefix,
             const std::map<std::string, std::string>& numbers) {
    Html h;
    h.toc = json::array();
    std::string& out = h.body;
    std::string para;
    std::string list; // "ul", "ol" or empty
    bool fence = false;
    std::vector<std::vector<std::string>> table;
    auto flush_para = [&] {
        if (!para.empty())
            out += "<p>" + inline_html(para, img_prefix) + "</p>\n";
        para.clear();
    };
    auto close_list = [&] {
        if (!list.empty())
            out += "</" + list + ">\n";
        list.clear();
    };
    auto flush_table = [&] {
        if (table.empty())
            return;
        out += "<table>\n";
        for (std::size_t r = 0; r < table.size(); ++r) {
            out += "<tr>";
            for (const auto& cell : table[r]) {
                const char* tag = r == 0 ? "th" : "td";
                out +=
                    std::string("<") + tag + ">" + inline_html(cell, img_prefix) + "</" + tag + ">";
            }
            out += "</tr>\n";
        }
        out += "</table>\n";
        table.clear();
    };
    auto close_all = [&] {
        flush_para();
        close_list();
        flush_table();
    };
    for (const auto& line : lines_of(text)) {
        if (line.starts_with("```")) {
            close_all();
            out += fence ? "</code></pre>\n" : "<pre><code>";
            fence = !fence;
            continue;
        }
        if (fence) {
            out += escape(line) + "\n";
            continue;
        }
        const std::string t = text::strip(line);
        if (t.empty()) {
            close_all();
            continue;
        }
        if (auto hd = heading_of(line)) {
            close_all();
            const std::string a = anchor(hd->title);
            auto n = numbers.find(a);
            const std::string number = n == numbers.end() ? std::string() : n->second;
            const std::string tag = "h" + std::to_string(hd->level);
            out += "<" + tag + " id=\"" + escape(a) + "\">" +
                   (number.empty() ? std::string() : escape(number) + " ") +
                   inline_html(hd->title, img_prefix) + "</" + tag + ">\n";
            if (hd->level <= 3)
                h.toc.push_back({{"level", hd->level},
                                 {"anchor", a},
                                 {"title", plain(hd->title)},
                                 {"number", number}});
            continue;
        }
        if (t.starts_with("|")) {
            flush_para();
            close_list();
            if (!separator_row(t))
                table.push_back(cells_of(t));
            continue;
        }
        flush_table();
        // A list item: blanks, a marker ("-", "*", "+", or digits and "." or ")"), blanks, then
        // its text, which has no line end in it.
        const std::size_t lead = scan::spaces(line, 0);
        const bool is_bullet = lead < line.size() &&
                               std::string_view("-*+").find(line[lead]) != std::string_view::npos;
        const std::size_t digits = is_bullet ? 0 : scan::digits(line, lead);
        const bool is_numbered = digits > 0 && lead + digits < line.size() &&
                                 (line[lead + digits] == '.' || line[lead + digits] == ')');
        const std::size_t marker_end = is_bullet ? lead + 1 : lead + digits + 1;
        const std::size_t gap = is_bullet || is_numbered ? scan::spaces(line, marker_end) : 0;
        const std::string item = gap ? line.substr(marker_end + gap) : std::string();
        if (gap && item.find_first_of("\r\n") == std::string::npos) {
            flush_para();
            const std::string kind = is_bullet ? "ul" : "ol";
            if (list != kind) {
                close_list();
                out += "<" + kind + ">\n";
                list = kind;
            }
            out += "<li>" + inline_html(item, img_prefix) + "</li>\n";
            continue;
        }
        if (!list.empty() && (line.starts_with("  ") || line.starts_with("\t"))) {
            // A list item's continuation line.
            out.insert(out.size() - 6, " " + inline_html(t, img_prefix));
            continue;
        }
        close_list();
        para += (para.empty() ? "" : " ") + t;
    }
    if (fence)
        out += "</code></pre>\n";
    close_all();
    return h;
}

bool pdf_available() {
    return exists(PDF) || exists(MD) || exists(SRC);
}

std::string pdf_file(const std::string& data_dir, const std::string& version,
                     const std::string& build_date) {
    if (exists(PDF))
        return doc_path(PDF);
    const std::string copy =
        lexical_path::join(data_dir, "Tallyworth_Users_Manual-" + version + ".pdf");
    std::error_code ec;
    if (fs::is_regular_file(copy, ec))
        return copy;
    std::string text;
    if (exists(MD))
        text = read_file(doc_path(MD));
    else if (exists(SRC))
        text = expand(read_file(doc_path(SRC)), version, build_date);
    else
        throw std::runtime_error("The User's Manual is not in the program's docs folder.");
    const auto numbers = section_numbers(text);
    pdf::PageWriter w;
    w.info("Tallyworth User's Manual", "Tallyworth");
    w.footer = "Tallyworth User's Manual, version " + version;
    w.new_page();
    bool fence = false;
    const float width = w.right() - w.left();
    for (const auto& line : lines_of(text)) {
        if (line.starts_with("```")) {
            fence = !fence;
            continue;
        }
        if (auto hd = heading_of(line); hd && !fence) {
            const float size = hd->level == 1 ? 16.0f : hd->level == 2 ? 13.0f : 11.0f;
            auto n = numbers.find(anchor(hd->title));
            const std::string title =
                (n == numbers.end() ? std::string() : n->second + " ") + plain(hd->title);
            w.down(size + 8.0f);
            for (const auto& part : w.wrap(pdf::win_ansi(title), width, size, true)) {
                w.text(w.left(), part, size, true);
                w.down(size + 3.0f);
            }
            continue;
        }
        const std::string t = fence ? line : plain(text::strip(line));
        if (t.empty()) {
            w.down(5.0f);
            continue;
        }
        if (separator_row(t) && t.starts_with("|"))
            continue;
        for (const auto& part : w.wrap(pdf::win_ansi(t), width, 10.0f, false)) {
            w.text(w.left(), part, 10.0f, false);
            w.down(13.0f);
        }
    }
    atomic_file::write(copy, w.bytes());
    return copy;
}

bool image_name_ok(const std::string& name) {
    if (name.empty() || name.size() > 120 || name[0] == '.')
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.')
            return false;
    if (name.find("..") != std::string::npos)
        return false;
    return !image_type(name).empty();
}

std::string image_type(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return "";
    const std::string ext = text::lower(name.substr(dot + 1));
    if (ext == "png")
        return "image/png";
    if (ext == "jpg" || ext == "jpeg")
        return "image/jpeg";
    if (ext == "gif")
        return "image/gif";
    if (ext == "webp")
        return "image/webp";
    return "";
}

} // namespace tw::guide
