// Which build is running: the build record written by the build tooling (kind and build time,
// used only when written for this version) and the label the pages show, such as
// "built 12/01/2026 8:31 PM EST" or, for a copy run from its project folder, "updated ...", the
// time shown as every moment is, on the clock of the page's company.
#pragma once

#include <ctime>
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

// What the label says of the build: its date, and the word and moment of the build record
// ("built", read on Michigan's clock it was written on) or of the newest program file of a copy
// run from its project folder ("updated"); without a moment, "built" and the version's date.
struct Built {
    std::string date;
    std::string word = "built";
    std::optional<std::time_t> at;
};
Built built(const std::string& base_date, const std::optional<std::string>& built_at = std::nullopt,
            std::optional<bool> installed = std::nullopt, const std::string& folder = "");
// "built 12/01/2026 8:31 PM EST" on this thread's clock, or "built 2026-11-10" without a moment.
std::string label(const Built& b);
// The build date and label (on this thread's clock) for the version's date `base_date`.
std::pair<std::string, std::string> label(const std::string& base_date,
                                          const std::optional<std::string>& built_at = std::nullopt,
                                          std::optional<bool> installed = std::nullopt,
                                          const std::string& folder = "");
// The newest program file's time under `folder`, or nothing.
std::optional<std::time_t> files_updated(const std::string& folder = "");

namespace testing {
// Reads the record again from `path` as if at start, for `version` and installed or not.
void reload(const std::string& path, const std::string& version, bool installed);
} // namespace testing

} // namespace tw::build_info
