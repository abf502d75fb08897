// GLib's headers come before Qt's, whose `signals` keyword they use as a name.
#include <gio/gio.h>

#include "TarvoPlatform/memory/MemoryDisplayOptions.h"
#include "TarvoPlatform/x11/X11DisplayOptions.h"
#include "TarvoPlatform/x11/XSettings.h"

#include <gtest/gtest.h>

using namespace tarvo;

// A serialize and parse round trip must return the same hash for integer, string and colour values
// alike.
TEST(XSettings, ReadsWhatAManagerWrites) {
    QHash<QByteArray, XSettings::Value> settings;
    settings.insert("Net/EnableAnimations", qint32{0});
    settings.insert("Net/ThemeName", QByteArray("HighContrast"));
    settings.insert("Gtk/CursorThemeName", QByteArray("Adwaita"));
    settings.insert("Gtk/Color", XSettings::Color{1, 2, 3, 4});
    const auto parsed = XSettings::parse(XSettings::serialize(settings));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, settings);
}

// Every proper prefix of the serialized data, down to the empty one, must be refused.
TEST(XSettings, RefusesDataCutShortOrMalformed) {
    QHash<QByteArray, XSettings::Value> settings;
    settings.insert("Net/ThemeName", QByteArray("Greybird"));
    const QByteArray whole = XSettings::serialize(settings);
    for (qsizetype cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(XSettings::parse(whole.left(cut)).has_value()) << cut;
    // A first byte that names neither byte order is refused.
    QByteArray badOrder = whole;
    badOrder[0] = 7;
    EXPECT_FALSE(XSettings::parse(badOrder).has_value());
    // A string length far beyond the bytes that remain must make parse fail rather than read on.
    QByteArray hugeString = whole;
    // The string's length field, after the 12-byte header, the 4-byte entry
    // head, the padded 16-byte name and the 4-byte serial.
    hugeString[36] = '\xff';
    hugeString[37] = '\xff';
    EXPECT_FALSE(XSettings::parse(hugeString).has_value());
}

TEST(XSettings, ReadsBigEndianData) {
    // One integer setting "A" = 1, written by a big-endian manager.
    const QByteArray data = QByteArray::fromHex("01000000"
                                                "00000001"
                                                "00000001"
                                                "00000001"
                                                "41000000"
                                                "00000000"
                                                "00000001");
    // Parse takes its byte order from the data itself, so big-endian input must parse on any host.
    const auto parsed = XSettings::parse(data);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->value("A"), XSettings::Value(qint32{1}));
}

// Checks which desktop sources decide reduced motion and increased contrast, and which theme names
// count as high contrast.
TEST(DisplayOptions, DesktopSourcesDecide) {
    using Sources = X11DisplayOptions::Sources;
    QHash<QByteArray, XSettings::Value> still;
    still.insert("Net/EnableAnimations", qint32{0});
    QHash<QByteArray, XSettings::Value> moving;
    moving.insert("Net/EnableAnimations", qint32{1});
    moving.insert("Net/ThemeName", QByteArray("Adwaita-dark"));
    QHash<QByteArray, XSettings::Value> contrast;
    contrast.insert("Net/ThemeName", QByteArray("HighContrastInverse"));

    struct Case {
        const char* name;
        Sources sources;
        bool reduceMotion;
        bool increaseContrast;
    };
    // Sources fields by position: the XSETTINGS values, GNOME's enable-animations, GNOME's
    // high-contrast flag and GNOME's theme name; an empty brace means that value is not known. In
    // "GNOME turns animations off", XSETTINGS says 1 while GNOME says false, and reduceMotion
    // comes out true.
    const Case cases[] = {
        {"nothing known", {}, false, false},
        {"animations off in XSETTINGS", {still, {}, {}, {}}, true, false},
        {"animations on", {moving, true, false, QByteArray("Adwaita")}, false, false},
        {"GNOME turns animations off", {moving, false, {}, {}}, true, false},
        {"high-contrast theme in XSETTINGS", {contrast, {}, {}, {}}, false, true},
        {"GNOME high contrast", {{}, {}, true, {}}, false, true},
        {"GNOME high-contrast theme", {{}, {}, false, QByteArray("HighContrast")}, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11DisplayOptions::reduceMotion(c.sources), c.reduceMotion) << c.name;
        EXPECT_EQ(X11DisplayOptions::increaseContrast(c.sources), c.increaseContrast) << c.name;
    }
    // Spellings that differ in case, hyphen or space are all accepted, while a bare "Contrast" is
    // rejected.
    for (const char* theme :
         {"HighContrast", "Adwaita-highcontrast", "high-contrast", "High Contrast"})
        EXPECT_TRUE(X11DisplayOptions::isHighContrastTheme(theme)) << theme;
    for (const char* theme : {"Adwaita", "Greybird-dark", "Contrast"})
        EXPECT_FALSE(X11DisplayOptions::isHighContrastTheme(theme)) << theme;
}

// It is set before any settings object is made in this test, so the user's stored settings are
// never read or written.
TEST(DisplayOptions, WithoutADisplayTheGnomeSettingsAnswerOrNothing) {
    // GSettings in memory, so nothing of the user's is read or written.
    qputenv("GSETTINGS_BACKEND", "memory");
    // With no display only GNOME's defaults can answer, and neither option is on. Reduced
    // transparency must follow increased contrast.
    X11DisplayOptions options(nullptr);
    EXPECT_FALSE(options.reduceMotion());
    EXPECT_FALSE(options.increaseContrast());
    EXPECT_EQ(options.reduceTransparency(), options.increaseContrast());

    // The in-memory options report what was set and leave the rest off.
    MemoryDisplayOptions memory;
    memory.setReduceMotion(true);
    EXPECT_TRUE(memory.reduceMotion());
    EXPECT_FALSE(memory.increaseContrast());
}

// The options must see a GSettings change made after their first read, without being rebuilt.
TEST(DisplayOptions, AGnomeSettingChangedAfterAReadIsSeenAtTheNextRead) {
    qputenv("GSETTINGS_BACKEND", "memory");
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
               : nullptr;
    // Without the schema there is nothing to change, so the test is skipped instead of failed.
    if (!schema)
        GTEST_SKIP() << "GNOME's interface settings are not installed";
    // Uses the same memory backend as the options, so its writes reach them.
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    X11DisplayOptions options(nullptr);
    EXPECT_FALSE(options.reduceMotion());
    // The options keep their settings objects from the first read on.
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(options.reduceMotion());
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_FALSE(options.reduceMotion());
    g_settings_set_string(settings, "gtk-theme", "HighContrast");
    EXPECT_TRUE(options.increaseContrast());
    // Both keys are reset so that later tests in the same process start from the defaults.
    g_settings_reset(settings, "gtk-theme");
    g_settings_reset(settings, "enable-animations");
    EXPECT_FALSE(options.increaseContrast());
    g_object_unref(settings);
    g_settings_schema_unref(schema);
}
