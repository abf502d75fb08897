/*
 * Writes a text, rich-text or link item to a file of its own, for handing the item on as a file.
 * `textOf` picks the string an item stands for, and `write` uses it for text payloads, builds a
 * link file for URLs, and puts the result under a folder named after the item's id.
 */
#include "ChipFiles.h"

#include "TarvoConvert/OutputNaming.h"
#include "TarvoConvert/TextConverter.h"
#include "TarvoCore/AtomicFile.h"
#include "TarvoCore/FileError.h"
#include "TarvoCore/Log.h"
#include "TarvoDrag/DragData.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tarvo::ChipFiles {

// Plain text is returned as is, rich text as its plain form and a link fully encoded; any other
// payload falls back to the display name.
QString textOf(const Item& item) {
    if (const auto* text = item.payload.as<ItemPayload::Text>())
        return text->text;
    if (const auto* rich = item.payload.as<ItemPayload::RichText>())
        return rich->plain;
    if (const auto* link = item.payload.as<ItemPayload::Url>())
        return link->url.toString(QUrl::FullyEncoded);
    return item.displayName;
}

// Returns the written path, or nullopt for a payload that is neither link nor text and for a write
// that throws FileError (logged). Example: a link item with display name "Docs" goes to
// `<folder>/<id without braces>/<cleaned name>.desktop`, with "Docs" also as the title when the
// link has none.
std::optional<QString> write(const Item& item, const QString& folder) {
    const QString base = OutputNaming::cleanFileName(
        item.displayName.isEmpty() ? QStringLiteral("Text") : item.displayName);
    QString name;
    QByteArray bytes;
    if (const auto* link = item.payload.as<ItemPayload::Url>()) {
        name = base + QStringLiteral(".desktop");
        bytes = TextConverter::desktopLink(link->url, link->title.value_or(base));
    } else if (item.payload.is<ItemPayload::Text>() || item.payload.is<ItemPayload::RichText>()) {
        name = DragData::textFileName(base);
        bytes = textOf(item).toUtf8();
    } else {
        return std::nullopt;
    }
    // Each item in a folder of its own: two items may carry the same name.
    const QString path =
        QDir(folder).filePath(item.id.toString(QUuid::WithoutBraces) + u'/' + name);
    try {
        // The id folder must exist before the atomic write can place a file in it.
        QDir().mkpath(QFileInfo(path).path());
        AtomicFile::write(bytes, path, AtomicFile::Access::shared);
        return path;
    } catch (const FileError& error) {
        Log::core().error(QStringLiteral("chip file not written: %1").arg(error.description()));
        return std::nullopt;
    }
}

} // namespace tarvo::ChipFiles
