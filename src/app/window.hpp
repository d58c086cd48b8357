// The small window and the tray icon that show the program runs and offer Open and Quit, and the
// start-up dialogs (questions, messages, folder chooser), all on GTK on the main thread. Without
// a display there is no root: the launcher then waits without any window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/event.hpp"
#include "platform/paths.hpp"

namespace tw::window {

// Proof that the dialog toolkit is up on this thread; the owner of every dialog.
struct Root {};

// A root, or nothing when PAYROLL_NO_WINDOW is set or there is no display.
std::optional<Root> tk_root();

// A Yes/No question; true for Yes.
bool ask(const Root& root, const std::string& title, const std::string& text);
// An information box, or an error box when `error`.
void tell(const Root& root, const std::string& title, const std::string& text, bool error);
// A Yes/No/Cancel question: 1 Yes, 0 No, -1 Cancel or closed.
int ask_yes_no_cancel(const Root& root, const std::string& title, const std::string& text);
// A folder chooser; nothing when cancelled.
std::optional<std::string> choose_folder(const Root& root, const std::string& title);

// Closes the browser windows the program opened; never fails.
void close_windows();

// Shows the small window and runs its loop until it is closed (Quit, or the quit event).
void run_window(const Root& root, const std::string& url, const std::function<void()>& stop,
                const std::string& version, const Event* quit_evt = nullptr);

// Whether the tray icon is to be shown (else the small window is used).
bool tray_module(const paths::Environ* environ = nullptr, const std::string& platform = "");

// Shows the tray icon and runs its loop until Quit or the quit event; throws when it can't.
void run_tray(const std::string& url, const std::function<void()>& stop, const std::string& version,
              const Event* quit_evt = nullptr);

// The tray image file: packaging/icon.png or icon.ico, else a 64x64 green square made for it.
std::string tray_image();

} // namespace tw::window
