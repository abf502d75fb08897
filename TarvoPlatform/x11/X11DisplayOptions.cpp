/*
 * Tells whether the desktop asks for less motion or more contrast, from the XSettings manager's
 * property on the X server and from GNOME's GSettings schemas. Answers are kept in mutable
 * optionals that `forget` clears when a schema's "changed" signal fires, when XFixes reports a new
 * owner of the XSettings selection, or when that owner's `_XSETTINGS_SETTINGS` property changes. A
 * kept answer is used only while `keepsAnswers` holds, that is, while those notices can arrive at
 * all. Each XSettings read moves the PropertyChange watch to the selection's current owner before
 * reading its property.
 */
#include "X11DisplayOptions.h"

#include "X11Connection.h"
#include "X11Reply.h"

#include <QAbstractEventDispatcher>

#include <gio/gio.h>
#include <xcb/xfixes.h>

#include <memory>

namespace tarvo {

namespace {

// Deleters that hand GLib references back when the owning unique_ptr is destroyed.
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* a11ySchema = "org.gnome.desktop.a11y.interface";

// The settings of one GNOME schema, none when it is not installed (asking
// GSettings for a missing schema would end the process).
struct Schema {
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema;
    std::unique_ptr<GSettings, ObjectUnref> settings;
};

Schema gnomeSchema(const char* schemaId) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return {};
    Schema found;
    // The final argument asks the lookup to search the parent schema sources as well; the settings
    // object is built from the schema found rather than by id.
    found.schema.reset(g_settings_schema_source_lookup(source, schemaId, TRUE));
    if (found.schema)
        found.settings.reset(g_settings_new_full(found.schema.get(), nullptr, nullptr));
    return found;
}

// One GNOME setting, none when its key is not installed.
GVariant* gnomeValue(const Schema& schema, const char* key) {
    // The key is checked on the schema first, so a key missing from an older schema gives none
    // instead of a read.
    if (!schema.settings || !g_settings_schema_has_key(schema.schema.get(), key))
        return nullptr;
    return g_settings_get_value(schema.settings.get(), key);
}

std::optional<bool> gnomeBoolean(const Schema& schema, const char* key) {
    GVariant* value = gnomeValue(schema, key);
    if (!value)
        return std::nullopt;
    std::optional<bool> result;
    // A value of another type gives none; it is unreferenced either way.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        result = g_variant_get_boolean(value) != FALSE;
    g_variant_unref(value);
    return result;
}

std::optional<QByteArray> gnomeString(const Schema& schema, const char* key) {
    GVariant* value = gnomeValue(schema, key);
    if (!value)
        return std::nullopt;
    std::optional<QByteArray> result;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        result = QByteArray(g_variant_get_string(value, nullptr));
    g_variant_unref(value);
    return result;
}

} // namespace

// The GNOME schemas, kept for their change signals: GSettings only tells of
// a key read through the same object.
struct X11DisplayOptions::Gnome {
    Schema interface = gnomeSchema(interfaceSchema);
    Schema a11y = gnomeSchema(a11ySchema);
    std::vector<std::pair<GSettings*, gulong>> handlers;
};

// `m_selection` names the manager's selection for this screen, e.g. "_XSETTINGS_S0" for screen 0.
// Handlers are connected only for schemas that are installed; `+` turns the lambda into a plain
// function pointer, and the swapped connect passes `this` as its only argument.
X11DisplayOptions::X11DisplayOptions(X11Connection* connection, int screenNumber)
    : m_connection(connection), m_selection("_XSETTINGS_S" + QByteArray::number(screenNumber)),
      m_gnome(std::make_unique<Gnome>()) {
    for (GSettings* settings : {m_gnome->interface.settings.get(), m_gnome->a11y.settings.get()}) {
        if (!settings)
            continue;
        const gulong id = g_signal_connect_swapped(
            settings, "changed", G_CALLBACK(+[](X11DisplayOptions* self) { self->forget(); }),
            this);
        m_gnome->handlers.emplace_back(settings, id);
    }
    if (!m_connection)
        return;
    // Returns 0 without XFixes; `keepsAnswers` then stops answers from being kept.
    m_xfixesEvent = m_connection->watchSelection(
        m_connection->helperWindow(), m_connection->atom(m_selection.constData()),
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    m_connection->flush();
    m_listener =
        m_connection->addListener([this](const xcb_generic_event_t& e) { return handle(e); });
}

X11DisplayOptions::~X11DisplayOptions() {
    // Disconnected first, so no signal reaches `forget` once this object is gone.
    for (const auto& [settings, id] : m_gnome->handlers)
        g_signal_handler_disconnect(settings, id);
    if (!m_connection)
        return;
    m_connection->removeListener(m_listener);
    // Removes exactly the mask it added, leaving other watchers' masks on that window.
    if (m_watchedOwner != XCB_NONE)
        m_connection->removeEventMask(m_watchedOwner, XCB_EVENT_MASK_PROPERTY_CHANGE);
}

bool X11DisplayOptions::handle(const xcb_generic_event_t& event) {
    const quint8 type = event.response_type & 0x7f;
    // XFixes event codes are offsets from the extension's first event; `m_xfixesEvent` of 0 means
    // no XFixes, which the first test guards.
    if (m_xfixesEvent != 0 && type == m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto& e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (e.selection != m_connection->atom(m_selection.constData()))
            return false;
        // The next read asks for the new owner and moves the watch to it.
        forget();
        return true;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (m_watchedOwner != XCB_NONE && e.window == m_watchedOwner &&
            e.atom == m_connection->atom("_XSETTINGS_SETTINGS"))
            forget();
    }
    // Others may watch the same window.
    return false;
}

void X11DisplayOptions::forget() const {
    m_reduceMotion.reset();
    m_increaseContrast.reset();
}

// Answers are kept only when every change would clear them: with a connection this needs XFixes,
// and the GSettings signals need a GLib-based event dispatcher to be delivered.
bool X11DisplayOptions::keepsAnswers() const {
    if (m_connection && m_xfixesEvent == 0)
        return false;
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

std::optional<QHash<QByteArray, XSettings::Value>> X11DisplayOptions::readXSettings() const {
    if (!m_connection)
        return std::nullopt;
    xcb_connection_t* c = m_connection->get();
    const xcb_atom_t selection = m_connection->atom(m_selection.constData());
    const X11Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!reply)
        return std::nullopt;
    const xcb_window_t owner = reply->owner;
    // The watch is placed before the property is read, so no change falls between the two.
    if (owner != m_watchedOwner) {
        // Watched before it is read, so no change falls between the two.
        if (m_watchedOwner != XCB_NONE)
            m_connection->removeEventMask(m_watchedOwner, XCB_EVENT_MASK_PROPERTY_CHANGE);
        if (owner != XCB_NONE)
            m_connection->addEventMask(owner, XCB_EVENT_MASK_PROPERTY_CHANGE);
        m_watchedOwner = owner;
    }
    if (owner == XCB_NONE)
        return std::nullopt;
    const auto property =
        m_connection->readProperty(owner, m_connection->atom("_XSETTINGS_SETTINGS"), 1 << 20);
    // Only a whole 8-bit value (at most 1 MiB) is parsed.
    if (!property || property->format != 8 || property->truncated)
        return std::nullopt;
    return XSettings::parse(property->value);
}

X11DisplayOptions::Sources X11DisplayOptions::read(bool forMotion) const {
    Sources sources;
    sources.xsettings = readXSettings();
    if (forMotion) {
        sources.gnomeAnimations = gnomeBoolean(m_gnome->interface, "enable-animations");
    } else {
        sources.gnomeHighContrast = gnomeBoolean(m_gnome->a11y, "high-contrast");
        sources.gnomeTheme = gnomeString(m_gnome->interface, "gtk-theme");
    }
    return sources;
}

// Without `keepsAnswers` every call reads the sources again.
bool X11DisplayOptions::reduceMotion() const {
    if (m_reduceMotion && keepsAnswers())
        return *m_reduceMotion;
    // Reads only the sources the motion answer uses: XSettings and "enable-animations".
    m_reduceMotion = reduceMotion(read(true));
    return *m_reduceMotion;
}

bool X11DisplayOptions::reduceTransparency() const {
    return increaseContrast();
}

bool X11DisplayOptions::increaseContrast() const {
    if (m_increaseContrast && keepsAnswers())
        return *m_increaseContrast;
    m_increaseContrast = increaseContrast(read(false));
    return *m_increaseContrast;
}

// XSettings decides only when "Net/EnableAnimations" is the integer 0; otherwise GNOME does, and
// an unset GNOME key compares unequal to false, so the result is false.
bool X11DisplayOptions::reduceMotion(const Sources& sources) {
    if (sources.xsettings) {
        const auto it = sources.xsettings->find("Net/EnableAnimations");
        if (it != sources.xsettings->end()) {
            if (const auto* on = std::get_if<qint32>(&it.value()); on && *on == 0)
                return true;
        }
    }
    return sources.gnomeAnimations == false;
}

// Any one source saying so is enough: XSettings' theme name, GNOME's high-contrast flag, or
// GNOME's theme name.
bool X11DisplayOptions::increaseContrast(const Sources& sources) {
    if (sources.xsettings) {
        const auto it = sources.xsettings->find("Net/ThemeName");
        if (it != sources.xsettings->end()) {
            if (const auto* name = std::get_if<QByteArray>(&it.value());
                name && isHighContrastTheme(*name))
                return true;
        }
    }
    if (sources.gnomeHighContrast == true)
        return true;
    return sources.gnomeTheme && isHighContrastTheme(*sources.gnomeTheme);
}

bool X11DisplayOptions::isHighContrastTheme(const QByteArray& themeName) {
    // "HighContrast", "HighContrastInverse", "Adwaita-highcontrast", "high-contrast"...
    QByteArray name = themeName.toLower();
    // E.g. "Adwaita-highcontrast" becomes "adwaitahighcontrast" and "High Contrast" becomes
    // "highcontrast"; both match.
    name.replace('-', "").replace('_', "").replace(' ', "");
    return name.contains("highcontrast");
}

} // namespace tarvo
