// Which build is running: the build record written by the build tooling (kind and build time,
// used only when written for this version) and the label the pages show, such as
// "built 2026-12-01 8:31 PM ET" or, for a copy run from its project folder, "updated ...".
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tw::build_info {

// The record's file: payroll_app/_build_info.json in the resource folder, a JSON object with
// BUILD_KIND, FOR_VERSION and BUILT_AT.
std::string record_path();

// "release", "test", or "source" when there is no record for this version.
std::string BUILD_KIND();
// The record's build time "YYYY-MM-DD HH:MM" (Eastern), or "".
std::string BUILT_AT();
// Whether this is a labelled test build.
bool is_test();

// The build date and label for the version's date `base_date`.
std::pair<std::string, std::string> label(const std::string& base_date,
                                          const std::optional<std::string>& built_at = std::nullopt,
                                          std::optional<bool> installed = std::nullopt,
                                          const std::string& folder = "");
// "HH:MM" on the 24-hour clock as "3:29 AM"; throws std::invalid_argument for another form.
std::string clock(const std::string& hhmm);
// The newest program file's time under `folder` as local "YYYY-MM-DD HH:MM", or "".
std::string files_updated(const std::string& folder = "");

namespace testing {
// Reads the record again from `path` as if at start, for `version` and installed or not.
void reload(const std::string& path, const std::string& version, bool installed);
} // namespace testing

} // namespace tw::build_info
