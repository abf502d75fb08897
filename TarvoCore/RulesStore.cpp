/*
 * Keeps the rules list and the application category map in memory and mirrors each to its own JSON
 * file through a background writer. The constructor reads both files once. It falls back to
 * defaults when a file is absent or fails to decode, and marks a file it could not read so that
 * file is never overwritten. Every change goes through save(), which encodes both files and hands
 * each to write(). The settings actions then wait for the writer and read flags its thread set,
 * undoing the in-memory change when a write did not land.
 */
#include "RulesStore.h"

#include "AtomicFile.h"
#include "BackgroundWriter.h"
#include "DefaultRules.h"
#include "DiskIO.h"
#include "FileError.h"
#include "Files.h"
#include "Json.h"
#include "Log.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace tarvo {

namespace {

constexpr char rulesName[] = "rules.json";
constexpr char categoriesName[] = "categories.json";
constexpr char copySuffix[] = ".bak";

// There are three outcomes: bytes (the file was read), error (a file is there but unreadable), or
// neither (no file), which the constructor treats as a first start.
struct ReadOutcome {
    std::optional<QByteArray> bytes;
    // There is a file, but it could not be read: not the same as none.
    std::optional<QString> error;
};

ReadOutcome readWhole(const QString& path) {
    try {
        const int fd = DiskIO::openForReading(path);
        QFile file;
        // On success AutoCloseHandle hands the descriptor to the QFile, which closes it when it
        // goes out of scope; on failure it is closed here.
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {std::nullopt, file.errorString()};
        }
        QByteArray bytes = file.readAll();
        // A read error part way through is reported as unreadable, so partial bytes are never
        // decoded.
        if (file.error() != QFileDevice::NoError)
            return {std::nullopt, file.errorString()};
        return {std::move(bytes), std::nullopt};
    } catch (const FileError& error) {
        // No file is not an error: the empty outcome lets the constructor keep the defaults
        // without logging anything.
        if (error.code() == ENOENT)
            return {};
        return {std::nullopt, error.description()};
    }
}

// One element that fails to decode throws out of the whole list, so the constructor keeps all
// default rules rather than a partial list. Each element carries its index ("0", "1", ...) as its
// path.
std::vector<Rule> decodeRules(const QByteArray& bytes) {
    const QJsonValue value = json::parse(bytes);
    if (!value.isArray())
        throw json::DecodingError::typeMismatch({}, QStringLiteral("Array<Any>"), value);
    const QJsonArray array = value.toArray();
    std::vector<Rule> rules;
    rules.reserve(static_cast<size_t>(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i)
        rules.push_back(Rule::fromJson(array.at(i), {QString::number(i)}));
    return rules;
}

QByteArray encodeRules(const std::vector<Rule>& rules) {
    QJsonArray array;
    for (const Rule& rule : rules)
        array.append(rule.toJson());
    return json::write(QJsonValue(array), json::Style::pretty);
}

QString lastComponent(const QString& path) {
    return QFileInfo(path).fileName();
}

} // namespace

// Only the data folder itself is created. For a data folder of "/home/u/.local/share" the result
// is "/home/u/.local/share/Tarvo", which the constructor creates.
QString RulesStore::defaultDirectory() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        throw FileError(QStringLiteral("find the data folder"), QStringLiteral("Tarvo"), ENOENT);
    Files::makeDirectories(data);
    return data + QStringLiteral("/Tarvo");
}

RulesStore::RulesStore(const QString& directory)
    : m_keepRulesCopy(std::make_shared<std::atomic<bool>>(false)),
      m_keepCategoriesCopy(std::make_shared<std::atomic<bool>>(false)),
      m_rulesWritten(std::make_shared<std::atomic<bool>>(true)),
      m_categoriesWritten(std::make_shared<std::atomic<bool>>(true)),
      m_writer(std::make_unique<BackgroundWriter>(QStringLiteral("com.tarvoapp.Tarvo.rules"))) {
    Files::makeDirectories(directory);
    // Builds the file paths with exactly one slash: "/d/Tarvo" and "/d/Tarvo/" both give
    // "/d/Tarvo/rules.json".
    const QString folder = directory.endsWith(u'/') ? directory : directory + u'/';
    m_rulesURL = folder + QLatin1String(rulesName);
    m_categoriesURL = folder + QLatin1String(categoriesName);
    for (const QString& path : {directory, m_rulesURL, m_categoriesURL})
        Files::tightenOne(path);

    // Defaults are set first, so every failed read below (absent, undecodable, unreadable) leaves
    // them in place.
    m_rules = DefaultRules::all();
    const ReadOutcome rules = readWhole(m_rulesURL);
    if (rules.bytes) {
        try {
            m_rules = decodeRules(*rules.bytes);
        } catch (const json::DecodingError&) {
            // The decode failure is not logged. The flag makes the first save copy the damaged
            // file to "rules.json.bak" before replacing it.
            m_keepRulesCopy->store(true);
        }
    } else if (rules.error) {
        // From here on write() refuses this file, so save() returns false while the defaults live
        // only in memory.
        m_rulesUnreadable = true;
        Log::core().error(
            QStringLiteral("%1; using the default rules and leaving the file as it is")
                .arg(*rules.error));
    }

    const ReadOutcome categories = readWhole(m_categoriesURL);
    if (categories.bytes) {
        try {
            // When this file is missing or does not decode, the categories stay a
            // default-constructed map.
            m_categories = AppCategoryMap::fromJson(json::parse(*categories.bytes));
        } catch (const json::DecodingError&) {
            m_keepCategoriesCopy->store(true);
        }
    } else if (categories.error) {
        m_categoriesUnreadable = true;
        Log::core().error(
            QStringLiteral("%1; using the default categories and leaving the file as it is")
                .arg(*categories.error));
    }
}

bool RulesStore::write(const QByteArray& data, const QString& path,
                       const std::shared_ptr<std::atomic<bool>>& keepCopy, bool unreadable) {
    // The user's file may only be unreadable for now; defaults must not win
    // over it for good.
    if (unreadable)
        return false;
    // The flag is picked by comparing against the rules path, so write() serves only the two store
    // files.
    const std::shared_ptr<std::atomic<bool>> written =
        path == m_rulesURL ? m_rulesWritten : m_categoriesWritten;
    // The task captures copies and shared pointers, never this, so everything it touches lives as
    // long as the task.
    m_writer->write(path, [data, path, keepCopy, written] {
        if (keepCopy->load()) {
            // Read again now: the copy is of what this write would replace.
            if (const auto old = readWhole(path).bytes) {
                const QString copy = path + QLatin1String(copySuffix);
                try {
                    AtomicFile::write(*old, copy);
                } catch (const FileError&) {
                    // Without the copy the old file must stay; the next save
                    // tries again.
                    Log::core().error(
                        QStringLiteral("could not write %1").arg(lastComponent(copy)));
                    // Marked as not written, so saveAndWait reports failure and the caller undoes
                    // its change; keepCopy stays set.
                    written->store(false);
                    return;
                }
            }
            // Also reached when the file could not be read again (for example, it was removed). No
            // copy is made, yet the flag is cleared, so later saves overwrite without copying.
            keepCopy->store(false);
        }
        try {
            AtomicFile::write(data, path);
            written->store(true);
        } catch (const FileError&) {
            Log::core().error(QStringLiteral("could not write %1").arg(lastComponent(path)));
            written->store(false);
        }
    });
    return true;
}

// Both files are handed over on every save, even when only one changed. The categories write is
// tried even when the rules file was refused, and onChange runs either way.
bool RulesStore::save() {
    const bool rulesWritten =
        write(encodeRules(m_rules), m_rulesURL, m_keepRulesCopy, m_rulesUnreadable);
    const bool categoriesWritten =
        write(json::write(m_categories.toJson(), json::Style::pretty), m_categoriesURL,
              m_keepCategoriesCopy, m_categoriesUnreadable);
    if (m_onChange)
        m_onChange();
    return rulesWritten && categoriesWritten;
}

RulesStore::~RulesStore() = default;

void RulesStore::waitForWrites() {
    m_writer->waitForIdle();
}

bool RulesStore::saveAndWait() {
    if (!save())
        return false;
    waitForWrites();
    // The flags are read only after the writer is idle, so they hold the outcome of the last write
    // of each file, including writes queued by earlier background saves.
    return m_rulesWritten->load() && m_categoriesWritten->load();
}

bool RulesStore::add(const Rule& rule) {
    m_rules.push_back(rule);
    // The rule is appended first so the save writes it. On failure it is removed again, and
    // onChange runs a second time so listeners see the list as it was.
    if (saveAndWait())
        return true;
    m_rules.pop_back();
    if (m_onChange)
        m_onChange();
    return false;
}

bool RulesStore::update(const Rule& rule) {
    const auto it = std::find_if(m_rules.begin(), m_rules.end(),
                                 [&](const Rule& r) { return r.id == rule.id; });
    if (it == m_rules.end())
        return true;
    *it = rule;
    // The rule editor's Save: the person waits for the answer, so this one
    // change is written before it returns.
    return saveAndWait();
}

bool RulesStore::remove(const QSet<QUuid>& ids) {
    const std::vector<Rule> before = m_rules;
    std::erase_if(m_rules, [&](const Rule& r) { return ids.contains(r.id); });
    if (saveAndWait())
        return true;
    // Restores the whole earlier list, so the removed rules come back in their old places.
    m_rules = before;
    if (m_onChange)
        m_onChange();
    return false;
}

// Example: with rules [A, B, C], move(A, 10) clamps to 2, erasing A gives [B, C], and inserting at
// 2 gives [B, C, A]; move(C, -1) clamps to 0 and gives [C, A, B]. Unlike add and remove, nothing
// waits or is undone.
void RulesStore::move(const QUuid& id, qsizetype index) {
    const auto it =
        std::find_if(m_rules.begin(), m_rules.end(), [&](const Rule& r) { return r.id == id; });
    if (it == m_rules.end())
        return;
    const auto from = static_cast<qsizetype>(it - m_rules.begin());
    const qsizetype to =
        std::clamp<qsizetype>(index, 0, static_cast<qsizetype>(m_rules.size()) - 1);
    if (from == to)
        return;
    Rule rule = std::move(*it);
    m_rules.erase(it);
    m_rules.insert(m_rules.begin() + to, std::move(rule));
    save();
}

// Replaces every user rule without waiting for the write or keeping the earlier list.
void RulesStore::restoreDefaults() {
    m_rules = DefaultRules::all();
    save();
}

bool RulesStore::changeCategories(const std::function<void(AppCategoryMap&)>& change) {
    // The whole map is copied so any change the callback makes can be undone with one assignment.
    const AppCategoryMap before = m_categories;
    change(m_categories);
    if (saveAndWait())
        return true;
    m_categories = before;
    if (m_onChange)
        m_onChange();
    return false;
}

bool RulesStore::setCategory(AppCategory category, const QString& bundleID) {
    return changeCategories([&](AppCategoryMap& map) { map.setCategory(category, bundleID); });
}

bool RulesStore::noteSeen(const QString& bundleID) {
    // A save is queued only for a new identifier and is not waited for, so the returned value says
    // nothing about the write.
    const bool isNew = m_categories.noteSeen(bundleID);
    if (isNew)
        save();
    return isNew;
}

bool RulesStore::pinApp(const QString& bundleID) {
    return changeCategories([&](AppCategoryMap& map) { map.pin(bundleID); });
}

bool RulesStore::unpinApp(const QString& bundleID) {
    return changeCategories([&](AppCategoryMap& map) { map.unpin(bundleID); });
}

bool RulesStore::forgetApp(const QString& bundleID) {
    return changeCategories([&](AppCategoryMap& map) { map.forget(bundleID); });
}

} // namespace tarvo
