#include "output/guide/builds.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "core/atomic_file.hpp"
#include "core/lexical_path.hpp"
#include "output/guide/files.hpp"
#include "output/guide/page.hpp"
#include "output/guide/pdf.hpp"

namespace tw {

namespace {

namespace fs = std::filesystem;

std::mutex seams_mutex;
guide_pdf::testing::Layout layout_seam;
std::function<void(const std::string&)> palette_seam;

// One lock per target: two first downloads at once build one file, never one ".part" twice.
std::mutex& target_lock(const std::string& target) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(guard);
    auto& slot = locks[lexical_path::abspath(target)];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

std::string part_bytes(const std::string& part) {
    std::ifstream in(part, std::ios::binary);
    std::ostringstream s;
    if (in)
        s << in.rdbuf();
    if (!in || s.str().empty())
        throw std::runtime_error("The laid-out PDF " + fs::path(part).filename().string() +
                                 " is missing or can't be read.");
    return s.str();
}

// The laid-out ".part" file put in the target's place through the crash-safe writer, then
// removed: a crash leaves the old target or the new one whole, never an empty one.
void put_in_place(const std::string& part, const std::string& target, mode_t mode) {
    atomic_file::write(target, part_bytes(part), atomic_file::Sync::forced, mode);
    std::error_code ec;
    fs::remove(part, ec);
}

void lay_out(const std::string& text, const std::string& out, const std::string& title,
             const guide::Numbers& numbers, const std::string& toc_after,
             const std::string& index_out) {
    guide_pdf::testing::Layout seam;
    {
        std::lock_guard lock(seams_mutex);
        seam = layout_seam;
    }
    if (seam)
        return seam(text, out, title, numbers, toc_after, index_out);
    guide_pdf::build_pdf(text, out, title, numbers, toc_after, index_out);
}

void compact(const std::string& part) {
    std::function<void(const std::string&)> seam;
    {
        std::lock_guard lock(seams_mutex);
        seam = palette_seam;
    }
    if (seam)
        return seam(part);
    guide_pdf::index_pdf_images(part);
}

std::string build_manual(const guide::Marks& marks, const std::string& target, bool palette,
                         mode_t mode) {
    const std::string text = guide::manual_text(marks);
    const fs::path folder = fs::path(target).parent_path();
    if (!folder.empty())
        fs::create_directories(folder);
    const std::string part = target + ".part";
    const std::string index_out = fs::path(target).filename() == guide::PDF
                                      ? (folder / guide::INDEX).string()
                                      : std::string();
    lay_out(text, part, "Tallyworth User's Manual", guide::section_numbers(text), "quick-start",
            index_out);
    if (palette)
        compact(part);
    put_in_place(part, target, mode);
    return target;
}

} // namespace

namespace guide_pdf {

std::string build(const guide::Marks& marks, const std::string& out, bool compact, mode_t mode) {
    const std::string target = out.empty() ? guide::doc_path(guide::PDF) : out;
    std::lock_guard lock(target_lock(target));
    return build_manual(marks, target, compact, mode);
}

std::string build_startup(const std::string& out, const guide::PageIndex& index) {
    // Expanded before anything is written: a reference the index lacks leaves no ".part".
    const std::string text =
        guide::expand_refs(guide::read_text(guide::doc_path(guide::STARTUP_SRC)), index, false);
    const std::string target = out.empty() ? guide::doc_path(guide::STARTUP_PDF) : out;
    std::lock_guard lock(target_lock(target));
    const std::string part = target + ".part";
    lay_out(text, part, "Tallyworth Startup Guide", {}, "gather", "");
    put_in_place(part, target, 0644);
    return target;
}

std::string build_startup(const std::string& out) {
    return build_startup(out, guide::load_index());
}

namespace testing {

void set_layout(Layout layout) {
    std::lock_guard lock(seams_mutex);
    layout_seam = std::move(layout);
}

void set_palette_pass(std::function<void(const std::string& path)> pass) {
    std::lock_guard lock(seams_mutex);
    palette_seam = std::move(pass);
}

} // namespace testing

} // namespace guide_pdf

namespace guide {

std::string pdf_file(const std::string& data_dir, const Marks& marks) {
    if (has_doc(PDF))
        return doc_path(PDF);
    const std::string copy = pdf_cache_path(data_dir);
    std::lock_guard lock(target_lock(copy));
    std::error_code ec;
    if (!fs::is_regular_file(copy, ec))
        build_manual(marks, copy, true, 0600); // the data folder is the user's alone
    return copy;
}

} // namespace guide

} // namespace tw
