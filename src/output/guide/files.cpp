/*
 * Finds, reads and writes the manual's files in one docs folder, which is the program's own unless
 * a test has set another. doc_path leads each lookup through docs_dir, so an override takes effect
 * at the next call. Reading goes through read_text, which throws on trouble, while load_index
 * turns the same trouble into an empty index. The build functions read a source, expand it and
 * write the result beside it. Separate helpers decide which image names and types are accepted.
 */
#include "output/guide/files.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "core/lexical_path.hpp"
#include "core/text.hpp"
#include "platform/paths.hpp"
#include "tw/version.hpp"

namespace tw::guide {

namespace fs = std::filesystem;

namespace {

// Guards docs_override. docs_dir returns a copy made under the lock, so a caller's folder name
// stays valid when the override changes.
std::mutex docs_mutex;
std::optional<std::string> docs_override;

// Formed once: the program folder doesn't move while the program runs.
const std::string& program_docs() {
    static const std::string docs = lexical_path::join(paths::resource_dir(), "docs");
    return docs;
}

// With the error code a failed lookup counts as "no file" instead of throwing.
bool is_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A number or a text of the index as the words of a reference show it.
std::optional<std::string> index_text(const nlohmann::json& v) {
    // An empty text, a boolean, null, a list or an object gives nothing, and load_index then drops
    // the entry.
    if (v.is_string())
        return v.get<std::string>().empty() ? std::nullopt
                                            : std::optional<std::string>(v.get<std::string>());
    if (v.is_number_integer() || v.is_number_unsigned())
        return v.dump();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        // A whole number loses its fraction, so 32.0 reads "32"; the bound keeps the cast within
        // long long. Other values print in their shortest form: 21.10 written as a number reads
        // "21.1", so a section 21.10 has to be a string in the index.
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return fmt::format("{}", static_cast<long long>(d));
        return fmt::format("{}", d);
    }
    return std::nullopt;
}

void write_doc(const std::string& name, const std::string& header, const std::string& text) {
    // The docs folder is the program's: every user reads it.
    atomic_file::write(doc_path(name), header + "\n" + text, atomic_file::Sync::forced, 0644);
}

} // namespace

std::string docs_dir() {
    {
        std::lock_guard lock(docs_mutex);
        if (docs_override)
            return *docs_override;
    }
    return program_docs();
}

std::string doc_path(const std::string& name) {
    return lexical_path::join(docs_dir(), name);
}

bool has_doc(const std::string& name) {
    return is_file(doc_path(name));
}

// The version is part of the name, so a copy kept by another version isn't picked up.
std::string pdf_cache_path(const std::string& data_dir) {
    return lexical_path::join(lexical_path::join(data_dir, "guide"),
                              std::string("Tallyworth_Users_Manual-") + tw::kVersion + ".pdf");
}

bool pdf_available() {
    return has_doc(PDF) || has_doc(MD) || has_doc(SRC);
}

// The messages name the file without its folder. An empty file is no error and gives an empty
// text.
std::string read_text(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("The manual's file " + name + " can't be read.");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("The manual's file " + name + " can't be read.");
    std::string text = s.str();
    // The byte order mark is itself valid UTF-8, so the check below would let it through and it
    // would stand before the first line's Markdown.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    if (!text::valid_utf8(text))
        throw std::runtime_error("The manual's file " + name + " isn't UTF-8 text.");
    return text;
}

// The built file is preferred and `marks` is then unused. Its text begins with the header
// write_doc put there; text expanded from the source has none.
std::string manual_text(const Marks& marks) {
    if (has_doc(MD))
        return read_text(doc_path(MD));
    return expand(read_text(doc_path(SRC)), marks);
}

// Never throws for a missing or malformed index: parsing without exceptions yields a value that
// isn't an object. The caller notices only when expand_refs meets a reference it can't find.
PageIndex load_index() {
    PageIndex out;
    std::string bytes;
    try {
        bytes = read_text(doc_path(INDEX));
    } catch (const std::exception&) {
        return out;
    }
    const auto doc = nlohmann::json::parse(bytes, nullptr, false);
    if (!doc.is_object())
        return out;
    for (const auto& [anchor, entry] : doc.items()) {
        if (!entry.is_object())
            continue;
        const auto num = entry.find("num");
        const auto page = entry.find("page");
        if (num == entry.end() || page == entry.end())
            continue;
        auto num_text = index_text(*num);
        auto page_text = index_text(*page);
        // Both parts or none: a reference always has a section and a page to show.
        if (num_text && page_text)
            out[anchor] = {*num_text, *page_text};
    }
    return out;
}

std::string build_md(const Marks& marks) {
    // Expanded before anything is written, so an unknown section throws and leaves the earlier
    // built file as it was.
    const std::string text = expand(read_text(doc_path(SRC)), marks);
    write_doc(MD, MD_HEADER, text);
    return text;
}

std::string build_startup_md(const PageIndex& index) {
    const std::string text = expand_refs(read_text(doc_path(STARTUP_SRC)), index, true);
    write_doc(STARTUP_MD, STARTUP_MD_HEADER, text);
    return text;
}

std::string build_startup_md() {
    return build_startup_md(load_index());
}

// Slashes, backslashes and colons aren't among the allowed characters, so the name can't lead into
// another folder. "Fig_1.PNG" passes, since image_type ignores case; "a..png" and ".png" don't.
bool image_name_ok(const std::string& name) {
    if (name.empty() || name.size() > 120 || name[0] == '.')
        return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain)
            return false;
    }
    if (name.find("..") != std::string::npos)
        return false;
    return !image_type(name).empty();
}

std::string image_type(const std::string& name) {
    // Only what follows the last dot counts: "plan.v2.jpg" is a JPEG, and "plan.png.txt" has no
    // type.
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

namespace testing {

// An empty folder name brings back the program's own folder.
void set_docs_dir(const std::string& folder) {
    std::lock_guard lock(docs_mutex);
    if (folder.empty())
        docs_override.reset();
    else
        docs_override = folder;
}

} // namespace testing

} // namespace tw::guide
