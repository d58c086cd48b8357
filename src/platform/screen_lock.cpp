#include "platform/screen_lock.hpp"

#include <gio/gio.h>

namespace tw::screen_lock {

namespace {

constexpr const char* LOGIN1 = "org.freedesktop.login1";
// "auto" is the caller's own session, or the person's graphical session when the program was
// started outside one (from a user service, say).
constexpr const char* SESSION_PATH = "/org/freedesktop/login1/session/auto";
constexpr int CALL_TIMEOUT_MS = 1000;

// A connection of our own, never the shared one: a shared bus connection ends the whole process
// when the bus goes away.
GDBusConnection* connect(const std::string& address) {
    GError* err = nullptr;
    gchar* addr = address.empty()
                      ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &err)
                      : g_strdup(address.c_str());
    if (!addr) {
        g_clear_error(&err);
        return nullptr;
    }
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        addr,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(addr);
    g_clear_error(&err);
    if (conn)
        g_dbus_connection_set_exit_on_close(conn, FALSE);
    return conn;
}

} // namespace

bool locked_hint(GVariant* reply) {
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)")))
        return false;
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    const bool locked =
        g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
    g_variant_unref(inner);
    return locked;
}

LoginBus::LoginBus(std::string address) : address_(std::move(address)) {}

LoginBus::~LoginBus() {
    if (conn_) {
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
    }
}

bool LoginBus::locked() {
    std::lock_guard guard(mutex_);
    if (conn_ && g_dbus_connection_is_closed(conn_))
        g_clear_object(&conn_);
    if (!conn_)
        conn_ = connect(address_);
    if (!conn_)
        return false;
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, LOGIN1, SESSION_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, &err);
    g_clear_error(&err);
    const bool locked = locked_hint(reply);
    if (reply)
        g_variant_unref(reply);
    return locked;
}

bool desktop_locked() {
    static LoginBus* bus = new LoginBus(); // lives as long as the process: the watcher never stops
    return bus->locked();
}

} // namespace tw::screen_lock
