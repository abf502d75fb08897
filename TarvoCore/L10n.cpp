/*
 * Looks up the texts the user sees by key in a JSON table read once from a Qt resource, falls back
 * to the key itself when the table lacks it, and fills numbered placeholders. The named helpers
 * each pass a fixed key and their arguments to `format`, which runs `text` and then `fill`, so all
 * of them share the one table built by `table()`. `formatSignatures` records those keys with the
 * kinds of their arguments so that the shipped table can be checked against the helpers. The link
 * getters return fixed strings and never touch the table.
 */
#include "L10n.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvo::L10n {

namespace {

constexpr char bundleName[] = "Tarvo_TarvoCore";
constexpr char tablePath[] = ":/Tarvo_TarvoCore.bundle/Localizable.json";

// A missing resource stops the process through qFatal instead of falling back. Bytes that do not
// parse as a JSON object give an empty object, so every lookup then returns its key. A value that
// is not a string is stored as an empty string by `toString()`.
QHash<QString, QString> loadTable() {
    QFile file(QString::fromLatin1(tablePath));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("unable to find bundle named %s", bundleName);
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    QHash<QString, QString> result;
    result.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        result.insert(it.key(), it.value().toString());
    return result;
}

// Resolves each key through `text` and keeps the order of `keys`; a key the table lacks appears as
// itself in the list.
QStringList list(std::initializer_list<const char*> keys) {
    QStringList result;
    for (const char* key : keys)
        result.append(text(QString::fromLatin1(key)));
    return result;
}

} // namespace

const QHash<QString, QString>& table() {
    // A function-local static is built once, on the first call, and C++ makes that first
    // initialization thread-safe; later calls share the same table.
    static const QHash<QString, QString> loaded = loadTable();
    return loaded;
}

QString text(const QString& key) {
    const auto& t = table();
    const auto it = t.constFind(key);
    return it == t.constEnd() ? key : it.value();
}

// Copies the pattern character by character in one pass, so text taken from an argument is never
// scanned again. With "%1 of %2" and {3, "x"} it gives "3 of x"; "%%" gives "%"; "%9" with two
// arguments stays "%9".
QString fill(const QString& pattern, const std::vector<Argument>& arguments) {
    QString out;
    out.reserve(pattern.size() + 16);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A "%" that is the last character has no placeholder after it and is copied as it is.
        if (c != u'%' || i + 1 >= pattern.size()) {
            out.append(c);
            continue;
        }
        const QChar next = pattern.at(i + 1);
        if (next == u'%') {
            out.append(u'%');
            ++i;
            continue;
        }
        // Only one digit is read, so "%12" becomes argument 1 followed by a literal "2". A
        // non-digit gives -1, so "%a" stays as written.
        const int n = next.digitValue();
        // An out-of-range or non-digit placeholder copies only the "%". The character after it is
        // copied unchanged on the next turn of the loop.
        if (n < 1 || static_cast<size_t>(n) > arguments.size()) {
            out.append(c);
            continue;
        }
        const Argument& argument = arguments[static_cast<size_t>(n - 1)];
        // Integers are written in plain decimal. Any other argument is the QString alternative of
        // the variant.
        if (const auto* number = std::get_if<qint64>(&argument))
            out.append(QString::number(*number));
        else
            out.append(std::get<QString>(argument));
        // Skips the digit that was just consumed.
        ++i;
    }
    return out;
}

QString format(const QString& key, std::initializer_list<Argument> arguments) {
    // The initializer list is copied into a vector because `fill` takes a vector.
    return fill(text(key), std::vector<Argument>(arguments));
}

const std::vector<FormatSignature>& formatSignatures() {
    using K = ArgumentKind;
    // Each entry must match the key and the argument order its helper below passes.
    // "a11y.tarvoOpenOne" lists no kinds because it is fetched through `text` with no arguments.
    static const std::vector<FormatSignature> signatures = {
        {"badge.formatWithSize", {K::text, K::integer}},
        {"tarvo.countChip", {K::integer}},
        {"tarvo.overflowChip", {K::integer}},
        {"tarvo.evicted", {K::integer}},
        {"badge.batch", {K::integer}},
        {"batch.confirm", {K::integer, K::text, K::integer}},
        {"batch.confirmNoResize", {K::integer, K::text}},
        {"ctx.remove", {K::text}},
        {"chip.sentTo", {K::text}},
        {"chip.pathCopied", {K::text}},
        {"chip.pastedInto", {K::text}},
        {"chip.failed", {K::text}},
        {"chip.handOff", {K::text}},
        {"context.addRule", {K::text}},
        {"rules.editorTitle", {K::text, K::text, K::text}},
        {"about.version", {K::text}},
        {"about.updateFound", {K::text}},
        {"about.updateFailedBecause", {K::text}},
        {"a11y.tarvoOpen", {K::integer}},
        {"a11y.tarvoOpenOne", {}},
        {"a11y.landed", {K::text}},
        {"a11y.alreadyOnShelf", {K::text}},
        {"general.hotkeyTaken", {K::text}},
        {"general.hotkeyTakenByWindowManager", {K::text, K::text}},
        {"general.hotkeyOpensWindowMenu", {K::text, K::text}},
        {"general.hotkeyTogglesFloatingFocus", {K::text, K::text}},
        {"general.hotkeyTakenFromWindowMenu", {K::text, K::text}},
        {"general.hotkeyUnknownKey", {K::text}},
    };
    return signatures;
}

// Each entry of L10nTexts.inc expands here into a no-argument function returning the text for its
// key. The header includes the same file with a declaring macro, so the two lists cannot drift
// apart.
#define TARVO_L10N_TEXT(member, key)                                                               \
    QString member() {                                                                             \
        return text(QStringLiteral(key));                                                          \
    }
#include "L10nTexts.inc"
#undef TARVO_L10N_TEXT

// The raw value is appended to a fixed prefix, so an unknown value shows as the composed key.
QString sourceType(const QString& rawValue) {
    return text(QStringLiteral("sourceType.") + rawValue);
}

QString category(const QString& rawValue) {
    return text(QStringLiteral("category.") + rawValue);
}

// Without a size the format name comes back as it was given, with no lookup.
QString badgeFormat(const QString& formatName, std::optional<qint64> maxPixels) {
    if (!maxPixels)
        return formatName;
    return format(QStringLiteral("badge.formatWithSize"), {formatName, *maxPixels});
}

QString countChip(qint64 count) {
    return format(QStringLiteral("tarvo.countChip"), {count});
}
QString overflowChip(qint64 count) {
    return format(QStringLiteral("tarvo.overflowChip"), {count});
}
QString evicted(qint64 count) {
    return format(QStringLiteral("tarvo.evicted"), {count});
}
QString badgeBatch(qint64 count) {
    return format(QStringLiteral("badge.batch"), {count});
}

// Whether `maxPixels` is present chooses between two keys, which take three and two arguments
// respectively.
QString batchConfirm(qint64 count, const QString& formatName, std::optional<qint64> maxPixels) {
    if (maxPixels)
        return format(QStringLiteral("batch.confirm"), {count, formatName, *maxPixels});
    return format(QStringLiteral("batch.confirmNoResize"), {count, formatName});
}

QString ctxRemove(const QString& name) {
    return format(QStringLiteral("ctx.remove"), {name});
}
QString sentTo(const QString& appName) {
    return format(QStringLiteral("chip.sentTo"), {appName});
}
QString pathCopied(const QString& t) {
    return format(QStringLiteral("chip.pathCopied"), {t});
}
QString pastedInto(const QString& appName) {
    return format(QStringLiteral("chip.pastedInto"), {appName});
}
QString chipFailed(const QString& t) {
    return format(QStringLiteral("chip.failed"), {t});
}
QString handOff(const QString& appName) {
    return format(QStringLiteral("chip.handOff"), {appName});
}
QString contextAddRule(const QString& appName) {
    return format(QStringLiteral("context.addRule"), {appName});
}
QString rulesEditorTitle(const QString& type, const QString& into, const QString& deliver) {
    return format(QStringLiteral("rules.editorTitle"), {type, into, deliver});
}
QString aboutVersion(const QString& v) {
    return format(QStringLiteral("about.version"), {v});
}
QString aboutUpdateFound(const QString& v) {
    return format(QStringLiteral("about.updateFound"), {v});
}

QString aboutUpdateFailedBecause(const QString& reason) {
    return format(QStringLiteral("about.updateFailedBecause"), {reason});
}

// A count of exactly one uses a separate key with no placeholder. Zero and every other count use
// the numbered form.
QString a11yTarvoOpen(qint64 count) {
    if (count == 1)
        return text(QStringLiteral("a11y.tarvoOpenOne"));
    return format(QStringLiteral("a11y.tarvoOpen"), {count});
}

QString a11yLanded(const QString& t) {
    return format(QStringLiteral("a11y.landed"), {t});
}

QString a11yAlreadyOnShelf(const QString& t) {
    return format(QStringLiteral("a11y.alreadyOnShelf"), {t});
}

QString hotkeyTaken(const QString& shortcut) {
    return format(QStringLiteral("general.hotkeyTaken"), {shortcut});
}

QString hotkeyTakenByWindowManager(const QString& shortcut, const QString& windowManager) {
    return format(QStringLiteral("general.hotkeyTakenByWindowManager"), {shortcut, windowManager});
}

QString hotkeyOpensWindowMenu(const QString& shortcut, const QString& windowManager) {
    return format(QStringLiteral("general.hotkeyOpensWindowMenu"), {shortcut, windowManager});
}

QString hotkeyTogglesFloatingFocus(const QString& shortcut, const QString& windowManager) {
    return format(QStringLiteral("general.hotkeyTogglesFloatingFocus"), {shortcut, windowManager});
}

QString hotkeyTakenFromWindowMenu(const QString& shortcut, const QString& windowManager) {
    return format(QStringLiteral("general.hotkeyTakenFromWindowMenu"), {shortcut, windowManager});
}

QString hotkeyUnknownKey(const QString& shortcut) {
    return format(QStringLiteral("general.hotkeyUnknownKey"), {shortcut});
}

// The titles come back in the order the keys are listed here.
QStringList menuBarTitles() {
    return list({"menu.open", "menu.undo", "menu.clear", "menu.settings", "menu.quit"});
}

QStringList settingsTabTitles() {
    return list(
        {"settings.tab.general", "settings.tab.rules", "settings.tab.apps", "settings.tab.about"});
}

// Any key the table lacks appears as the raw key in this list.
QStringList allButtonTitles() {
    return list({"batch.deliver",
                 "batch.originals",
                 "item.retry",
                 "permission.openSettings",
                 "permission.notNow",
                 "rules.add",
                 "rules.remove",
                 "rules.save",
                 "rules.cancel",
                 "about.checkForUpdates",
                 "onboarding.getStarted",
                 "onboarding.continue",
                 "onboarding.start",
                 "onboarding.back",
                 "onboarding.done",
                 "onboarding.skip",
                 "general.hotkeyRecord",
                 "context.quickLook",
                 "context.open",
                 "context.revealInFinder",
                 "context.copy",
                 "context.copyPath",
                 "context.remove"});
}

} // namespace tarvo::L10n

namespace tarvo::TarvoLinks {
// These are fixed strings with no table lookup, so they are the same in every language.
QString website() {
    return QStringLiteral("https://tarvoapp.com");
}
QString support() {
    return QStringLiteral("mailto:support@tarvoapp.com");
}
QString privacy() {
    return QStringLiteral("https://tarvoapp.com/privacy");
}
QString appcast() {
    return QStringLiteral("https://tarvoapp.com/appcast.xml");
}
} // namespace tarvo::TarvoLinks
