/*
 * Answers questions about windows on a display connection of its own, starts the tarvo program
 * with a home inside the test's temporary folder, and drives the shelf open and waits for helper
 * programs to report ready. X11Windows makes one blocking xcb round trip per question, and interns
 * its atoms again on each call. TarvoProcess builds the same environment for its long-running
 * child and for each short second start, so both use the same data and config folders. openShelf
 * combines both: it finds the panel through X11Windows, opens it with a second start, then polls
 * geometry and input routing until a press would land on the first tile.
 */
#include "TarvoProgram.h"

#include "support/X11TestTools.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace tarvo::test {

// A null display name makes xcb read DISPLAY; the root of the first screen is kept for all later
// queries.
X11Windows::X11Windows() : m_connection(xcb_connect(nullptr, nullptr)) {
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

X11Windows::~X11Windows() {
    xcb_disconnect(m_connection);
}

// only_if_exists is 0, so an unknown name is created rather than answered with none; XCB_NONE
// comes back only when the reply fails.
xcb_atom_t X11Windows::atom(const char* name) {
    X11Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// Reads at most 64 four-byte units from offset 0, of any type; the value length is in bytes, so
// two cardinals (8 bytes) give two values, and a missing property (format 0) gives none.
std::vector<quint32> X11Windows::cardinals(xcb_window_t window, const char* property) {
    X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr));
    std::vector<quint32> values;
    if (!reply || reply->format != 32)
        return values;
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    return values;
}

// The root's _NET_SUPPORTING_WM_CHECK holds a window id only once a manager has announced itself.
bool X11Windows::hasWindowManager() {
    return !cardinals(m_root, "_NET_SUPPORTING_WM_CHECK").empty();
}

std::optional<xcb_window_t> X11Windows::panelOf(qint64 pid) {
    return find(m_root, pid, atom("_NET_WM_WINDOW_TYPE_DOCK"));
}

std::optional<xcb_window_t> X11Windows::toolTipOf(qint64 pid) {
    return find(m_root, pid, atom("_NET_WM_WINDOW_TYPE_DND"));
}

// Asks for up to 1024 units of UTF8_STRING; anything that is not 8-bit data yields an empty
// string.
QString X11Windows::name(xcb_window_t window) {
    X11Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, atom("_NET_WM_NAME"),
                                                atom("UTF8_STRING"), 0, 1024),
                               nullptr));
    if (!reply || reply->format != 8)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

// A viewable map state also needs every ancestor to be mapped; an unshaped window reports its
// whole area as one rectangle, so only an explicitly emptied shape counts as hidden.
bool X11Windows::isViewable(xcb_window_t window) {
    X11Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    // The shelf rests mapped with an empty shape: out of sight all the same.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE &&
           !shape(window, XCB_SHAPE_SK_BOUNDING).empty();
}

QSize X11Windows::size(xcb_window_t window) {
    X11Reply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    return reply ? QSize(reply->width, reply->height) : QSize();
}

// Translates the window's own origin, not its frame's, and takes width and height from a separate
// geometry request; a failed translation gives an empty rectangle.
QRect X11Windows::rootGeometry(xcb_window_t window) {
    X11Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!origin)
        return {};
    return QRect(QPoint(origin->dst_x, origin->dst_y), size(window));
}

// Climbs one parent per query until the parent is the root; if a query fails partway, the window
// reached so far is returned.
xcb_window_t X11Windows::frameOf(xcb_window_t window) {
    for (;;) {
        X11Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree || tree->parent == m_root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
}

// Translating a root point to the root names the topmost mapped child of the root under it. The
// point is then checked against the window's own input shape in window coordinates: a window at
// (100, 50) and a point at (130, 88) test (30, 38).
bool X11Windows::takesPointerAt(xcb_window_t window, QPoint point) {
    X11Reply<xcb_translate_coordinates_reply_t> below(xcb_translate_coordinates_reply(
        m_connection,
        xcb_translate_coordinates(m_connection, m_root, m_root, int16_t(point.x()),
                                  int16_t(point.y())),
        nullptr));
    const QPoint inside = point - rootGeometry(window).topLeft();
    return below && below->child == frameOf(window) &&
           covers(shape(window, XCB_SHAPE_SK_INPUT), inside);
}

// Rectangles come back relative to the window's origin; a failed request gives an empty list.
std::vector<QRect> X11Windows::shape(xcb_window_t window, xcb_shape_kind_t kind) {
    X11Reply<xcb_shape_get_rectangles_reply_t> reply(xcb_shape_get_rectangles_reply(
        m_connection, xcb_shape_get_rectangles(m_connection, window, kind), nullptr));
    std::vector<QRect> rects;
    if (!reply)
        return rects;
    const xcb_rectangle_t* list = xcb_shape_get_rectangles_rectangles(reply.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
        rects.emplace_back(list[i].x, list[i].y, list[i].width, list[i].height);
    return rects;
}

xcb_window_t X11Windows::dragOwner() {
    X11Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, atom("XdndSelection")), nullptr));
    return reply ? reply->owner : xcb_window_t(XCB_NONE);
}

bool X11Windows::covers(const std::vector<QRect>& rects, QPoint point) {
    return std::any_of(rects.begin(), rects.end(),
                       [&](const QRect& rect) { return rect.contains(point); });
}

// Uniting a null QRect with a rectangle yields that rectangle, so the first one seeds the result.
QRect X11Windows::extent(const std::vector<QRect>& rects) {
    QRect all;
    for (const QRect& rect : rects)
        all |= rect;
    return all;
}

xcb_window_t X11Windows::inputFocus() {
    X11Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return reply ? reply->focus : xcb_window_t(XCB_NONE);
}

// Searches depth first in the server's bottom-to-top child order, testing each child before its
// subtree. Only the first pid and the first window type are compared, and the first match wins.
std::optional<xcb_window_t> X11Windows::find(xcb_window_t window, qint64 pid, xcb_atom_t type) {
    X11Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t child = children[i];
        const std::vector<quint32> pids = cardinals(child, "_NET_WM_PID");
        const std::vector<quint32> types = cardinals(child, "_NET_WM_WINDOW_TYPE");
        if (!pids.empty() && pids.front() == pid && !types.empty() && types.front() == type)
            return child;
        if (std::optional<xcb_window_t> found = find(child, pid, type))
            return found;
    }
    return std::nullopt;
}

// Output goes straight to the test's own output unless keepLog changes this before start.
TarvoProcess::TarvoProcess(const TempDir& home) : m_home(home) {
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
}

// A still-running program is killed, and its end awaited for at most five seconds, so it cannot
// outlive the test's home.
TarvoProcess::~TarvoProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// m_extra goes in last so setVariable can override the XDG folders. Removing QT_QPA_PLATFORM lets
// the program pick its platform from the session rather than from the test's own setting.
QProcessEnvironment TarvoProcess::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.file("data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.file("config"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(m_extra);
    return env;
}

void TarvoProcess::setVariable(const QString& name, const QString& value) {
    m_extra.insert(name, value);
}

// Merging stderr into stdout lets readAll see Qt's debug lines, which the logging rule switches on
// for the program's categories.
void TarvoProcess::keepLog() {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_extra.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.tarvoapp.Tarvo.*=true"));
}

// readAll drains what QProcess has buffered, so each read is appended to keep the whole log.
QByteArray TarvoProcess::log() {
    m_log += m_process.readAll();
    return m_log;
}

// A match must start at or after `from`: with from at 120, text that was already in the first 120
// bytes does not count.
bool TarvoProcess::waitForLog(const QByteArray& text, qsizetype from, int ms) {
    return waitFor([&] { return log().indexOf(text, from) >= 0; }, ms);
}

void TarvoProcess::start() {
    m_process.setProcessEnvironment(environment());
    m_process.start(program());
}

// Runs in its own QProcess with the same environment and forwarded output, waiting up to 20
// seconds. A timeout or a crash both give -1.
int TarvoProcess::startAgain() {
    QProcess again;
    again.setProcessEnvironment(environment());
    again.setProcessChannelMode(QProcess::ForwardedChannels);
    again.start(program());
    if (!again.waitForFinished(20000))
        return -1;
    return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
}

int TarvoProcess::terminate() {
    // A process that already ended has no id: 0 would signal our own group.
    if (const qint64 pid = m_process.processId(); pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    // The state is polled rather than awaited with waitForFinished, so the result holds -1 for
    // both a timeout and an abnormal end.
    if (!waitFor([this] { return m_process.state() == QProcess::NotRunning; }, 20000))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

// Sends the same signal as terminate, but uses the caller's time limit and ignores the exit code.
bool TarvoProcess::terminatesWithin(int ms) {
    if (const qint64 pid = m_process.processId(); pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    return waitFor([this] { return m_process.state() == QProcess::NotRunning; }, ms);
}

// Subfolders without an item.json are left out.
QStringList TarvoProcess::itemFolders() const {
    QStringList folders;
    const QDir items(itemsFolder());
    for (const QString& name : items.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFileInfo::exists(items.filePath(name + QStringLiteral("/item.json"))))
            folders.push_back(items.filePath(name));
    }
    return folders;
}

QString TarvoProcess::program() {
    return QString::fromLocal8Bit(qgetenv("TARVO_PROGRAM"));
}

// The step is tile width plus gap, 68. With three tiles, index 0 sits 68 left of centre and index
// 2 sits 68 right; a single tile sits on the centre. y = 38 is 10 down to the tile plus half its
// 56.
QPoint OpenShelf::tile(int index, int count) const {
    const double fromMiddle = (index - (count - 1) / 2.0) * (56 + 12);
    return {frame.center().x() + qRound(fromMiddle), frame.top() + 38};
}

std::optional<OpenShelf> openShelf(TarvoProcess& tarvo, X11Windows& windows) {
    OpenShelf shelf;
    std::optional<xcb_window_t> panel;
    // The panel must exist before the second start, or there would be no window to watch.
    if (!waitFor([&] { return (panel = windows.panelOf(tarvo.pid())).has_value(); }, 20000))
        return std::nullopt;
    shelf.panel = *panel;
    if (tarvo.startAgain() != 0 || !waitFor([&] { return windows.isViewable(shelf.panel); }, 10000))
        return std::nullopt;
    // Unfolded once it keeps its place for half a second.
    int same = 0;
    if (!waitFor(
            [&] {
                const QRect now = windows.rootGeometry(shelf.panel);
                // The first poll compares against a default QRect, so counting starts on the
                // second poll; five equal polls about 100 ms apart make roughly half a second.
                same = now == shelf.frame ? same + 1 : 0;
                shelf.frame = now;
                pump(100);
                return same >= 5;
            },
            10000))
        return std::nullopt;
    // A press goes where the server finds the shelf's frame, whose shape the
    // window manager follows later, on a busy machine long after.
    if (!waitFor([&] { return windows.takesPointerAt(shelf.panel, shelf.tile(0, 1)); }, 15000))
        return std::nullopt;
    return shelf;
}

// Reads only whole lines, and a later "ready" line overrides an earlier one. A missing coordinate
// parses as 0, and trimmed drops the line's newline from the last field.
std::optional<QPoint> readyPoint(QProcess& helper, int ms) {
    std::optional<QPoint> centre;
    waitFor(
        [&] {
            while (helper.canReadLine()) {
                const QStringList parts = QString::fromUtf8(helper.readLine()).split(u' ');
                if (parts.value(0) == QLatin1String("ready"))
                    centre = QPoint(parts.value(1).toInt(), parts.value(2).trimmed().toInt());
            }
            return centre.has_value();
        },
        ms);
    return centre;
}

} // namespace tarvo::test
