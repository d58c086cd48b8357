#include "core/log.hpp"

#include <cstdio>
#include <exception>
#include <string>

namespace tw {

void log_line(std::string_view text) noexcept {
    // stdio rather than iostreams: it cannot throw, so the log is safe in noexcept paths.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void log_ignored(std::string_view doing) noexcept {
    const char *why = "an unknown error";
    try {
        if (auto caught = std::current_exception())
            std::rethrow_exception(caught);
    } catch (const std::exception &e) {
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
