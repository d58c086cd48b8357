/*
 * Keeps the downloaded blanks and their JSON manifest in the data folder's forms folder, and
 * answers which digests are already known for a form kind. Nothing is held in memory between
 * calls: each change loads the whole manifest, edits that copy and passes it to write_manifest,
 * which replaces the file. Two overlapping changes would therefore lose one of them, so callers
 * depend on the form check's lock around the whole load, edit and write.
 */
#include "output/official/manifest.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/atomic_file.hpp"
#include "core/digest.hpp"
#include "core/lexical_path.hpp"
#include "core/local_time.hpp"
#include "core/zoned_stamp.hpp"
#include "output/official/forms.hpp"

namespace tw::form_updates {

namespace {

// Turns "no data folder" (absent or empty) into an exception, so a write stops before touching the
// disk.
std::string folder_of(const std::optional<std::string>& data_dir) {
    auto folder = official_forms::downloaded_dir(data_dir);
    if (!folder)
        throw std::runtime_error("There is no data folder to keep downloaded forms in.");
    return *folder;
}

// The reference points into the shelf's own map and is good only while that shelf lives. Callers
// look the kind up first, so an unknown one throws before anything is read or written.
const official_forms::Blank& registered(const std::string& kind,
                                        const official_forms::Shelf& shelf) {
    auto it = shelf.forms.find(kind);
    if (it == shelf.forms.end())
        throw std::invalid_argument("unknown form kind " + kind);
    return it->second;
}

// Sorting comes first because unique drops only neighbouring duplicates: {2026, 2025, 2026}
// becomes {2025, 2026}.
std::vector<int> ascending(std::vector<int> years) {
    std::sort(years.begin(), years.end());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    return years;
}

// Blanks and the manifest are replaced in one step under a fixed temporary name (the form
// check's lock keeps two writers apart), so a reader sees the old file or the new one.
void put_file(const std::string& folder, const std::string& name, std::string_view bytes) {
    std::filesystem::create_directories(folder);
    atomic_file::write(lexical_path::join(folder, name), bytes, atomic_file::Sync::forced, 0600,
                       ".tmp");
}

} // namespace

// dump throws on text that isn't valid UTF-8, which happens before put_file runs and so leaves the
// old manifest in place.
void write_manifest(const std::optional<std::string>& data_dir, const json& man) {
    // One space per level with every character outside ASCII escaped: plain ASCII bytes.
    put_file(folder_of(data_dir), official_forms::MANIFEST, man.dump(1, ' ', true));
}

std::set<std::string> known_hashes(const std::string& kind,
                                   const std::optional<std::string>& data_dir,
                                   const official_forms::Shelf& shelf) {
    std::set<std::string> out;
    const std::string pin = registered(kind, shelf).sha256;
    // A blank without a recorded digest isn't known by any download.
    if (!pin.empty())
        out.insert(pin);
    // The const lookups below can't add a missing key, so they rely on load_manifest having left
    // out incomplete entries. Digests under "superseded" aren't collected.
    const json man = official_forms::load_manifest(data_dir);
    for (const auto& e : man["forms"])
        if (e["kind"] == kind)
            out.insert(e["sha256"].get<std::string>());
    return out;
}

std::string install(const std::string& kind, const std::string& data, std::vector<int> years,
                    const std::string& name, const std::string& source,
                    const std::optional<std::string>& data_dir, const std::string& revision,
                    const official_forms::Shelf& shelf) {
    const official_forms::Blank& reg = registered(kind, shelf);
    const std::string digest = digest::sha256_hex(data);
    years = ascending(std::move(years));
    // For kind 941 and years 2026 and 2025 the name is "941_2025-2026_" plus the digest's first 12
    // hex digits, so different bytes don't normally overwrite an earlier blank.
    const std::string file =
        fmt::format("{}_{}_{}.pdf", kind, fmt::join(years, "-"), digest.substr(0, 12));
    const std::string folder = folder_of(data_dir);
    // The PDF goes first: if the manifest write then fails, an unlisted file is left over, not an
    // entry naming a missing file.
    put_file(folder, file, data);
    json man = official_forms::load_manifest(data_dir);
    json entry = {
        {"kind", kind},       {"file", file},
        {"sha256", digest},   {"years", years},
        {"name", name},       {"revision", revision},
        {"pages", reg.pages}, {"voucher", reg.voucher ? json(*reg.voucher) : json(nullptr)},
        {"source", source},   {"downloaded", zoned_stamp::now()}};
    // Appended last because the last downloaded blank holding a year is the one used; earlier
    // entries stay.
    man["forms"].push_back(std::move(entry));
    write_manifest(data_dir, man);
    return file;
}

// Returns just the years newly added. With 2025 in the registry and 2026 already allowed, asking
// for 2027, 2025 and 2026 returns {2027} and stores {2026, 2027}.
std::vector<int> extend(const std::string& kind, const std::vector<int>& years,
                        const std::optional<std::string>& data_dir,
                        const official_forms::Shelf& shelf) {
    const official_forms::Blank& reg = registered(kind, shelf);
    json man = official_forms::load_manifest(data_dir);
    std::vector<int> had;
    if (man["extend"].contains(kind))
        for (const auto& y : man["extend"][kind])
            had.push_back(y.get<int>());
    std::vector<int> fresh;
    for (int y : ascending(years))
        if (std::find(had.begin(), had.end(), y) == had.end() &&
            std::find(reg.years.begin(), reg.years.end(), y) == reg.years.end())
            fresh.push_back(y);
    // Nothing new leaves the file unwritten, so this path needs no data folder.
    if (fresh.empty())
        return fresh;
    std::vector<int> all = had;
    all.insert(all.end(), fresh.begin(), fresh.end());
    man["extend"][kind] = ascending(std::move(all));
    write_manifest(data_dir, man);
    return fresh;
}

// Returns the years that have a blank in use, including those whose notice was recorded earlier.
std::vector<int> mark_superseded(const std::string& kind, const std::vector<int>& years,
                                 const json& found, const std::string& name,
                                 const std::optional<std::string>& data_dir, dates::Date today,
                                 const official_forms::Shelf& shelf) {
    // A missing or non-string member reads as "".
    auto text = [&](const char* key) {
        return found.contains(key) && found[key].is_string() ? found[key].get<std::string>()
                                                             : std::string();
    };
    const std::string sha = text("sha256");
    json man = official_forms::load_manifest(data_dir);
    std::vector<int> marked;
    for (int year : ascending(years)) {
        auto in_use = official_forms::entry(kind, year, data_dir, shelf);
        if (!in_use)
            continue;
        marked.push_back(year);
        bool recorded = false;
        // A notice is the same when kind, year and digest all match: finding it again keeps the
        // first "found" date, while another digest adds a record.
        for (const auto& s : man["superseded"])
            recorded = recorded || (s["kind"] == kind && s["year"] == year &&
                                    s.value("sha256", json()) == json(sha));
        if (recorded)
            continue;
        man["superseded"].push_back({{"kind", kind},
                                     {"year", year},
                                     {"replaces", in_use->blank.sha256},
                                     {"sha256", sha},
                                     {"name", name},
                                     {"revision", text("revision")},
                                     {"source", text("url")},
                                     {"found", dates::iso(today)}});
    }
    // Without a data folder the write is skipped, since write_manifest would throw; the marked
    // years are still returned.
    if (!marked.empty() && data_dir && !data_dir->empty())
        write_manifest(data_dir, man);
    return marked;
}

} // namespace tw::form_updates
