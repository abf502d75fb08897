// The desktop's display settings are kept once read, and read again when the
// settings manager changes them or another manager takes over.
#include "TarvoPlatform/x11/X11Connection.h"
#include "TarvoPlatform/x11/X11DisplayOptions.h"
#include "TarvoPlatform/x11/XSettings.h"

#include "support/X11TestTools.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>

#include <xcb/xcb.h>

#include <memory>

using namespace tarvo;

namespace {

using tarvo::test::waitFor;

// A settings manager of the test's own: a window of a second connection that
// owns the screen's XSETTINGS selection and carries the settings.
class SettingsManager {
public:
    explicit SettingsManager(X11Connection& connection) : m_connection(connection) {
        m_window = m_connection.makeInputOnlyWindow();
    }
    ~SettingsManager() { xcb_destroy_window(m_connection.get(), m_window); }

    void publish(bool animations, const QByteArray& theme) {
        QHash<QByteArray, XSettings::Value> settings;
        settings.insert("Net/EnableAnimations", qint32{animations ? 1 : 0});
        settings.insert("Net/ThemeName", theme);
        const QByteArray data = XSettings::serialize(settings);
        const xcb_atom_t property = m_connection.atom("_XSETTINGS_SETTINGS");
        xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, m_window, property,
                            property, 8, quint32(data.size()), data.constData());
        m_connection.flush();
    }
    void takeSelection() {
        xcb_set_selection_owner(m_connection.get(), m_window, m_connection.atom("_XSETTINGS_S0"),
                                XCB_CURRENT_TIME);
        m_connection.sync();
    }

private:
    X11Connection& m_connection;
    xcb_window_t m_window = XCB_NONE;
};

TEST(X11DisplayOptions, FollowsTheSettingsManagerAndItsSuccessor) {
    // GSettings in memory, so nothing of the user's is read or written.
    qputenv("GSETTINGS_BACKEND", "memory");
    std::unique_ptr<X11Connection> ours = X11Connection::open();
    std::unique_ptr<X11Connection> managers = X11Connection::open();
    ASSERT_TRUE(ours && managers);
    // Answers are kept only where GLib's main loop runs, as in the program.
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_TRUE(dispatcher && dispatcher->inherits("QEventDispatcherGlib"));
    X11DisplayOptions options(ours.get());

    SettingsManager first(*managers);
    first.publish(true, "Adwaita");
    first.takeSelection();
    ASSERT_TRUE(waitFor([&] { return !options.reduceMotion(); }, 10000));
    EXPECT_FALSE(options.increaseContrast());

    // The same manager changes its settings.
    first.publish(false, "Adwaita");
    EXPECT_TRUE(waitFor([&] { return options.reduceMotion(); }, 10000));

    // Another manager takes over with settings of its own.
    SettingsManager second(*managers);
    second.publish(false, "HighContrast");
    second.takeSelection();
    EXPECT_TRUE(waitFor([&] { return options.increaseContrast(); }, 10000));
    EXPECT_TRUE(options.reduceTransparency());

    // The new manager's own change is followed too.
    second.publish(true, "HighContrast");
    EXPECT_TRUE(waitFor([&] { return !options.reduceMotion(); }, 10000));
}

} // namespace
