// Process-wide settings every run of the program starts with: what Python gave for free and a
// C++ process must do on purpose (no death by SIGPIPE, no descriptors leaking into children,
// numbers and dates always in the C locale).
#pragma once

namespace tw::process_setup {

// Applies the process-wide settings; call first thing in main and in each test program.
void apply();

// Marks a descriptor close-on-exec (for descriptors a library opened without the flag).
void set_cloexec(int fd);

// In a forked child before exec: closes every descriptor above stderr.
void close_inherited_fds() noexcept;

}  // namespace tw::process_setup
