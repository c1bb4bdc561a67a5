/*
 * Serves org.kde.StatusNotifierWatcher on the session bus from a worker thread that has its own
 * GLib main context. start() spawns run() and waits on ready_ until run() has connected,
 * registered the object and won the bus name, or has failed. After that, run() iterates its
 * context until done_ is set. The GDBus callbacks answer on that thread: an item registration is
 * appended to items_ under mutex_ and announced again as a signal, and property reads report a
 * registered host and the recorded items. stop() sets done_ and wakes the context, so the loop
 * ends and the thread can be joined.
 */
#include "tests/ui_atspi/notifier_watcher.h"

#include <gio/gio.h>

#include <cstdlib>

#include "tests/support/wait.h"

namespace vt::test {

namespace {

// The introspection of the served interface; run() registers its first interface at
// /StatusNotifierWatcher, so the method and property names here are the ones the callbacks
// compare.
const char kIntrospection[] = R"(<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
    <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>
    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
    <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
    <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>
    <signal name='StatusNotifierHostRegistered'/>
  </interface>
</node>)";

// Handles every method call; only RegisterStatusNotifierItem changes state, and
// RegisterStatusNotifierHost is simply acknowledged.
void onMethod(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* item = nullptr;
        g_variant_get(parameters, "(&s)", &item);
        // An item may give its object path only: the sender names it then.
        std::string name = item ? item : "";
        // For example, "/StatusNotifierItem" sent by ":1.42" is recorded and signalled as
        // ":1.42/StatusNotifierItem", while a service name that does not start with '/' is kept as
        // given.
        if (!name.empty() && name[0] == '/')
            name = std::string(sender ? sender : "") + name;
        static_cast<NotifierWatcher*>(self)->registered(name);
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", name.c_str()), nullptr);
    }
    // Every call, recorded or not, gets an empty reply, so callers never see an error from this
    // watcher.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                     gpointer self)
{
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    // Any other property, which in the introspection can only be RegisteredStatusNotifierItems,
    // gets a copy of the items taken under the lock by items().
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const std::string& item : static_cast<NotifierWatcher*>(self)->items())
        g_variant_builder_add(&items, "s", item.c_str());
    return g_variant_builder_end(&items);
}

// No set_property handler, which matches the introspection where every property is read-only.
const GDBusInterfaceVTable kTable = {onMethod, onProperty, nullptr, {}};

}  // namespace

bool NotifierWatcher::start()
{
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    // The done_ in the predicate lets a failed run() release start() at once, instead of only
    // after kWaitLimit.
    if (!ready_.wait_for(lock, kWaitLimit, [&] { return started_ || done_; }))
        failure_ = "the watcher did not come up in time";
    return started_;
}

void NotifierWatcher::run()
{
    context_ = g_main_context_new();
    // Pushed before connecting, so that the connection's replies and the registered callbacks are
    // dispatched on this thread's context.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    std::string why;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // Without DBUS_SESSION_BUS_ADDRESS, connection_ stays null and the failure reads "no session
    // bus".
    if (address)
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    if (!connection_) {
        why = error ? error->message : "no session bus";
    } else if (g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0], &kTable,
                                                 this, nullptr, &error) == 0) {
        why = error->message;
    } else {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        guint32 result = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        if (result != 1)
            why = error ? error->message : "the name is taken";
    }
    g_clear_error(&error);
    g_dbus_node_info_unref(node);
    {
        std::lock_guard lock(mutex_);
        failure_ = why;
        started_ = why.empty();
        // On failure done_ is set here, so the loop below exits without iterating and stop() skips
        // the wakeup.
        done_ = !started_;
    }
    ready_.notify_all();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (done_)
                break;
        }
        // Blocks until a D-Bus message arrives or stop() calls g_main_context_wakeup, after which
        // done_ is checked again.
        g_main_context_iteration(context_, TRUE);
    }
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

void NotifierWatcher::stop()
{
    if (!thread_.joinable())
        return;
    {
        // Under the lock: the thread cannot pass its check of done_ and
        // release the context before it is woken.
        std::lock_guard lock(mutex_);
        if (started_ && !done_)
            g_main_context_wakeup(context_);
        done_ = true;
    }
    thread_.join();
}

std::vector<std::string> NotifierWatcher::items() const
{
    std::lock_guard lock(mutex_);
    return items_;
}

void NotifierWatcher::registered(const std::string& item)
{
    std::lock_guard lock(mutex_);
    items_.push_back(item);
}

}  // namespace vt::test
