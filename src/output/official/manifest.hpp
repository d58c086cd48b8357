// The downloaded-forms manifest's writer and the installer of downloaded blanks: a new blank is
// stored beside the manifest and recorded in it, the shipped Schedule B is allowed for more
// years, and a changed form is recorded as superseding the blank in use for its years. Only the
// form check writes here, under its one lock; readers see the old file or the new one whole.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "output/official/forms.hpp"

namespace tw::form_updates {

using json = nlohmann::ordered_json;

// Writes `man` ({forms, extend, superseded}) as the whole new forms.json of the data folder's
// download folder, creating the folder. Fails when there is no data folder.
void write_manifest(const std::optional<std::string>& data_dir, const json& man);

// The digests the program already has for the kind: the shipped blank's and those of the
// downloaded blanks of the kind.
std::set<std::string> known_hashes(const std::string& kind,
                                   const std::optional<std::string>& data_dir,
                                   const official_forms::Shelf& shelf = official_forms::shipped());

// Stores `data` as a blank of the kind for `years` and records it; gives the stored file name.
std::string install(const std::string& kind, const std::string& data, std::vector<int> years,
                    const std::string& name, const std::string& source,
                    const std::optional<std::string>& data_dir, const std::string& revision = "",
                    const official_forms::Shelf& shelf = official_forms::shipped());

// Records that the shipped blank of the kind also serves `years`; gives the years newly
// recorded, ascending.
std::vector<int> extend(const std::string& kind, const std::vector<int>& years,
                        const std::optional<std::string>& data_dir,
                        const official_forms::Shelf& shelf = official_forms::shipped());

// Records the changed form `found` (its sha256, revision and url are read), named `name`, as
// superseding the blank in use for each of `years` that has one; gives those years, ascending.
// Stores nothing without a data folder.
std::vector<int> mark_superseded(const std::string& kind, const std::vector<int>& years,
                                 const json& found, const std::string& name,
                                 const std::optional<std::string>& data_dir, dates::Date today,
                                 const official_forms::Shelf& shelf = official_forms::shipped());

} // namespace tw::form_updates
