// The program's own browser window: Chromium, Chrome or Edge in app mode with a profile folder
// of its own in the data folder, else a tab of the default browser; Quit closes what it started.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.hpp"

namespace tw::app_window {

inline constexpr const char* PROFILE_FOLDER = "browser-window";

// The browser program to start, or nothing (then a tab of the default browser is used).
std::optional<std::string> find_browser(const paths::Environ* environ = nullptr,
                                        const std::string& platform = "",
                                        bool (*exists)(const std::string&) = nullptr);

// The browser's command line for an app window on `url` with its own profile folder.
std::vector<std::string> browser_args(const std::string& browser, const std::string& url,
                                      const std::string& profile_dir);

// Opens `url` in the program's own window ("window") or a default-browser tab ("tab").
std::string open_url(const std::string& url, const std::string& data_dir = "",
                     const paths::Environ* environ = nullptr);

// Closes every browser this program started: asks politely, ends what is left at the deadline.
// Returns how many were still running.
int close_all(std::chrono::milliseconds wait = std::chrono::seconds(3));

} // namespace tw::app_window
