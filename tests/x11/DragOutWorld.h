/*
 * Sets up the shelf's side of a drag out in this process and talks to destination programs running
 * in other processes. A Destination runs one such program and reads its standard output line by
 * line. The program's first "ready X Y" line gives the window's centre, and every later line is
 * queued for the test to take or wait for. Delegate records what a DragSource reports.
 * DragOutWorld builds the real X11 backends and the delivery objects in build(), which must run
 * before any item helper or begin() because they use m_store, m_rules and m_coordinator. A test
 * calls begin() to press the pointer and start a DragSource, then release() to let go, and
 * TearDown drops the source.
 */
#pragma once

// The shelf's side of drags out under Xvfb, for the X11 drag-out suites: the
// real X11 backends and the whole delivery road in this process, with
// destination programs in others.
#include "TarvoConvert/ConversionEngine.h"
#include "TarvoCore/ContentHash.h"
#include "TarvoCore/DefaultRules.h"
#include "TarvoCore/ItemStore.h"
#include "TarvoCore/Preferences.h"
#include "TarvoCore/RuleEngine.h"
#include "TarvoCore/UndoLog.h"
#include "TarvoCore/UserDefaults.h"
#include "TarvoDrag/DeliveryCoordinator.h"
#include "TarvoDrag/DestinationResolver.h"
#include "TarvoDrag/DragSource.h"
#include "TarvoDrag/DragSourceDelegate.h"
#include "TarvoPlatform/ApplicationDirectory.h"
#include "TarvoPlatform/SystemClock.h"
#include "TarvoPlatform/memory/MemoryAccessibility.h"
#include "TarvoPlatform/x11/X11Connection.h"
#include "TarvoPlatform/x11/X11DragSession.h"
#include "TarvoPlatform/x11/X11InputState.h"
#include "TarvoPlatform/x11/X11WindowList.h"
#include "TarvoPlatform/x11/X11Workspace.h"

#include "support/TempDir.h"
#include "support/X11TestTools.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>

#include <optional>
#include <vector>

namespace tarvo::test {

// A destination program, with what it printed.
class Destination final {
public:
    // Standard error goes to the test's own stderr, so only standard output carries the lines that
    // read() parses.
    void start(const QString& program, const QStringList& arguments) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
    }
    // Waits at most 2000 ms for the killed program, so a program that hangs cannot hold up the
    // run.
    ~Destination() {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    // Gives the centre from the program's first "ready" line, or nullopt if that line did not come
    // within 15000 ms.
    std::optional<QPoint> ready() {
        // The comma expression calls read() on every check and returns whether a "ready" line has
        // set m_centre yet.
        if (!waitFor([this] { return read(), m_centre.has_value(); }, 15000))
            return std::nullopt;
        return m_centre;
    }
    // Lines since the last take.
    QStringList take() {
        // Reads first so that lines still buffered in the process are included. Clears m_lines but
        // leaves m_seen as it is.
        read();
        QStringList lines = m_lines;
        m_lines.clear();
        return lines;
    }
    // Waits for a line that starts with `prefix`; consumes lines up to it.
    std::optional<QString> waitForLine(const QString& prefix, int ms = 8000) {
        // Lines before the match are consumed too. With "enter …", "position …" and "drop x"
        // pending, waitForLine("drop") moves all three into m_seen and returns "drop x", so a
        // later wait for "enter" will not find the earlier one. On a timeout, every line read has
        // gone to m_seen and the result is empty.
        std::optional<QString> found;
        waitFor(
            [&] {
                read();
                // Lines after the match stay in m_lines for the next wait.
                while (!m_lines.isEmpty()) {
                    const QString line = m_lines.takeFirst();
                    m_seen.append(line);
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            ms);
        return found;
    }
    // Both consumed and pending lines, in order, for failure messages; nothing is cleared.
    QStringList seen() {
        read();
        return m_seen + m_lines;
    }
    // Unlike kill(), this keeps m_centre, so a program shared across tests keeps its known
    // position.
    void forget() {
        take();
        m_seen.clear();
    }
    // Ends the program, forgetting what it printed and where it showed.
    void kill() {
        // m_centre is reset so that the next start() and ready() wait for a new "ready" line.
        m_process.kill();
        m_process.waitForFinished(2000);
        m_lines.clear();
        m_seen.clear();
        m_centre.reset();
    }
    // A line on the program's standard input.
    void tell(const QString& line) {
        // Newline-terminated UTF-8, waiting up to 2000 ms for it to be written.
        m_process.write((line + u'\n').toUtf8());
        m_process.waitForBytesWritten(2000);
    }

private:
    // Only the first "ready" line sets the centre; any later "ready" line is queued like the rest.
    // A missing field gives 0 through value() and toInt().
    void read() {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QStringList parts = line.split(u' ');
            if (parts.value(0) == QLatin1String("ready") && !m_centre)
                m_centre = QPoint(parts.value(1).toInt(), parts.value(2).toInt());
            else
                m_lines.append(line);
        }
    }
    QProcess m_process;
    QStringList m_lines;
    QStringList m_seen;
    // Set once from the first "ready" line; empty until then and again after kill().
    std::optional<QPoint> m_centre;
};
// Keeps each DragSourceDelegate callback so tests can check them after the fact.
struct Delegate final : DragSourceDelegate {
    void dragSource(DragSource&, const ResolvedDestination& destination,
                    const Delivery& delivery) override {
        // Appended in the order reported; tests read back() for the latest destination and
        // delivery.
        changes.emplace_back(destination, delivery);
    }
    void dragSource(DragSource&, QPointF) override { ++moves; }
    void dragSourceDidEnd(DragSource&, QPointF, DragOperation operation) override {
        // Stays empty while the drag goes on, which tells "not ended" apart from "ended with
        // DragOperation::none".
        ended = operation;
    }
    void dragSource(DragSource&, const QString& folder) override { folders.push_back(folder); }

    std::vector<std::pair<ResolvedDestination, Delivery>> changes;
    int moves = 0;
    std::optional<DragOperation> ended;
    std::vector<QString> folders;
};
// Turns Qt screen rectangles into Rects whose origin is the bottom-left of the first screen and
// whose y grows upward. With a first screen of 0,0,1280×800, top is 800. A screen at 0,800 with
// height 600 (below the first) gets y = 800 − (800 + 600) = −600.
inline std::vector<Rect> screenFrames() {
    std::vector<Rect> frames;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // With no screens there is no first screen to measure from, so the list is empty.
    if (screens.isEmpty())
        return frames;
    const QRect first = screens.front()->geometry();
    const double top = first.y() + first.height();
    for (const QScreen* screen : screens) {
        const QRect g = screen->geometry();
        frames.push_back(
            Rect{double(g.x()), top - (g.y() + g.height()), double(g.width()), double(g.height())});
    }
    return frames;
}
// A base for drag-out tests: each test calls build() in its SetUp, creates items, then calls
// begin() and release().
class DragOutWorld : public ::testing::Test {
protected:
    // The shelf's side, with the applications described in `applicationFolders`.
    void build(const QStringList& applicationFolders) {
        // XTest input is needed for every drag, so nothing else is built without it.
        ASSERT_TRUE(m_hand.ok());
        m_connection = X11Connection::open();
        ASSERT_TRUE(m_connection);
        m_input = std::make_unique<X11InputState>(*m_connection);
        m_applications = std::make_unique<ApplicationDirectory>(applicationFolders);
        ASSERT_TRUE(m_applications->refreshAndWait());
        m_lister = std::make_unique<X11WindowList>(*m_connection);
        m_workspace = std::make_unique<X11Workspace>(*m_connection, *m_applications);
        // Built on the window list, the workspace and the memory accessibility, with an empty
        // category map.
        m_resolver = std::make_unique<DestinationResolver>(*m_lister, AppCategoryMap{},
                                                           DestinationResolver::throttle,
                                                           *m_workspace, m_accessibility);
        // Settings, items and the work folder all live in m_dir, which is new for each test.
        m_defaults = std::make_unique<UserDefaults>(m_dir.file("settings.ini"));
        m_preferences = std::make_unique<Preferences>(*m_defaults);
        m_store = std::make_unique<ItemStore>(m_dir.file("Items"));
        m_rules = std::make_unique<RuleEngine>(DefaultRules::all(), AppCategoryMap{});
        // Deliveries write their files under m_dir's "work" folder and record undo entries in
        // m_undoLog.
        m_coordinator = std::make_unique<DeliveryCoordinator>(
            *m_store, *m_rules, m_engine, m_undoLog, *m_preferences, m_dir.file("work"),
            *m_applications, m_clock);
        m_sessions = std::make_unique<X11DragSessions>(*m_connection, m_clock);
    }
    // The source is dropped and 100 ms of events are handled before the fixture's other members
    // are destroyed.
    void TearDown() override {
        m_source.reset();
        pump(100);
    }

    // With noise, every pixel is a random opaque colour, which PNG cannot compress much. At side
    // 700 that is 700 × 700 = 490,000 pixels of random data, enough for the test that needs a file
    // over 1 MiB.
    Item photo(int side = 64, bool noise = false) {
        QImage picture(side, side, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        if (noise) {
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    picture.setPixel(x, y, QRandomGenerator::global()->generate() | 0xff000000u);
        }
        Item item;
        item.id = QUuid::createUuid();
        item.payload = ItemPayload::image(QStringLiteral("photo.png"));
        item.displayName = QStringLiteral("photo.png");
        item.addedAt = m_clock.now();
        // The PNG is written into the item's own folder before add(), so the content hash is taken
        // from the stored file.
        const QString folder = m_store->makeItemDirectory(item.id);
        EXPECT_TRUE(picture.save(folder + "/photo.png", "PNG"));
        item.contentHash = ContentHash::ofPath(folder + "/photo.png");
        // EXPECT rather than ASSERT, so the item is still returned and the failure shows in the
        // caller's test.
        EXPECT_TRUE(m_store->add(item).is<ItemStore::AddResult::Added>());
        return item;
    }
    // The optional from payloadURL is dereferenced directly; the tests use this for photo and file
    // items.
    QString stored(const Item& item) const { return *item.payloadURL(m_store->root()); }

    // A text item.
    Item textItem(const QString& text) {
        Item item;
        item.id = QUuid::createUuid();
        item.payload = ItemPayload::text(text);
        // Only the first line of the text becomes the display name.
        item.displayName = text.section(u'\n', 0, 0);
        item.addedAt = m_clock.now();
        item.contentHash = ContentHash::ofString(text);
        m_store->makeItemDirectory(item.id);
        EXPECT_TRUE(m_store->add(item).is<ItemStore::AddResult::Added>());
        return item;
    }
    // A link item.
    Item linkItem(const QUrl& url, std::optional<QString> title) {
        Item item;
        item.id = QUuid::createUuid();
        item.payload = ItemPayload::url(url, title);
        // Without a title, the display name is the URL's host.
        item.displayName = title.value_or(url.host());
        item.addedAt = m_clock.now();
        item.contentHash = ContentHash::ofString(url.toString(QUrl::FullyEncoded));
        m_store->makeItemDirectory(item.id);
        EXPECT_TRUE(m_store->add(item).is<ItemStore::AddResult::Added>());
        return item;
    }
    // A file item holding `bytes` under `name`.
    Item fileItem(const QString& name, const QByteArray& bytes) {
        Item item;
        item.id = QUuid::createUuid();
        item.payload = ItemPayload::file(name);
        item.displayName = name;
        item.addedAt = m_clock.now();
        // The file goes under the folder that makeItemDirectory returns, and the content hash is
        // taken from that path.
        const QString path = m_store->makeItemDirectory(item.id) + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        item.contentHash = ContentHash::ofPath(path);
        EXPECT_TRUE(m_store->add(item).is<ItemStore::AddResult::Added>());
        return item;
    }
    // Presses on the shelf at `shelf` and starts dragging `items` out of it.
    void begin(std::vector<Item> items, QPoint shelf) {
        // The pointer moves and presses with 150 ms pauses, so the press has reached the display
        // before the DragSource is made. The modifiers are read at that point.
        m_hand.moveTo(shelf);
        pump(150);
        m_hand.button(true);
        pump(150);
        // Paired with endDrag() in release().
        m_rules->beginDrag();
        m_source = std::make_unique<DragSource>(
            std::move(items), *m_coordinator, *m_resolver,
            DeliveryCoordinator::Modifiers(m_input->modifierFlags()),
            DragSource::Platform{*m_sessions, m_clock, screenFrames});
        m_source->setDelegate(&m_delegate);
        // Every item gets the same 56×56 opaque image as its drag image.
        m_source->beginSession(QPointF(0, 0), [](const Item&) {
            QImage image(56, 56, QImage::Format_ARGB32);
            image.fill(Qt::darkCyan);
            return std::optional(image);
        });
        // ASSERT inside a void helper only leaves begin(); callers go on, so a failed start shows
        // up as this failure.
        ASSERT_TRUE(m_source->sessionActive());
        pump(100);
    }
    // Lets go and waits for the drag to end.
    void release() {
        // Lets go, then waits up to 8000 ms for dragSourceDidEnd before closing the rule engine's
        // drag.
        m_hand.button(false);
        EXPECT_TRUE(waitFor([this] { return m_delegate.ended.has_value(); }, 8000))
            << "the drag never ended";
        m_rules->endDrag();
    }

    test::TempDir m_dir;
    // Each glide settles at its end, so the destination has seen it.
    XTestHand m_hand{{16, 20, 150}};
    SystemClock m_clock;
    MemoryAccessibility m_accessibility;
    ConversionEngine m_engine{2};
    UndoLog m_undoLog;
    std::unique_ptr<X11Connection> m_connection;
    std::unique_ptr<X11InputState> m_input;
    std::unique_ptr<ApplicationDirectory> m_applications;
    std::unique_ptr<X11WindowList> m_lister;
    std::unique_ptr<X11Workspace> m_workspace;
    std::unique_ptr<DestinationResolver> m_resolver;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<ItemStore> m_store;
    std::unique_ptr<RuleEngine> m_rules;
    std::unique_ptr<DeliveryCoordinator> m_coordinator;
    std::unique_ptr<X11DragSessions> m_sessions;
    Delegate m_delegate;
    // Declared last, so it is destroyed before the objects it was built on, even if TearDown did
    // not run.
    std::unique_ptr<DragSource> m_source;
};

} // namespace tarvo::test
