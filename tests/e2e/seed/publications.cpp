/*
 * Builds two years of agency figures, the second derived from the first, and has the agency site
 * helper hand each finished document to a callback that stores it as a file.
 */
#include "publications.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "taxes/agency_site.hpp"
#include "taxes/shipped_table.hpp"

namespace tw::e2e_seed {

namespace site = testing::agency_site;

void write_publications(const std::string& folder, const PublicationChoices& choices) {
    site::Figures now = site::figures_of(shipped_2026());
    // Must come before next_year, which starts from these figures; changed later, 2027 would not
    // carry it.
    if (choices.changed_2026)
        now.child = 2250;
    // 190800 is 636 times 300; 190850 leaves 50 over, so it is off the grid.
    site::Figures next = site::next_year(now, 0.025, choices.implausible ? 190850 : 190800, 5900);
    const std::filesystem::path root = std::filesystem::path(folder) / "site";
    site::publish(
        [&](const std::string& host, const std::string& path, const std::string& bytes) {
            // The stand-in serves <host><path>; a path always starts with "/".
            const std::filesystem::path file = root / (host + path);
            std::filesystem::create_directories(file.parent_path());
            // Written beside and renamed, so the server never sends half a document.
            const std::filesystem::path part = file.string() + ".part";
            {
                // The inner block closes the stream, flushing it, before the rename below.
                std::ofstream out(part, std::ios::binary | std::ios::trunc);
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                if (!out)
                    throw std::runtime_error("could not write " + part.string());
            }
            std::filesystem::rename(part, file);
        },
        now, next);
}

} // namespace tw::e2e_seed
