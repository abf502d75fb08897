/*
 * Queues reads of one selection and runs them one at a time. startNext deletes the next rotating
 * property on the reader's own window, sends the conversion request and starts the deadline.
 * handle, the connection listener, matches each SelectionNotify to the front read and then takes
 * the answer whole, cut at firstBytes, or in INCR pieces gathered from PropertyNotify events.
 * finish pops the front read, calls its callback and starts the next. A timeout finishes the read
 * with nothing.
 */
#include "X11SelectionReader.h"

#include <string>

namespace tarvo {

X11SelectionReader::X11SelectionReader(X11Connection& connection, xcb_atom_t selection,
                                       int milliseconds, int cap)
    : m_connection(connection), m_selection(selection), m_cap(cap), m_incr(connection.atom("INCR")),
      m_window(connection.makeInputOnlyWindow()) {
    // One atom per slot, so the fifth read uses slot 0 again.
    for (std::size_t i = 0; i < m_properties.size(); ++i)
        m_properties[i] = connection.atom(("TARVO_SELECTION_READ_" + std::to_string(i)).c_str());
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(milliseconds);
    // finish returns at once when no read is queued, so a late timeout does no harm.
    QObject::connect(&m_deadline, &QTimer::timeout, [this] { finish(std::nullopt); });
    // handle answers false for events about other windows or selections, so other listeners still
    // get them.
    m_listener =
        m_connection.addListener([this](const xcb_generic_event_t& e) { return handle(e); });
    m_connection.flush();
}

X11SelectionReader::~X11SelectionReader() {
    // The listener goes first: its lambda holds this, and no event may reach a destroyed reader.
    m_connection.removeListener(m_listener);
    xcb_destroy_window(m_connection.get(), m_window);
    m_connection.flush();
}

void X11SelectionReader::read(xcb_atom_t target, xcb_timestamp_t time, Done done,
                              quint32 firstBytes) {
    // A read asked while another is under way only waits in the queue; startNext sends nothing
    // while m_sent is set.
    m_reads.push_back({target, time, std::move(done), firstBytes});
    startNext();
}

void X11SelectionReader::cancel() {
    // The queue is swapped out and m_sent cleared before any callback runs, so a read asked from
    // inside a callback is kept and started, not cancelled with these.
    std::deque<Read> reads;
    reads.swap(m_reads);
    m_sent = false;
    m_pieces.reset();
    m_deadline.stop();
    for (Read& read : reads) {
        if (read.done)
            read.done(std::nullopt);
    }
}

void X11SelectionReader::startNext() {
    if (m_sent || m_reads.empty())
        return;
    const Read& read = m_reads.front();
    m_sent = true;
    m_property = m_properties[m_started++ % m_properties.size()];
    // What an earlier owner left there must not pass for this answer.
    xcb_delete_property(m_connection.get(), m_window, m_property);
    xcb_convert_selection(m_connection.get(), m_window, m_selection, read.target, m_property,
                          read.time);
    m_connection.flush();
    m_deadline.start();
}

void X11SelectionReader::finish(std::optional<X11Connection::Property> answer) {
    if (m_reads.empty())
        return;
    m_deadline.stop();
    // The read is moved out and popped before its callback, so the callback may queue or cancel
    // reads; startNext then sends whatever is at the front.
    Read read = std::move(m_reads.front());
    m_reads.pop_front();
    m_sent = false;
    m_pieces.reset();
    if (read.done)
        read.done(std::move(answer));
    startNext();
}

bool X11SelectionReader::handle(const xcb_generic_event_t& event) {
    // 0x7f clears the bit marking an event sent by another client.
    const quint8 type = event.response_type & 0x7f;
    if (type == XCB_SELECTION_NOTIFY) {
        const auto& e = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        if (e.requestor != m_window || e.selection != m_selection)
            return false;
        // An answer to a read that ended already, or to another owner, says
        // nothing of this one. Owners echo the request's time; a few old
        // ones say CurrentTime, which is believed of an answer written where
        // this read asked.
        if (!m_sent || m_pieces || e.target != m_reads.front().target ||
            (e.property != XCB_NONE && e.property != m_property))
            return true;
        // Any time other than the request's own is refused, except CurrentTime with a property.
        if (e.time != m_reads.front().time &&
            (e.time != XCB_CURRENT_TIME || e.property == XCB_NONE))
            return true;
        if (e.property == XCB_NONE) {
            finish(std::nullopt);
            return true;
        }
        const quint32 firstBytes = m_reads.front().firstBytes;
        std::optional<X11Connection::Property> answer = m_connection.readProperty(
            m_window, e.property, firstBytes > 0 ? firstBytes : quint32(m_cap), true);
        if (answer && answer->type == m_incr) {
            // Deleting the property asked for the first piece.
            m_pieces = X11Connection::Property{};
            m_deadline.start();
            return true;
        }
        if (answer && answer->truncated && firstBytes > 0) {
            // The rest is not read: it goes from the server at once.
            xcb_delete_property(m_connection.get(), m_window, e.property);
            m_connection.flush();
            finish(std::move(answer));
            return true;
        }
        // A truncated answer without firstBytes went past the cap and gives nothing.
        finish(answer && !answer->truncated ? std::move(answer) : std::nullopt);
        return true;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (e.window != m_window)
            return false;
        // Other property events on this window are still taken, since no one else uses it.
        if (!m_pieces || e.atom != m_property || e.state != XCB_PROPERTY_NEW_VALUE)
            return true;
        std::optional<X11Connection::Property> piece =
            m_connection.readProperty(m_window, m_property, quint32(m_cap), true);
        if (!piece)
            return true;
        m_pieces->type = piece->type;
        m_pieces->format = piece->format;
        // A piece with nothing in it is the end of the answer.
        if (piece->value.isEmpty()) {
            finish(std::move(m_pieces));
            return true;
        }
        // With firstBytes 100, 60 bytes gathered and a 50-byte piece: 110 >= 100, so the piece is
        // appended, cut to 100 and marked truncated.
        if (const quint32 firstBytes = m_reads.front().firstBytes;
            firstBytes > 0 &&
            m_pieces->value.size() + piece->value.size() >= qsizetype(firstBytes)) {
            m_pieces->value += piece->value;
            m_pieces->value.truncate(qsizetype(firstBytes));
            m_pieces->truncated = true;
            finish(std::move(m_pieces));
            return true;
        }
        if (m_pieces->value.size() + piece->value.size() > m_cap) {
            finish(std::nullopt);
            return true;
        }
        m_pieces->value += piece->value;
        // Each piece restarts the deadline, so a slow but steady owner is not cut off.
        m_deadline.start();
        return true;
    }
    return false;
}

} // namespace tarvo
