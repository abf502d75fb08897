/*
 * Builds a full drag-out setup for tests, with the platform kept in memory. The fixture's
 * constructor wires the store, rules, conversion engine, undo log and preferences into a delivery
 * coordinator. It wires the in-memory window list, workspace and accessibility into a destination
 * resolver. Tests create items through the helpers, call drag() to build a DragSource on both,
 * then drive the in-memory session with moveTo, read, end or cancel. RecordingDragDelegate keeps
 * every callback so tests can check what the source reported and in what order. Members are built
 * in declaration order, so dir and clock exist before anything that takes a path or the time from
 * them.
 */
#pragma once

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
#include "TarvoPlatform/InputState.h"
#include "TarvoPlatform/TypeMapping.h"
#include "TarvoPlatform/memory/FakeClock.h"
#include "TarvoPlatform/memory/MemoryAccessibility.h"
#include "TarvoPlatform/memory/MemoryDragSession.h"
#include "TarvoPlatform/memory/MemoryWindowList.h"
#include "TarvoPlatform/memory/MemoryWorkspace.h"

#include "support/ItemFactory.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <memory>

namespace tarvo::test {

// Everything a drag delegate hears, in order.
class RecordingDragDelegate final : public DragSourceDelegate {
public:
    // One reported destination change: the resolved target paired with the delivery chosen for it.
    struct Change {
        ResolvedDestination destination;
        Delivery delivery;
    };
    // Appends one Change per call, so changes.size() counts the destination changes the source
    // reported.
    void dragSource(DragSource&, const ResolvedDestination& destination,
                    const Delivery& delivery) override {
        changes.push_back({destination, delivery});
    }
    // Records every pointer position passed on, including moves that resolve to no destination.
    void dragSource(DragSource&, QPointF point) override { moves.push_back(point); }
    // Samples the work folder before onEnd runs, so tests can tell whether removal happens after
    // the delegate is told. onEnd comes last because it may destroy the source passed in.
    void dragSourceDidEnd(DragSource& source, QPointF point, DragOperation operation) override {
        endedAt = point;
        endedWith = operation;
        workFolderAtEnd = QDir(source.workDirectory()).exists();
        if (onEnd)
            onEnd();
    }
    // Folders reported through the string overload, kept in arrival order.
    void dragSource(DragSource&, const QString& folder) override { folders.push_back(folder); }

    std::vector<Change> changes;
    std::vector<QPointF> moves;
    std::optional<QPointF> endedAt;
    std::optional<DragOperation> endedWith;
    // Stays false until dragSourceDidEnd runs.
    bool workFolderAtEnd = false;
    std::vector<QString> folders;
    // Optional hook run at the end of dragSourceDidEnd; a test uses it to reset the fixture's
    // source from inside the callback.
    std::function<void()> onEnd;
};

// One drag out of a store in a temporary folder, with the built-in rules, the
// real conversion engine and coordinator, and the platform in memory: a
// browser window on the left half of a 1000 x 1000 screen and a terminal on
// the right half.
class DragOutFixture : public ::testing::Test {
protected:
    // Bundle IDs that the workspace maps to the two PIDs below; browser() and terminal() expect
    // these names.
    static inline const QString browserID = QStringLiteral("firefox");
    static inline const QString terminalID = QStringLiteral("xterm");
    static constexpr qint32 browserPID = 100;
    static constexpr qint32 terminalPID = 200;
    // Screen points (y upwards) over each window.
    static constexpr QPointF overBrowser{250, 750};
    static constexpr QPointF overTerminal{750, 750};
    // Lies in the lower half of the screen, which neither window covers, so it resolves to no
    // destination.
    static constexpr QPointF overNothing{250, 250};

    // The default fixture converts with the real ConversionEngine::perform.
    DragOutFixture() : DragOutFixture(&ConversionEngine::perform) {}
    // Every conversion of the drag goes through `performer`.
    explicit DragOutFixture(ConversionEngine::Performer performer)
        : store(dir.file("Items")), rules(DefaultRules::all(), AppCategoryMap{}),
          engine(2, std::move(performer)), defaults(dir.file("settings.ini")),
          preferences(defaults), applications(QStringList{dir.file("applications")}),
          coordinator(store, rules, engine, undoLog, preferences, dir.file("work"), applications,
                      clock),
          resolver(windows, AppCategoryMap{}, DestinationResolver::throttle, workspace,
                   accessibility) {
        // The resolver names the app under the pointer from these rects plus the PID-to-bundle
        // mapping added to the workspace below.
        windows.setWindows({
            WindowInfo{browserPID, Rect{0, 0, 500, 500}, 0, 1},
            WindowInfo{terminalPID, Rect{500, 0, 500, 500}, 0, 2},
        });
        workspace.addProcess(browserPID, browserID);
        workspace.addProcess(terminalPID, terminalID);
    }

    // Releases the drag source first, while the coordinator, resolver, sessions and clock it was
    // built with are still alive.
    ~DragOutFixture() override { source.reset(); }

    static ResolvedDestination browser() {
        return ResolvedDestination{browserID, AppCategory::browser, std::nullopt};
    }
    static ResolvedDestination terminal() {
        return ResolvedDestination{terminalID, AppCategory::terminalOrEditor, std::nullopt};
    }
    // The delivery tests expect for a PNG over the browser: an image conversion to JPEG, with the
    // remaining fields exactly as given.
    static Delivery browserJPEG() { return Delivery::image({ImageFormat::jpeg, 2000, 0.85, true}); }

    // Items are stamped with the fake clock's time, so their timestamps stay the same from run to
    // run.
    Item fileItem(const QString& name, const QByteArray& bytes, bool isImage = false) {
        return addFileItem(store, name, bytes, isImage, clock.now());
    }

    // Each call gives another picture, so items never collide as duplicates.
    QByteArray pngBytes(int side = 8) {
        // The fill colour comes from the counter, forced opaque by the 0xff alpha byte. The first
        // call fills with 0xff000001, the second with 0xff000002, so the encoded bytes differ.
        QImage picture(side, side, QImage::Format_RGB32);
        picture.fill(QColor::fromRgb(static_cast<QRgb>(0xff000000u | ++m_pictures)));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }

    // Marked as an image so the store treats it as a picture rather than a plain file.
    Item pngItem(const QString& name = QStringLiteral("photo.png")) {
        return fileItem(name, pngBytes(), true);
    }

    Item textItem(const QString& text) { return addTextItem(store, text, clock.now()); }

    Item urlItem(const QUrl& url) { return addUrlItem(store, url, clock.now()); }

    // Precondition: the item has a payload path in the store; the optional is dereferenced without
    // a check.
    QString stored(const Item& item) const { return *item.payloadURL(store.root()); }
    QByteArray storedBytes(const Item& item) const {
        QFile file(stored(item));
        // An unopenable file yields empty bytes, so a missing payload and an empty one compare
        // equal.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A drag source for `items`, its session begun unless told otherwise.
    DragSource& drag(std::vector<Item> items, bool begin = true,
                     DeliveryCoordinator::Modifiers modifiers = {}) {
        // Called once per drag(), so repeated drags within one test each begin afresh in the rule
        // engine.
        rules.beginDrag();
        // Replaces and destroys any earlier source. The platform reports a single 1000 x 1000
        // screen.
        source = std::make_unique<DragSource>(
            std::move(items), coordinator, resolver, modifiers,
            DragSource::Platform{sessions, clock, [] {
                                     return std::vector<Rect>{Rect{0, 0, 1000, 1000}};
                                 }});
        source->setDelegate(&delegate);
        // Passing begin = false leaves the session unstarted, so tests can call makeDraggingItems
        // directly.
        if (begin)
            source->beginSession(QPointF(10, 10), nullptr);
        return *source;
    }

    // Dereferences the current session unchecked; only valid once a drag has begun.
    MemoryDragSession& session() { return *sessions.current(); }

    // Moves on by more than the resolver's interval, so each move resolves anew.
    DragOperationMask moveTo(QPointF point, std::optional<QString> target = std::nullopt) {
        // One second of fake time. Tests that must stay within the throttle call session().moveTo
        // directly after a smaller advance.
        clock.advance(1.0);
        return session().moveTo(point, std::move(target));
    }

    std::optional<QByteArray> read(std::size_t index, const QString& type,
                                   DataRequestPhase phase = DataRequestPhase::drop) {
        // Asks the session for one dragged entry's data of the given type at the given phase (drop
        // by default) and unwraps the answer to bytes.
        return MemoryDragSession::bytes(session().requestData(index, type, phase));
    }

    static QString type(QLatin1String identifier) { return QString(identifier); }

    // Declared first, so the folder exists before the store, defaults, applications and
    // coordinator take paths in it, and it is removed last.
    TempDir dir;
    FakeClock clock;
    ItemStore store;
    RuleEngine rules;
    ConversionEngine engine;
    UndoLog undoLog;
    UserDefaults defaults;
    Preferences preferences;
    ApplicationDirectory applications;
    DeliveryCoordinator coordinator;
    MemoryWindowList windows;
    MemoryWorkspace workspace;
    MemoryAccessibility accessibility;
    // Declared after the three in-memory platform members it is built from, so they exist when it
    // is constructed.
    DestinationResolver resolver;
    MemoryDragSessions sessions;
    RecordingDragDelegate delegate;
    // Empty until drag() is called; a test may reset it from the delegate's onEnd.
    std::unique_ptr<DragSource> source;

private:
    // Bumped by each pngBytes() call to give every picture its own colour.
    quint32 m_pictures = 0;
};

} // namespace tarvo::test
