/*
 * Finds an installed browser, starts it in app mode on an address and keeps its process so it can
 * be ended later. open_url takes the program from find_browser and the command line from
 * browser_args, and falls back to a default-browser tab when none is found or the start fails.
 * Started processes wait in procs, under procs_lock, until close_all empties the list. A tab is
 * not recorded there, so close_all leaves it open.
 */
#include "app/app_window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/lexical_path.hpp"
#include "core/text.hpp"
#include "platform/browser_start.hpp"

namespace tw::app_window {
namespace {

std::mutex procs_lock;
std::vector<browser_start::Process> procs;

} // namespace

std::optional<std::string> find_browser(const paths::Environ* environ,
                                        const std::string& platform_arg,
                                        bool (*exists)(const std::string&)) {
    paths::Environ holder;
    // holder lives as long as env, which refers to it when the caller passes no environment.
    const paths::Environ& env = environ ? *environ : (holder = paths::process_environ());
    std::string platform = platform_arg.empty() ? "linux" : platform_arg;
    auto is_file = exists ? exists : browser_start::is_file;
    // A setting that isn't blank decides alone: if its file is missing the answer is nothing, and
    // the usual places aren't tried.
    if (auto chosen = paths::env_get(env, "PAYROLL_APP_BROWSER")) {
        std::string path = text::strip(*chosen);
        if (!path.empty())
            return is_file(path) ? std::optional<std::string>(path) : std::nullopt;
    }
    std::vector<std::string> candidates;
    if (platform.starts_with("win")) {
        // Two lists put the Edge paths of all three folders ahead of any Chrome path.
        std::vector<std::string> edge, chrome;
        for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
            if (auto base = paths::env_get(env, var)) {
                edge.push_back(*base + "\\Microsoft\\Edge\\Application\\msedge.exe");
                chrome.push_back(*base + "\\Google\\Chrome\\Application\\chrome.exe");
            }
        }
        candidates = edge;
        candidates.insert(candidates.end(), chrome.begin(), chrome.end());
    } else if (platform == "darwin") {
        candidates = {"/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge",
                      "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"};
    } else {
        candidates = {"/usr/bin/microsoft-edge", "/usr/bin/google-chrome", "/usr/bin/chromium",
                      "/usr/bin/chromium-browser"};
    }
    for (const auto& c : candidates)
        if (is_file(c))
            return c;
    return std::nullopt;
}

std::vector<std::string> browser_args(const std::string& browser, const std::string& url,
                                      const std::string& profile_dir) {
    return {browser,
            "--app=" + url,
            "--user-data-dir=" + profile_dir,
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-sync",
            "--hide-crash-restore-bubble",
            "--start-maximized"};
}

std::string open_url(const std::string& url, const std::string& data_dir,
                     const paths::Environ* environ) {
    paths::Environ holder;
    const paths::Environ& env = environ ? *environ : (holder = paths::process_environ());
    auto tab = paths::env_get(env, "PAYROLL_BROWSER_TAB");
    // Any value that isn't blank forces a tab, even "0".
    if (!(tab && !text::strip(*tab).empty())) {
        if (auto browser = find_browser(&env)) {
            std::string folder = data_dir.empty() ? paths::data_dir() : data_dir;
            std::string profile = lexical_path::join(folder, PROFILE_FOLDER);
            // A profile folder that can't be made throws filesystem_error, which is a
            // system_error, so that too ends in a tab.
            try {
                std::filesystem::create_directories(profile);
                auto proc = browser_start::spawn(browser_args(*browser, url, profile));
                std::lock_guard lock(procs_lock);
                procs.push_back(proc);
                return "window";
            } catch (const std::system_error& e) {
                std::printf(" Could not open Tallyworth's own window (%s); opening a browser tab "
                            "instead.\n",
                            e.code().message().c_str());
                std::fflush(stdout);
            }
        }
    }
    browser_start::open_default(url);
    return "tab";
}

// The count is of browsers still running at the call, whether they then closed politely or were
// killed; a second call finds the list empty and returns 0.
int close_all(std::chrono::milliseconds wait) {
    std::vector<browser_start::Process> kept;
    {
        // The lock covers only the list, so the waits below don't hold up an open_url.
        std::lock_guard lock(procs_lock);
        for (auto& p : procs)
            if (!p.ended())
                kept.push_back(p);
        procs.clear();
    }
    if (kept.empty())
        return 0;
    // Off Windows there is no window list to ask: a polite SIGTERM lets the browser save its state.
    for (auto& p : kept)
        p.terminate();
    // All were signalled first and share one deadline: with 3 s and three browsers the wait is
    // about 3 s, not 9.
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (auto& p : kept) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Once the deadline has passed, left is zero or negative; each remaining browser still
        // gets 100 ms before the kill.
        if (!p.wait_for(std::max(left, std::chrono::milliseconds(100)))) {
            try {
                p.kill();
            } catch (const std::system_error&) {
                // it ended by itself meanwhile: nothing left to stop
            }
        }
    }
    return int(kept.size());
}

} // namespace tw::app_window
