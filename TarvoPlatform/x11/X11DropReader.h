#pragma once

#include "X11SelectionReader.h"

#include "TarvoPlatform/DropReading.h"

#include <QAbstractNativeEventFilter>
#include <QByteArrayList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMimeData;

namespace tarvo {

class X11Connection;

// The target's side of drops from other programs onto this process's
// windows, below Qt, which answers them itself:
// - whatever action a source proposes, the answer is a copy: the shelf keeps
//   its own copy and never asks a source to delete what was dragged;
// - a drop is held back from Qt until the source has handed over what the
//   drop's handler will read, read here without waiting on the source and
//   with one deadline for the whole drop, and only then handed to Qt. Qt
//   would read each type as the handler asks, waiting on the source on the
//   main thread. A source that does not hand its data over in time fails
//   the drop. Main thread only.
class X11DropReader final : public DropReading, private QAbstractNativeEventFilter {
public:
    // Installs a filter on the Qt application's native events: made after
    // the other filters that watch the drop messages, it sees them first.
    explicit X11DropReader(X11Connection& connection);
    ~X11DropReader() override;
    X11DropReader(const X11DropReader&) = delete;
    X11DropReader& operator=(const X11DropReader&) = delete;

    std::optional<std::shared_ptr<const QMimeData>> takeReadAhead() override;

    // How long a source may take to hand over everything a drop reads.
    static constexpr int deadlineMilliseconds = 5000;

    // How Qt names the data of a drop whose source offers the types named
    // `offered`, so that what is read here reads as Qt's own drop data:
    // the formats listed, in order and without repeats;
    static QStringList formatsOf(const QByteArrayList& offered);
    // the type read for a format; empty when none of `offered` carries it;
    static QByteArray typeFor(const QString& format, const QByteArrayList& offered);
    // and the bytes of a format from the answer for `type`.
    static QByteArray converted(const QString& format, const QByteArray& type, QByteArray bytes);

    // What is read for a drop offering `offered`: the formats listed, and
    // each format the drop's handler may ask for with the type read for it;
    // no pictures for a drop that offers a direct save.
    // The data lists every format, read or not: whether a drop offers a
    // direct save, or the bytes that may stand for it, is told by its list.
    struct Plan {
        QStringList formats;
        std::vector<std::pair<QString, QByteArray>> reads;
    };
    static Plan planFor(const QByteArrayList& offered);

private:
    struct Reading {
        xcb_client_message_event_t drop{};
        xcb_window_t source = XCB_NONE;
        std::shared_ptr<QMimeData> data;
        int waiting = 0;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void entered(const quint32* data);
    // Starts reading for a drop: false when it is left to Qt.
    bool holdBack(const xcb_client_message_event_t& drop);
    void finish(bool inTime);
    void stop();
    // The program behind a source window, for the log.
    QString describe(xcb_window_t source);

    X11Connection& m_connection;
    X11SelectionReader m_reader;
    QTimer m_deadline;
    QObject m_context; // for callbacks that must not outlive this object
    xcb_window_t m_source = XCB_NONE;
    QByteArrayList m_offered;
    std::optional<Reading> m_reading;
    // The drop handed to Qt and the data read for it, until its handler takes it.
    quint32 m_handedOver = 0;
    quint32 m_drops = 0;
    std::optional<std::shared_ptr<const QMimeData>> m_ready;
};

} // namespace tarvo
