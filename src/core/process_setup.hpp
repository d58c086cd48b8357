// Process-wide settings every run of the program starts with, which a C++ process must set on
// purpose (no death by SIGPIPE, no descriptors leaking into children,
// numbers and dates always in the C locale, large buffers kept for the next page).
#pragma once

#include <sys/types.h>

namespace tw::process_setup {

// Applies the process-wide settings; call first thing in main and in each test program. Files
// and folders made afterwards are their owner's alone (file-creation mask 077).
void apply();

// The file-creation mask the process started with, for programs it starts on the user's behalf.
mode_t user_umask();

// Marks a descriptor close-on-exec (for descriptors a library opened without the flag).
void set_cloexec(int fd);

// In a forked child before exec: closes every descriptor above stderr.
void close_inherited_fds() noexcept;

} // namespace tw::process_setup
