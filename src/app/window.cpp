/*
 * Shows that the program is running, as a small window or a tray icon, and asks the start-up
 * questions through modal dialogs. run_window and run_tray each block in gtk_main while their
 * callbacks share a state struct on the stack, so no callback may outlive the call. Choosing Quit
 * calls the caller's stop, then close_windows, then ends the loop; the quit event only calls stop
 * and ends the loop. GTK must be initialised first, which tk_root does for the window and dialogs
 * and tray_module for the tray.
 */
#include "app/window.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "app/app_window.hpp"
#include "core/lexical_path.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "platform/browser_start.hpp"

namespace tw::window {
namespace {

std::string packaging_file(const char* name) {
    return lexical_path::join(lexical_path::join(paths::resource_dir(), "packaging"), name);
}

// Handles what is already queued without waiting for more; a dialog destroyed outside a running
// main loop could otherwise linger on the screen.
void drain_events() {
    while (gtk_events_pending())
        gtk_main_iteration();
}

// Blocks until the dialog is answered and returns GTK's response code. Closing it by its frame
// gives GTK_RESPONSE_DELETE_EVENT, neither Yes nor OK, so callers comparing with those take it as
// a refusal.
int run_message(GtkMessageType type, GtkButtonsType buttons, const std::string& title,
                const std::string& text, GtkWindow* parent = nullptr) {
    // The text is an argument to "%s" and not the format itself, so a percent sign in it is shown
    // as written.
    GtkWidget* d =
        gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    int r = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    drain_events();
    return r;
}

// Asks the session bus whether a status-notifier watcher owns its well-known name. No bus, an
// error or no answer within 1000 ms counts as no, and tray_module then declines the tray.
bool notifier_host_present() {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        if (err)
            g_error_free(err);
        return false;
    }
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &err);
    bool present = false;
    if (r) {
        gboolean owned = FALSE;
        g_variant_get(r, "(b)", &owned);
        present = owned;
        g_variant_unref(r);
    }
    if (err)
        g_error_free(err);
    g_object_unref(bus);
    return present;
}

// Lives in run_window's frame while the loop runs. The destroy handler sets window to null, which
// tells watch_quit there is nothing left to close. quit_evt is borrowed and may be null.
struct WindowState {
    GtkWidget* window = nullptr;
    std::string url;
    std::function<void()> stop;
    const Event* quit_evt = nullptr;
};

// Opens the pages; an error can't cross back into the toolkit, so it is reported here.
void open_pages(const std::string& url) {
    try {
        app_window::open_url(url);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Could not open the pages: %s\n", e.what());
    }
}

void open_browser(GtkWidget*, gpointer data) {
    open_pages(static_cast<WindowState*>(data)->url);
}

// Anything but OK leaves the program running. The window is destroyed last, because its destroy
// handler ends the main loop and lets run_window return.
void quit_app(WindowState* st) {
    int r = run_message(
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "Quit Tallyworth",
        "Stop Tallyworth? Your data stays encrypted. Unsaved changes on an open page are lost.",
        GTK_WINDOW(st->window));
    if (r != GTK_RESPONSE_OK)
        return;
    st->stop();
    close_windows();
    gtk_widget_destroy(st->window);
}

void on_quit_clicked(GtkWidget*, gpointer data) {
    quit_app(static_cast<WindowState*>(data));
}

// TRUE tells GTK the event is handled, so it does not destroy the window itself: after Cancel the
// window stays, and after OK quit_app has already destroyed it.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    quit_app(static_cast<WindowState*>(data));
    return TRUE;
}

// Polled by a timer on the main loop, so stop and the GTK calls run on the main thread. It asks no
// question, and its timer ends once the window is gone or the event is set.
gboolean watch_quit(gpointer data) {
    auto* st = static_cast<WindowState*>(data);
    if (!st->window)
        return G_SOURCE_REMOVE;
    if (st->quit_evt && st->quit_evt->is_set()) {
        st->stop();
        gtk_widget_destroy(st->window);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// Takes Pango markup, so plain text must go through escape first: a bare "&" or "<" would make the
// whole string invalid.
GtkWidget* label(const std::string& markup, int top, int bottom) {
    GtkWidget* l = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(l), markup.c_str());
    gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
    gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_LEFT);
    gtk_widget_set_halign(l, GTK_ALIGN_START);
    gtk_widget_set_margin_top(l, top);
    gtk_widget_set_margin_bottom(l, bottom);
    return l;
}

std::string escape(const std::string& s) {
    gchar* e = g_markup_escape_text(s.c_str(), -1);
    std::string out(e);
    g_free(e);
    return out;
}

// The desktop's notification that the icon is there; any failure is ignored.
void notify_running() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    // g_variant_new takes over and clears both builders, so neither is released here. Starting
    // each with its full type lets an empty array be built.
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The 0 replaces no earlier notification, the -1 leaves the display time to the desktop, and
    // the wait for a reply ends after 2000 ms.
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Tallyworth", 0u, "", "Tallyworth",
                      "Tallyworth is running. Click this icon to open it; right-click it to quit.",
                      &actions, &hints, -1),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r)
        g_variant_unref(r);
    g_object_unref(bus);
}

struct TrayState {
    std::string url;
    std::function<void()> stop;
};

void tray_open(GtkMenuItem*, gpointer data) {
    open_pages(static_cast<TrayState*>(data)->url);
}

void tray_quit(GtkMenuItem*, gpointer data) {
    static_cast<TrayState*>(data)->stop();
    close_windows();
    gtk_main_quit();
}

// Runs as an idle callback, so a background thread can have gtk_main_quit called on the main
// loop's own thread; G_SOURCE_REMOVE makes it run once.
gboolean quit_main(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

// An empty PAYROLL_NO_WINDOW counts as unset. gtk_init_check returns false without a display,
// where gtk_init would end the program.
std::optional<Root> tk_root() {
    const char* no_window = std::getenv("PAYROLL_NO_WINDOW");
    if (no_window && *no_window)
        return std::nullopt;
    if (!gtk_init_check(nullptr, nullptr))
        return std::nullopt;
    return Root{};
}

bool ask(const Root&, const std::string& title, const std::string& text) {
    return run_message(GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, title, text) == GTK_RESPONSE_YES;
}

void tell(const Root&, const std::string& title, const std::string& text, bool error) {
    run_message(error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_OK, title, text);
}

// GTK has no ready-made Yes/No/Cancel set, so the buttons are added by hand. Closing the dialog by
// its frame falls through both comparisons to -1.
int ask_yes_no_cancel(const Root&, const std::string& title, const std::string& text) {
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(d), "_Yes", GTK_RESPONSE_YES, "_No", GTK_RESPONSE_NO,
                           "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
    gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    int r = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    drain_events();
    return r == GTK_RESPONSE_YES ? 1 : r == GTK_RESPONSE_NO ? 0 : -1;
}

std::optional<std::string> choose_folder(const Root&, const std::string& title) {
    GtkWidget* d = gtk_file_chooser_dialog_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    std::optional<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
        // The name is null when the choice has no local path; otherwise GLib allocated it, so it
        // is copied and then freed.
        if (gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            if (*f)
                chosen = f;
            g_free(f);
        }
    }
    gtk_widget_destroy(d);
    drain_events();
    return chosen;
}

// Catches everything, because GTK callbacks call this and an exception must not unwind through C
// code. A failure is logged and quitting goes on.
void close_windows() {
    try {
        app_window::close_all();
    } catch (...) {
        tw::log_ignored("Closing the program's windows");
    }
}

void run_window(const Root&, const std::string& url, const std::function<void()>& stop,
                const std::string& version, const Event* quit_evt) {
    WindowState st{nullptr, url, stop, quit_evt};
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    st.window = w;
    gtk_window_set_title(GTK_WINDOW(w), "Tallyworth");
    gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
    GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_margin_start(frame, 18);
    gtk_widget_set_margin_end(frame, 18);
    gtk_widget_set_margin_top(frame, 14);
    gtk_widget_set_margin_bottom(frame, 14);
    gtk_container_add(GTK_CONTAINER(w), frame);
    gtk_box_pack_start(
        GTK_BOX(frame),
        label("<span size=\"13pt\" weight=\"bold\">Tallyworth is running</span>", 0, 0), FALSE,
        FALSE, 0);
    gtk_box_pack_start(GTK_BOX(frame),
                       label("<span foreground=\"#555\">" +
                                 escape("Version " + version + "  -  " + url) + "</span>",
                             2, 10),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(frame),
        label(escape(
                  "Your payroll opens in your web browser.\nClosing this window stops Tallyworth."),
              0, 10),
        FALSE, FALSE, 0);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_halign(row, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(frame), row, FALSE, FALSE, 0);
    GtkWidget* open_btn = gtk_button_new_with_label("Open Tallyworth");
    GtkWidget* quit_btn = gtk_button_new_with_label("Quit");
    gtk_widget_set_margin_start(quit_btn, 8);
    gtk_label_set_width_chars(GTK_LABEL(gtk_bin_get_child(GTK_BIN(open_btn))), 18);
    gtk_label_set_width_chars(GTK_LABEL(gtk_bin_get_child(GTK_BIN(quit_btn))), 10);
    gtk_box_pack_start(GTK_BOX(row), open_btn, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), quit_btn, FALSE, FALSE, 0);
    gtk_widget_set_can_default(open_btn, TRUE);
    gtk_window_set_default(GTK_WINDOW(w), open_btn);
    g_signal_connect(open_btn, "clicked", G_CALLBACK(open_browser), &st);
    g_signal_connect(quit_btn, "clicked", G_CALLBACK(on_quit_clicked), &st);
    g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), &st);
    // quit_app and watch_quit both end up here by destroying the window; the pointer is cleared
    // before the loop is told to stop.
    g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<WindowState*>(data)->window = nullptr;
                         gtk_main_quit();
                     }),
                     &st);
    if (std::string icon = packaging_file("icon.png"); browser_start::is_file(icon))
        gtk_window_set_default_icon_from_file(icon.c_str(), nullptr);
    guint timer = 0;
    if (quit_evt)
        timer = g_timeout_add(300, watch_quit, &st);
    gtk_widget_show_all(w);
    gtk_widget_grab_default(open_btn);
    gtk_window_present(GTK_WINDOW(w));
    gtk_main();
    // Found by its data and not its id: watch_quit may have removed the timer already, and then
    // this finds nothing and does no harm. A timer still left must go before st does, or it would
    // later fire with a dangling pointer.
    if (timer && st.quit_evt)
        g_source_remove_by_user_data(&st);
    drain_events();
}

// The environment decides first, so GTK is started only when a tray is still wanted. An empty
// platform_arg becomes "linux", which needs a non-blank PAYROLL_TRAY; "win32" passes without one.
// A PAYROLL_NO_TRAY of only spaces does not turn the tray off.
bool tray_module(const paths::Environ* environ, const std::string& platform_arg) {
    paths::Environ holder;
    const paths::Environ& env = environ ? *environ : (holder = paths::process_environ());
    std::string platform = platform_arg.empty() ? "linux" : platform_arg;
    auto no_tray = paths::env_get(env, "PAYROLL_NO_TRAY");
    if (no_tray && !text::strip(*no_tray).empty())
        return false;
    if (paths::env_get(env, "PAYROLL_NO_WINDOW"))
        return false;
    auto tray = paths::env_get(env, "PAYROLL_TRAY");
    if (!platform.starts_with("win") && !(tray && !text::strip(*tray).empty()))
        return false;
    // The tray needs GTK and a status-notifier host to show its icon; without them, the window.
    if (!gtk_init_check(nullptr, nullptr))
        return false;
    return notifier_host_present();
}

std::string tray_image() {
    for (const char* name : {"icon.png", "icon.ico"})
        if (std::string f = packaging_file(name); browser_start::is_file(f))
            return f;
    GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64);
    if (!square)
        throw std::runtime_error("cannot make the tray image");
    // The colour is packed as red, green, blue, alpha, so the final FF makes it opaque. A new
    // pixbuf's pixels are not cleared, so the fill must cover them.
    gdk_pixbuf_fill(square, 0x1F7A45FFu);
    // The indicator is given a file path, so the square has to be on disk. The process id in the
    // name keeps two running copies from sharing one file.
    std::string dir = g_get_user_runtime_dir();
    std::string path =
        lexical_path::join(dir, "tallyworth-tray-" + std::to_string(::getpid()) + ".png");
    GError* err = nullptr;
    bool ok = gdk_pixbuf_save(square, path.c_str(), "png", &err, nullptr);
    g_object_unref(square);
    if (!ok) {
        std::string why = err ? err->message : "unknown error";
        if (err)
            g_error_free(err);
        throw std::runtime_error("cannot write the tray image: " + why);
    }
    return path;
}

void run_tray(const std::string& url, const std::function<void()>& stop, const std::string& version,
              const Event* quit_evt) {
    std::string image = tray_image();
    TrayState st{url, stop};
    AppIndicator* icon =
        app_indicator_new("tallyworth", image.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!icon)
        throw std::runtime_error("the tray icon could not be made");
    app_indicator_set_title(icon, ("Tallyworth " + version + " - " + url).c_str());
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* open_item = gtk_menu_item_new_with_label("Open Tallyworth");
    GtkWidget* quit_item = gtk_menu_item_new_with_label("Quit");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), open_item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item);
    g_signal_connect(open_item, "activate", G_CALLBACK(tray_open), &st);
    g_signal_connect(quit_item, "activate", G_CALLBACK(tray_quit), &st);
    gtk_widget_show_all(menu);
    app_indicator_set_menu(icon, GTK_MENU(menu));
    // A middle click on the icon acts as the Open item, on desktops that pass it on.
    app_indicator_set_secondary_activate_target(icon, open_item);
    app_indicator_set_status(icon, APP_INDICATOR_STATUS_ACTIVE);
    notify_running();
    if (quit_evt) {
        // The wait blocks, so it gets its own thread, and stop then runs there and not on the main
        // thread. The thread is detached and may outlast this call, so it holds its own copy of
        // stop, while the event behind quit_evt must live as long as the thread waits. Linux
        // limits thread names to 15 characters, which this one fills exactly.
        std::thread([quit_evt, stop] {
            ::pthread_setname_np(::pthread_self(), "payroll-tray-qu");
            quit_evt->wait();
            stop();
            g_idle_add(quit_main, nullptr);
        }).detach();
    }
    gtk_main();
    // Passive hides the icon; the queued events are handled before the reference to it is dropped.
    app_indicator_set_status(icon, APP_INDICATOR_STATUS_PASSIVE);
    drain_events();
    g_object_unref(icon);
}

} // namespace tw::window
