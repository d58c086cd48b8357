#include "core/log.hpp"

#include <exception>
#include <iostream>
#include <string>

namespace tw {

void log_line(std::string_view text) noexcept {
    // The log is standard output, written through std::cout like the rest of the program's
    // output, so a redirected stream (the launcher's log file, a test's capture) gets every line.
    try {
        std::cout << text << '\n' << std::flush;
    } catch (...) {
        // a log that cannot be written has nowhere left to report to
    }
}

void log_ignored(std::string_view doing) noexcept {
    const char* why = "an unknown error";
    try {
        if (auto caught = std::current_exception())
            std::rethrow_exception(caught);
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        // not a std::exception: it carries no text, so the unknown reason stands
    }
    try {
        log_line(" " + std::string(doing) + " failed: " + why);
    } catch (...) {
        log_line(" A step failed and was set aside."); // out of memory for the message itself
    }
}

} // namespace tw
