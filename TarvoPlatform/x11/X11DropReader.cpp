#include "X11DropReader.h"

#include "X11Connection.h"

#include "TarvoCore/Log.h"
#include "TarvoPlatform/MimePasteboard.h"

#include <QCoreApplication>
#include <QFile>
#include <QMimeData>

#include <cstring>

namespace tarvo {

namespace {

bool isString(const QByteArray& type) {
    return type == "STRING" || type == "UTF8_STRING" || type == "TEXT";
}

// Browsers write links and HTML as UTF-16, with or without a byte order mark.
bool looksLikeUtf16(const QByteArray& bytes) {
    if (bytes.size() < 2)
        return false;
    const auto first = static_cast<quint8>(bytes.at(0));
    const auto second = static_cast<quint8>(bytes.at(1));
    return (first == 0xff && second == 0xfe) || (first == 0xfe && second == 0xff) ||
           (first != 0 && second == 0) || (first == 0 && second != 0);
}

} // namespace

X11DropReader::X11DropReader(X11Connection& connection)
    : m_connection(connection),
      m_reader(connection, connection.atom("XdndSelection"), deadlineMilliseconds) {
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(deadlineMilliseconds);
    QObject::connect(&m_deadline, &QTimer::timeout, &m_context, [this] { finish(false); });
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

X11DropReader::~X11DropReader() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    stop();
}

std::optional<std::shared_ptr<const QMimeData>> X11DropReader::takeReadAhead() {
    std::optional<std::shared_ptr<const QMimeData>> taken;
    taken.swap(m_ready);
    return taken;
}

QStringList X11DropReader::formatsOf(const QByteArrayList& offered) {
    QStringList formats;
    for (const QByteArray& type : offered) {
        QString format = QString::fromLatin1(type);
        if (isString(type))
            format = QStringLiteral("text/plain");
        else if (type == "PIXMAP")
            format = QStringLiteral("image/ppm");
        else if (type == "text/x-moz-url")
            format = QStringLiteral("text/uri-list");
        if (!format.isEmpty() && !formats.contains(format))
            formats.append(format);
    }
    return formats;
}

QByteArray X11DropReader::typeFor(const QString& format, const QByteArrayList& offered) {
    QByteArrayList candidates;
    if (format == QLatin1String("text/plain"))
        candidates = {"UTF8_STRING", "STRING", "TEXT"};
    else if (format == QLatin1String("text/uri-list"))
        candidates = {"text/uri-list", "text/x-moz-url"};
    candidates.append(format.toLatin1());
    for (const QByteArray& type : candidates) {
        // A pixmap is a server resource, not bytes.
        if (offered.contains(type) && type != "PIXMAP")
            return type;
    }
    return {};
}

QByteArray X11DropReader::converted(const QString& format, const QByteArray& type,
                                    QByteArray bytes) {
    if (format == QLatin1String("text/plain") && isString(type)) {
        if (bytes.endsWith('\0'))
            bytes.chop(1);
        return type == "UTF8_STRING" ? bytes : QString::fromLatin1(bytes).toUtf8();
    }
    if (format != QLatin1String("text/uri-list") && format != QLatin1String("text/html"))
        return bytes;
    if (looksLikeUtf16(bytes)) {
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                          bytes.size() / 2);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        // A browser's link is its address, a newline and its title.
        if (type == "text/x-moz-url")
            text = text.section(u'\n', 0, 0).trimmed() + QLatin1String("\r\n");
        return text.toUtf8();
    }
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
}

X11DropReader::Plan X11DropReader::planFor(const QByteArrayList& offered) {
    Plan plan{formatsOf(offered), {}};
    QMimeData listed;
    for (const QString& format : plan.formats)
        listed.setData(format, {});
    // A drop that offers a direct save is taken as the file its source
    // saves; its pictures are not read ahead, which a browser encodes anew
    // for every type asked for, a large one for seconds.
    const bool savesItself = offered.contains("XdndDirectSave0");
    for (const QString& format : MimePasteboard(listed).formatsToRead()) {
        const QByteArray type = typeFor(format, offered);
        if (type.isEmpty() ||
            (savesItself && (type.startsWith("image/") || type.contains("nativeimage"))))
            continue;
        plan.reads.emplace_back(format, type);
    }
    return plan;
}

bool X11DropReader::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
    if (e->format != 32)
        return false;
    quint32* data = e->data.data32;
    if (e->type == m_connection.atom("XdndEnter")) {
        stop();
        m_ready.reset();
        entered(data);
    } else if (e->type == m_connection.atom("XdndPosition")) {
        // Qt answers with the action the source proposed when the shelf asks
        // for a copy and the source proposed something else: a move would
        // have the source delete what the person dragged. The protocol lets
        // a target choose any action; proposing a copy leads Qt to answer
        // one in its status and at the end of the drop.
        const xcb_atom_t copy = m_connection.atom("XdndActionCopy");
        if (data[4] != XCB_NONE && data[4] != copy)
            data[4] = copy;
    } else if (e->type == m_connection.atom("XdndLeave")) {
        stop();
        m_source = XCB_NONE;
    } else if (e->type == m_connection.atom("XdndDrop")) {
        if (m_handedOver != 0 && data[4] == m_handedOver) {
            // The drop held back, handed to Qt now that its data is here.
            data[4] = 0;
            m_handedOver = 0;
            return false;
        }
        return holdBack(*e);
    }
    return false;
}

void X11DropReader::entered(const quint32* data) {
    m_source = data[0];
    std::vector<xcb_atom_t> types;
    if (data[1] & 1) {
        const auto list =
            m_connection.readProperty(m_source, m_connection.atom("XdndTypeList"), 4 * 1024);
        if (list && list->format == 32) {
            const auto* atoms = reinterpret_cast<const quint32*>(list->value.constData());
            types.assign(atoms, atoms + list->value.size() / 4);
        }
    } else {
        for (int i = 2; i < 5; ++i) {
            if (data[i] != XCB_NONE)
                types.push_back(data[i]);
        }
    }
    m_offered.clear();
    for (const QByteArray& name : m_connection.atomNames(types)) {
        if (!name.isEmpty())
            m_offered.append(name);
    }
}

bool X11DropReader::holdBack(const xcb_client_message_event_t& drop) {
    const xcb_window_t source = drop.data.data32[0];
    // Drags of this process's own are answered by it without waiting.
    if (source != m_source || m_connection.isOwnWindow(source) || m_reading)
        return false;
    const Plan plan = planFor(m_offered);
    auto data = std::make_shared<QMimeData>();
    for (const QString& format : plan.formats)
        data->setData(format, {});
    m_reading = Reading{drop, source, data, 0};
    const xcb_timestamp_t time = drop.data.data32[2];
    for (const auto& read : plan.reads) {
        ++m_reading->waiting;
        m_reader.read(m_connection.atom(read.second.constData()), time,
                      [this, format = read.first,
                       type = read.second](std::optional<X11Connection::Property> answer) {
                          if (!m_reading)
                              return;
                          if (answer)
                              m_reading->data->setData(format,
                                                       converted(format, type, answer->value));
                          if (--m_reading->waiting == 0)
                              finish(true);
                      });
    }
    if (!m_reading)
        return true; // finished at once
    if (m_reading->waiting == 0)
        finish(true);
    else
        m_deadline.start();
    return true;
}

void X11DropReader::finish(bool inTime) {
    if (!m_reading)
        return;
    Reading reading = std::move(*m_reading);
    m_reading.reset();
    m_deadline.stop();
    m_reader.cancel();
    if (inTime) {
        m_ready = std::shared_ptr<const QMimeData>(std::move(reading.data));
    } else {
        m_ready = std::shared_ptr<const QMimeData>();
        Log::drag().error(
            QStringLiteral("a drop from %1 failed: it did not hand its data over within %2 s")
                .arg(describe(reading.source))
                .arg(deadlineMilliseconds / 1000));
    }
    // Handed to Qt as the source sent it, marked in a field the protocol
    // keeps free, so that this filter lets it through.
    m_handedOver = (++m_drops << 8) | 0x5a;
    xcb_client_message_event_t event = reading.drop;
    event.response_type = XCB_CLIENT_MESSAGE;
    event.data.data32[4] = m_handedOver;
    xcb_send_event(m_connection.get(), 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    m_connection.flush();
    // What the handler did not take is of no use to a later drop.
    const quint32 drop = m_handedOver;
    QTimer::singleShot(deadlineMilliseconds, &m_context, [this, drop] {
        if (m_handedOver == drop) {
            m_handedOver = 0;
            m_ready.reset();
        }
    });
}

void X11DropReader::stop() {
    if (!m_reading)
        return;
    m_reading.reset();
    m_deadline.stop();
    m_reader.cancel();
}

QString X11DropReader::describe(xcb_window_t source) {
    QString name;
    if (const auto wmClass = m_connection.readProperty(source, XCB_ATOM_WM_CLASS, 1024)) {
        const QByteArrayList parts = wmClass->value.split('\0');
        name = QString::fromUtf8(parts.value(1).isEmpty() ? parts.value(0) : parts.value(1));
    }
    if (name.isEmpty()) {
        if (const auto pid = m_connection.readProperty(source, m_connection.atom("_NET_WM_PID"), 4);
            pid && pid->format == 32 && pid->value.size() == 4) {
            quint32 value = 0;
            std::memcpy(&value, pid->value.constData(), 4);
            QFile comm(QStringLiteral("/proc/%1/comm").arg(value));
            if (comm.open(QIODevice::ReadOnly))
                name = QString::fromUtf8(comm.readAll()).trimmed();
        }
    }
    const QString window = QStringLiteral("window 0x%1").arg(source, 0, 16);
    return name.isEmpty() ? window : QStringLiteral("%1 (%2)").arg(name, window);
}

} // namespace tarvo
