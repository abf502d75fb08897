/*
 * Wraps a QMimeData, held by reference, so the shelf can read it by type identifier. TypeMapping
 * turns each identifier into MIME formats and back. `format` picks the offered format that answers
 * a type, and `data`, `string` and `formatsToRead` build on it. Links come from the URL list or,
 * failing that, from the two link formats through `mozURL`, whose first line is the URL and second
 * the title. Nothing is cached: every call reads the QMimeData again.
 */
#include "MimePasteboard.h"

#include "TypeMapping.h"

#include <QMimeData>

namespace tarvo {

namespace {

// Mozilla's link type is UTF-16 in the host's order, "URL\nTitle"; some
// writers use UTF-8.
QString decodeMozText(const QByteArray& bytes) {
    // An even size holding a NUL byte is read as UTF-16, since ASCII in UTF-16 has a zero in every
    // pair: the 4 bytes "h\0i\0" give "hi", while 3 bytes or a NUL-free buffer are read as UTF-8.
    const bool utf16 = bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes.contains('\0');
    if (!utf16)
        return QString::fromUtf8(bytes);
    // The length is in 16-bit units, so 10 bytes make 5 of them.
    QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    // A leading U+FEFF is dropped so that the first line still parses as a URL.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace

MimePasteboard::MimePasteboard(const QMimeData& data, DropPromises* promises, qint64 changeCount)
    : m_data(data), m_promises(promises), m_changeCount(changeCount) {}

std::optional<QStringList> MimePasteboard::types() const {
    const QStringList formats = m_data.formats();
    // Data with no formats at all answers none rather than an empty list.
    if (formats.isEmpty())
        return std::nullopt;
    return TypeMapping::identifiers(formats);
}

// The first of the data's formats that carries `type`.
std::optional<QString> MimePasteboard::format(const QString& type) const {
    const QStringList formats = m_data.formats();
    // The outer loop runs over TypeMapping's MIME types in their order, so the earliest of them
    // wins even when the data offers a later one first. An offered format matches when, ignoring
    // case, it equals the MIME type whole or up to its first ';', so "text/plain;charset=utf-8"
    // matches "text/plain". It must also map back to `type`.
    for (const QString& mime : TypeMapping::mimeTypes(type)) {
        for (const QString& offered : formats) {
            if (TypeMapping::identifiers(offered).contains(type) &&
                (offered.compare(mime, Qt::CaseInsensitive) == 0 ||
                 offered.section(u';', 0, 0).trimmed().compare(mime, Qt::CaseInsensitive) == 0))
                return offered;
        }
    }
    // For images alone, any offered format that maps to the image type answers, even one not in
    // TypeMapping's list for it.
    if (type == TypeIdentifier::image) {
        for (const QString& offered : formats) {
            if (TypeMapping::identifiers(offered).contains(type))
                return offered;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> MimePasteboard::data(const QString& type) const {
    const std::optional<QString> mime = format(type);
    if (!mime)
        return std::nullopt;
    return m_data.data(*mime);
}

std::optional<std::pair<QUrl, QString>> MimePasteboard::mozURL() const {
    for (const QString& mime :
         {QStringLiteral("text/x-moz-url"), QStringLiteral("_NETSCAPE_URL")}) {
        if (!m_data.hasFormat(mime))
            continue;
        const QStringList lines = decodeMozText(m_data.data(mime)).split(u'\n');
        const QUrl url(lines.value(0).trimmed(), QUrl::StrictMode);
        if (url.isValid() && !url.isRelative())
            return std::pair{url, lines.value(1).trimmed()};
    }
    return std::nullopt;
}

std::optional<QString> MimePasteboard::string(const QString& type) const {
    // The link's second line, its title, answers the URL-name type; a link with an empty title
    // gives none.
    if (type == TypeIdentifier::urlName) {
        const auto link = mozURL();
        if (!link || link->second.isEmpty())
            return std::nullopt;
        return link->second;
    }
    if (type == TypeIdentifier::utf8PlainText) {
        // Qt would also read the URLs as text: only real text counts here.
        if (!format(type))
            return std::nullopt;
        // Toolkits write the line ends of their text/plain targets as CR LF,
        // whatever the text had: the same text must make the same item.
        QString text = m_data.text();
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        return text;
    }
    const std::optional<QByteArray> bytes = data(type);
    if (!bytes)
        return std::nullopt;
    // Every other type is its bytes read as UTF-8, whatever charset the format names.
    return QString::fromUtf8(*bytes);
}

QList<QUrl> MimePasteboard::readURLs(bool fileURLsOnly) const {
    QList<QUrl> urls;
    if (m_data.hasUrls()) {
        for (const QUrl& url : m_data.urls()) {
            // A single invalid or relative URL empties the whole result, not just that entry.
            if (!url.isValid() || url.isRelative())
                return {};
            urls.append(url);
        }
    } else if (const auto link = mozURL()) {
        urls.append(link->first);
    }
    // The filter runs last, so a list of web links alone ends empty.
    if (fileURLsOnly)
        urls.removeIf([](const QUrl& url) { return !url.isLocalFile(); });
    return urls;
}

QStringList MimePasteboard::formatsToRead() const {
    QStringList wanted;
    // Keeps the first-seen order and skips duplicates.
    const auto add = [&](const QString& mime) {
        if (!wanted.contains(mime) && mime != TypeIdentifier::directSave &&
            mime != QLatin1String("application/octet-stream"))
            wanted.append(mime);
    };
    for (const QString& type : types().value_or(QStringList())) {
        if (const std::optional<QString> mime = format(type))
            add(*mime);
    }
    // What `text()`, `urls()` and the link reads take besides.
    for (const char* mime : {"text/uri-list", "text/x-moz-url", "_NETSCAPE_URL",
                             "text/plain;charset=utf-8", "text/plain"}) {
        if (m_data.hasFormat(QLatin1String(mime)))
            add(QLatin1String(mime));
    }
    return wanted;
}

std::vector<std::shared_ptr<FilePromiseReceiver>> MimePasteboard::readFilePromiseReceivers() const {
    if (!m_promises)
        return {};
    const QStringList formats = m_data.formats();
    // Any readable promise type being offered hands the whole QMimeData to the promises object;
    // otherwise there are no receivers.
    for (const QString& type : FilePromiseReceiver::readableDraggedTypes()) {
        for (const QString& mime : TypeMapping::mimeTypes(type)) {
            if (formats.contains(mime))
                return m_promises->receivers(m_data);
        }
    }
    return {};
}

} // namespace tarvo
