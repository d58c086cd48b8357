// The program's log: plain lines on standard output, which the launcher's console shows.
// Never log a password, key, token or any other secret.
#pragma once

#include <string_view>

namespace tw {

// One log line on standard output, flushed at once (it begins with a space). Never throws.
void log_line(std::string_view text) noexcept;

// Logs a failure that is set aside so the work around it can go on, as " <doing> failed: <why>".
// Call it inside the catch block: the reason is the caught exception's what(). Never throws.
void log_ignored(std::string_view doing) noexcept;

} // namespace tw
