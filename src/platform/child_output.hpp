// A program run to read what it prints: started without a shell, its standard input and errors
// on /dev/null, its output read until it ends or its time is up, when it is killed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tw::child_output {

struct Output {
    std::string text;       // what it wrote on its standard output, up to the run's limit
    bool timed_out = false; // killed when its time was up
    bool exited_ok = false; // ended by itself with exit code 0
};

// Runs the program at `path` with `argv` (argv[0] first) in the environment `env` (nullptr: this
// process's own), looking a bare name up in PATH when `search_path`; reads at most `limit` bytes
// of its output for at most `seconds`. Throws std::system_error when it can't be started.
Output run(const std::string& path, const std::vector<std::string>& argv, char* const* env,
           double seconds, bool search_path = false, std::size_t limit = std::size_t(1) << 22);

} // namespace tw::child_output
