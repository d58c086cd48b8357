// Starting outside programs the way the program's own windows need: an argument list, standard
// streams on /dev/null, no inherited descriptors or blocked signals, detached from our terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tw::browser_start {

// A started child process.
class Process {
public:
    explicit Process(pid_t pid) : pid_(pid) {}
    pid_t pid() const { return pid_; }
    // Whether the process has ended (reaps it when it has).
    bool ended();
    // Waits up to `timeout` for the process to end; answers whether it has.
    bool wait_for(std::chrono::milliseconds timeout);
    // Asks the process to end (SIGTERM); errors are ignored.
    void terminate();
    // Ends the process at once (SIGKILL) and reaps it; throws std::system_error on failure.
    void kill();

private:
    pid_t pid_;
    bool reaped_ = false;
};

// Starts `argv[0]` with its arguments; throws std::system_error when it can't be started.
Process spawn(const std::vector<std::string>& argv);

// Opens `url` with the desktop's default browser (xdg-open), without waiting; false when the
// opener couldn't be started.
bool open_default(const std::string& url);

// Whether `path` is an existing regular file.
bool is_file(const std::string& path);

} // namespace tw::browser_start
