// The launcher: the whole life of one run. It settles the data folder and its log, makes sure one
// copy serves a data folder, asks the start-up questions about older data, serves the application
// on the first free loopback port, opens the browser, keeps its window or icon, and stops in order.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/data_location.hpp"
#include "app/window.hpp"
#include "platform/paths.hpp"
#include "web/application.hpp"
#include "web/server.hpp"

namespace tw::payroll_launcher {

inline constexpr int PREFERRED_PORT = 5000;
inline constexpr int PORT_RANGE = 50;
inline constexpr const char* INSTANCE_FILE = "instance.json";
inline constexpr const char* LOCK_FILE = "instance.lock";
inline constexpr const char* MOVE_DECLINED = "move_declined.txt";

// Runs the program with the arguments after its name; the process's exit code.
int main(const std::vector<std::string>& argv);

// An option's value: the argument after `name`, else the text after "name=", else `fallback`.
std::optional<std::string> arg(const std::vector<std::string>& argv, const std::string& name,
                               std::optional<std::string> fallback = std::nullopt);

// The first port to try, read as a whole number from 1 to 65535; throws UserError otherwise.
int parse_port(const std::string& text);

// Sets up the log file when the build is installed or lacks a standard stream; its path.
std::optional<std::string> log_setup(const std::string& data_dir);

// A server for `app` bound on 127.0.0.1 at the first free port of the range, and the port.
std::pair<std::unique_ptr<server::Server>, int> make_server(std::shared_ptr<web::Application> app,
                                                            int preferred = PREFERRED_PORT,
                                                            int tries = PORT_RANGE);

// Carries out a data-folder choice saved on the Dashboard; the lines to log.
std::vector<std::string>
apply_folder_choice(const std::function<bool(const data_location::Say&)>& apply = {});

using Ask = std::function<bool(const std::string&, const std::string&)>;
using Tell = std::function<void(const std::string&, const std::string&, bool)>;
using Move = std::function<std::vector<std::string>(const std::string&, const std::string&,
                                                    const data_location::Say&,
                                                    const data_location::IsRunning&)>;

// Offers once (installed Windows build, data in an older place) to move the data to the shared
// folder; the data folder to use from now on.
std::string offer_move(const std::string& data_dir, const Ask& ask, const Tell& tell,
                       const paths::Environ* environ = nullptr, const std::string& platform = "",
                       std::optional<bool> frozen = std::nullopt, const Move& move = {});

// The questions a start asks about importing an old copy.
struct ImportDialogs {
    std::function<int(const std::string&, const std::string&)> yes_no_cancel; // 1, 0, -1
    std::function<bool(const std::string&, const std::string&)> yes_no;
    std::function<std::optional<std::string>(const std::string&)> choose_folder;
};
// Dialogs owned by the root window.
ImportDialogs dialogs_on(const window::Root& root);

// Offers the old copies found, newest first, then a folder chooser; the folder chosen or nothing.
std::optional<std::string> ask_import(const ImportDialogs& dialogs,
                                      const std::vector<std::string>& found,
                                      const std::string& data_dir);

} // namespace tw::payroll_launcher
