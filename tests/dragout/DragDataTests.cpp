/*
 * Exercises what a drag out of the store hands to destinations. It checks which pasteboard types
 * each item and delivery offers, and what bytes or file each type answers with. It checks how
 * promised files are written, recorded and reported, and that conversions, copies and disk flushes
 * run off the main thread. Tests drive a DragOutFixture through drag, moveTo, read, writePromise
 * and session().end, then check the fixture's delegate, preferences counters and undo log.
 * HeldConversions, HeldDiskCall and HeldQuestion pause work at one point so a test can see the
 * state in between and then let it go. Asynchronous answers are kept in an optional of an
 * optional: the outer one says whether the callback ran, and the inner one holds its result.
 */
#include "DragOutFixture.h"

#include "TarvoConvert/TextConverter.h"
#include "TarvoCore/DiskIO.h"
#include "TarvoCore/L10n.h"
#include "TarvoDrag/DragData.h"
#include "TarvoDrag/PasteboardOrder.h"

#include "support/PasteboardTypes.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace tarvo;
using namespace tarvo::test;

namespace {

using namespace tarvo::test::types;

// Polls done() while running the event loop in 10 ms slices. It returns false after 20 seconds, so
// a caller's ASSERT fails rather than the test hanging.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Hidden files are listed too, so a leftover hidden temporary file is caught; folders are not
// listed.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

class DragDataTest : public DragOutFixture {
protected:
    // Waits for a recording future to finish, failing the test after the timeout.
    void recorded(const QFuture<void>& future) {
        ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    }
    // The change is announced with rulesChanged only after the new list is set, so anything
    // reacting to it reads the new rules.
    void useRules(std::vector<Rule> list) {
        rules.setRules(std::move(list));
        rules.rulesChanged();
    }
    QString fileURLOf(const QString& path) {
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    }
    // Decodes the read bytes as UTF-8, or gives nullopt when the item answers the type with no
    // data.
    std::optional<QString> text(std::size_t index, const QString& type,
                                DataRequestPhase phase = DataRequestPhase::drop) {
        const std::optional<QByteArray> bytes = read(index, type, phase);
        if (!bytes)
            return std::nullopt;
        return QString::fromUtf8(*bytes);
    }
    // at() throws when the item has no provider in this drag.
    std::shared_ptr<FilePromiseProvider> promiseOf(const Item& item) {
        return source->promiseProviders().at(item.id);
    }
    // Writes the first item's promise and returns its error, or nullopt on success; the tests
    // check the result as soon as this returns.
    std::optional<QString> writePromise(const QString& path) {
        return session().writePromise(0, path);
    }
};

// Conversions that wait until the test lets them go, on the engine's threads.
class HeldConversions {
public:
    // Every call counts itself, wakes waiters and blocks until release. The real conversion runs
    // after the lock is dropped, so once let go, conversions on several threads are not serialized
    // by this mutex.
    ConversionResult perform(const ConversionRequest& request) {
        {
            std::unique_lock lock(m_mutex);
            ++m_started;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        return ConversionEngine::perform(request);
    }
    // Returns false if no conversion began within 10 seconds.
    bool waitUntilStarted() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_started > 0; });
    }
    // Once set, the flag lets through every call still waiting and every later one.
    void release() {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_started = 0;
    bool m_released = false;
};

class HeldDataTest : public DragOutFixture {
protected:
    // The fixture's conversion function forwards to held. It is only called once a drag converts,
    // which is after held has been constructed.
    HeldDataTest()
        : DragOutFixture([this](const ConversionRequest& r) { return held.perform(r); }) {}
    // Releasing on teardown lets engine threads still blocked in perform finish, even when the
    // test stopped early.
    ~HeldDataTest() override { held.release(); }
    HeldConversions held;
};

// A drag that ends while a promised file converts: the end is told only once
// the file is in place and the target has its answer, so the source and its
// session are still there to give it.
TEST_F(HeldDataTest, TheEndWaitsForAPromiseStillBeingWritten) {
    const Item photo = pngItem();
    drag({photo});
    moveTo(overBrowser); // a JPEG conversion
    QDir().mkpath(dir.file("Desktop"));
    const QString place = dir.file("Desktop/photo.jpg");
    // The outer optional is set by the callback; the inner one holds an error message, or nullopt
    // on success.
    std::optional<std::optional<QString>> answer;
    session().writePromise(0, place, [&](const std::optional<QString>& error) { answer = error; });
    ASSERT_TRUE(held.waitUntilStarted());
    // Resetting the source inside onEnd would destroy the session that the pending promise still
    // answers through. So the end must not be reported while the conversion is held.
    delegate.onEnd = [this] { source.reset(); }; // as the shell does
    session().end(overBrowser, DragOperation::copy);
    EXPECT_FALSE(delegate.endedWith) << "not before the promise is settled";
    ASSERT_TRUE(source);

    // After release, the conversion finishes and the promise answers with no error, leaving the
    // file alone in Desktop. Only then is the end reported with the copy operation, at which point
    // onEnd drops the source.
    held.release();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_TRUE(QFile(place).open(QIODevice::ReadOnly));
    EXPECT_EQ(filesIn(dir.file("Desktop")), QStringList{"photo.jpg"});
    EXPECT_EQ(delegate.endedWith, DragOperation::copy);
    EXPECT_FALSE(source) << "dropped on hearing the end";
    EXPECT_EQ(delegate.folders, std::vector<QString>{dir.file("Desktop")});
}

// A source dropped anyway (the program quits) while its promised file
// converts: the conversion's temporary file does not stay in the target's
// folder.
TEST_F(HeldDataTest, AConversionWhoseDragIsGoneLeavesNothingBehind) {
    const Item photo = pngItem();
    drag({photo});
    moveTo(overBrowser);
    QDir().mkpath(dir.file("Desktop"));
    std::optional<std::optional<QString>> answer;
    session().writePromise(0, dir.file("Desktop/photo.jpg"),
                           [&](const std::optional<QString>& error) { answer = error; });
    ASSERT_TRUE(held.waitUntilStarted());
    // The source goes while the conversion is blocked; releasing afterwards lets the conversion
    // finish with nowhere to deliver.
    source.reset();
    held.release();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // The promise answers with an error, and no file, hidden temporary included, is left in
    // Desktop.
    EXPECT_TRUE(answer->has_value());
    EXPECT_EQ(filesIn(dir.file("Desktop")), QStringList());
}

// Holds one disk call, on whichever thread makes it, until released; notes
// whether that thread was the main one.
class HeldDiskCall {
public:
    // The observer is global to DiskIO and sees every disk call. It returns 0 to let a call
    // proceed unchanged; a non-zero value such as EIO, used further down, makes the call fail.
    // Only the chosen call kind on matching paths is held.
    HeldDiskCall(DiskIO::Call call, std::function<bool(const QString& path)> matches)
        : m_call(call), m_matches(std::move(matches)) {
        DiskIO::setObserver([this](DiskIO::Call call, const QString& path, const QString&) {
            if (call != m_call || !m_matches(path))
                return 0;
            std::unique_lock lock(m_mutex);
            // On the main thread the wait predicate is already true, so the call is noted but not
            // held.
            m_onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            m_started = true;
            m_changed.notify_all();
            // Held on the main thread, the test would hang instead of failing.
            m_changed.wait(lock, [this] { return m_released || m_onMainThread; });
            return 0;
        });
    }
    // Releases before removing the observer, so a worker still waiting inside it can return.
    ~HeldDiskCall() {
        release();
        DiskIO::setObserver({});
    }
    bool started() {
        const std::lock_guard lock(m_mutex);
        return m_started;
    }
    bool onMainThread() {
        const std::lock_guard lock(m_mutex);
        return m_onMainThread;
    }
    void release() {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    DiskIO::Call m_call;
    std::function<bool(const QString&)> m_matches;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_onMainThread = false;
    bool m_released = false;
};

// Holds the copy of one file, on whichever thread opens it.
class HeldCopy : public HeldDiskCall {
public:
    // Matches only an open of exactly the source path.
    explicit HeldCopy(const QString& source)
        : HeldDiskCall(DiskIO::Call::open, [source](const QString& path) { return path == source; }) {}
};

// The unchanged item dropped into a folder: its copy runs on a worker while
// the event loop goes on, and the file is in place, recorded and reported in
// the same order as ever once the copy is done.
TEST_F(DragDataTest, APromisedCopyLeavesTheMainThreadFree) {
    const Item photo = pngItem();
    drag({photo});
    // Option makes the drag hand over the unchanged item, so the promise is a plain copy of the
    // stored file.
    sessions.setModifierFlags(ModifierFlag::option);
    moveTo(overBrowser);
    QDir().mkpath(dir.file("Desktop"));
    const QString place = dir.file("Desktop/photo.png");
    HeldCopy copy(stored(photo));

    std::optional<std::optional<QString>> answer;
    session().writePromise(0, place, [&](const std::optional<QString>& error) { answer = error; });
    // The copy must have begun, and on a thread other than the main one.
    ASSERT_TRUE(waitUntil([&] { return copy.started(); }));
    EXPECT_FALSE(copy.onMainThread());
    // The event loop runs while the copy is held.
    bool looped = false;
    // A zero-delay timer fires only if the event loop turns, showing that it is not blocked by the
    // held copy.
    QTimer::singleShot(0, [&] { looped = true; });
    ASSERT_TRUE(waitUntil([&] { return looped; }));
    // While the copy is held, nothing is answered, no folder is reported and nothing exists at the
    // destination.
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(delegate.folders.empty());
    EXPECT_FALSE(QFileInfo::exists(place));

    copy.release();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(dir.read("Desktop/photo.png"), storedBytes(photo));
    EXPECT_EQ(filesIn(dir.file("Desktop")), QStringList{"photo.png"});
    EXPECT_EQ(delegate.folders, std::vector<QString>{dir.file("Desktop")});
    // The undo entry is written later, off the main thread, so it is polled for.
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<UndoEntry> entry = undoLog.mostRecent(clock.now());
        return entry && entry->writtenURLs == QStringList{place};
    }));
}

// The source dropped anyway (the program quits) while its promised file is
// copied: the copy is not put in place and nothing stays in the folder.
TEST_F(DragDataTest, APromisedCopyWhoseDragIsGoneLeavesNothingBehind) {
    const Item photo = pngItem();
    drag({photo});
    sessions.setModifierFlags(ModifierFlag::option);
    moveTo(overBrowser);
    QDir().mkpath(dir.file("Desktop"));
    HeldCopy copy(stored(photo));
    std::optional<std::optional<QString>> answer;
    session().writePromise(0, dir.file("Desktop/photo.png"),
                           [&](const std::optional<QString>& error) { answer = error; });
    ASSERT_TRUE(waitUntil([&] { return copy.started(); }));
    // The source goes while the copy is blocked, then the copy is let go.
    source.reset();
    copy.release();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // The promise answers with an error, Desktop holds nothing, and no undo entry is written.
    EXPECT_TRUE(answer->has_value());
    EXPECT_EQ(filesIn(dir.file("Desktop")), QStringList());
    EXPECT_FALSE(undoLog.mostRecent(clock.now()));
}

// A file manager under the pointer, over the bottom left quarter of the screen.
class TextFileTest : public DragDataTest {
protected:
    static constexpr qint32 fileManagerPID = 300;
    static constexpr QPointF overFileManager{250, 250};

    // Three windows lie side by side, each with its PID, frame and stacking value. The file
    // manager's PID is registered as a running process under its name.
    TextFileTest() {
        windows.setWindows({
            WindowInfo{browserPID, Rect{0, 0, 500, 500}, 0, 1},
            WindowInfo{terminalPID, Rect{500, 0, 500, 500}, 0, 2},
            WindowInfo{fileManagerPID, Rect{0, 500, 500, 500}, 0, 3},
        });
        workspace.addProcess(fileManagerPID, QStringLiteral("thunar"));
    }

    static QByteArray contentsOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Asks for item 0 as a file URL in the drop phase. The callback later stores into the caller's
    // variable, so that variable must outlive the request.
    void readFileURL(std::optional<std::optional<PasteboardData>>& answer) {
        session().requestData(0, fileURL, DataRequestPhase::drop,
                              [&answer](std::optional<PasteboardData> data) {
                                  answer = std::move(data);
                              });
    }
};

// A text item dropped into a folder goes as a text file of its own. Its
// flushes take the disk's time, never the main thread's: every read waits
// for the whole file while the drag goes on, and all get the same file.
TEST_F(TextFileTest, ATextFileIsWrittenAndFlushedOffTheMainThread) {
    const QString words = QStringLiteral("words for a folder\n");
    drag({textItem(words)});
    moveTo(overFileManager);
    const QString work = source->workDirectory();
    // Holds the flush of any file under the drag's work directory.
    HeldDiskCall flush(DiskIO::Call::flushFile,
                       [work](const QString& path) { return path.startsWith(work); });

    std::optional<std::optional<PasteboardData>> first;
    std::optional<std::optional<PasteboardData>> second;
    readFileURL(first);
    ASSERT_TRUE(waitUntil([&] { return flush.started(); }));
    EXPECT_FALSE(flush.onMainThread());
    // The event loop runs while the flush is held, and a second read waits.
    readFileURL(second);
    bool looped = false;
    QTimer::singleShot(0, [&] { looped = true; });
    ASSERT_TRUE(waitUntil([&] { return looped; }));
    EXPECT_FALSE(first.has_value());
    EXPECT_FALSE(second.has_value());

    flush.release();
    ASSERT_TRUE(waitUntil([&] { return first.has_value() && second.has_value(); }));
    ASSERT_TRUE(first->has_value());
    // Both reads get the same answer: a file URL inside the work directory, ending in .txt, whose
    // file holds the words as UTF-8.
    EXPECT_EQ(*second, *first);
    const std::optional<QByteArray> uri = MemoryDragSession::bytes(*first);
    ASSERT_TRUE(uri);
    const QString file = QUrl(QString::fromUtf8(*uri)).toLocalFile();
    EXPECT_TRUE(file.startsWith(work)) << file.toStdString();
    EXPECT_TRUE(file.endsWith(QStringLiteral(".txt"))) << file.toStdString();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), words.toUtf8());
}

// A file manager may move what it is given, whatever it was offered: it is
// given a second name of the stored file, never the stored file itself, and
// a drag nothing took leaves none of them behind.
TEST_F(TextFileTest, AFileGoesOutUnderASecondNameThatAMoveCannotTakeFromTheShelf) {
    const QByteArray bytes("the shelf's only copy");
    const Item item = fileItem(QStringLiteral("notes.txt"), bytes);
    // Runs once for a drop that was taken and once for one that nothing took.
    for (const DragOperation ending : {DragOperation::copy, DragOperation::none}) {
        SCOPED_TRACE(ending == DragOperation::copy ? "taken" : "taken by nothing");
        drag({item});
        moveTo(overFileManager);
        std::optional<std::optional<PasteboardData>> answer;
        readFileURL(answer);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        ASSERT_TRUE(answer->has_value());
        // handed is the local path the destination received. It has the stored file's name but is
        // a different path.
        const QString handed =
            QUrl(QString::fromUtf8(*MemoryDragSession::bytes(*answer))).toLocalFile();
        EXPECT_NE(handed, stored(item));
        EXPECT_EQ(QFileInfo(handed).fileName(), QStringLiteral("notes.txt"));
        const QString folder = QFileInfo(handed).path();
        // The handed file is moved away, as a file manager doing a move would. The stored file
        // must still hold its bytes afterwards.
        if (ending == DragOperation::copy) {
            const QString moved = dir.file("Moved/notes.txt");
            QDir().mkpath(QFileInfo(moved).path());
            ASSERT_TRUE(QFile::rename(handed, moved));
            EXPECT_EQ(contentsOf(moved), bytes);
        }
        session().end(overFileManager, ending);
        EXPECT_EQ(contentsOf(stored(item)), bytes);
        // When nothing took the drop, ending it removes the folder the handed file was placed in.
        if (ending == DragOperation::none) {
            EXPECT_FALSE(QFileInfo::exists(folder));
        }
    }
}

// A text file the disk refuses is logged and answers nothing: no file, made
// up or half written, is handed over.
TEST_F(TextFileTest, ATextFileThatCannotBeWrittenAnswersNothing) {
    drag({textItem(QStringLiteral("refused"))});
    moveTo(overFileManager);
    const QString work = source->workDirectory();
    // Every write under the work directory fails with EIO; other disk calls are unchanged.
    DiskIO::setObserver([work](DiskIO::Call call, const QString& path, const QString&) {
        return call == DiskIO::Call::write && path.startsWith(work) ? EIO : 0;
    });
    // Captures log lines for as long as it lives.
    RecordingLogSink log;

    std::optional<std::optional<PasteboardData>> answer;
    readFileURL(answer);
    // The result is kept and the observer cleared before asserting. A failed ASSERT returns at
    // once and would otherwise leave the failing observer in place.
    const bool answered = waitUntil([&] { return answer.has_value(); });
    DiskIO::setObserver({});
    ASSERT_TRUE(answered);
    // The request is answered, but with no data.
    EXPECT_EQ(*answer, std::nullopt);
    const std::vector<QString> lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("drag error: could not write the text file: "));
    })) << lines.size();
    // Walks the work directory and its subfolders, hidden files included. The streamed next() is
    // only evaluated when the expectation fails, that is, when a file is left.
    QDirIterator left(work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(left.hasNext()) << left.next().toStdString();
}

// A destination reading an image while the item converts: the request returns
// to the event loop at once, the drag goes on, and the answer comes when the
// conversion ends.
TEST_F(HeldDataTest, DataRequestIsAnsweredWhenItsConversionEndsNotBefore) {
    const Item photo = pngItem();
    drag({photo});
    moveTo(overBrowser); // the browser's rule: a JPEG

    std::optional<std::optional<PasteboardData>> answer;
    // The hover request returns at once; its callback runs only later.
    session().requestData(0, jpeg, DataRequestPhase::hover,
                          [&](std::optional<PasteboardData> data) { answer = std::move(data); });
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(held.waitUntilStarted());

    // The drag goes on meanwhile; a second read of the same type waits too.
    std::optional<std::optional<PasteboardData>> second;
    // Moving 30 points to the right stays over the browser, so the drag goes on under the same
    // destination.
    moveTo(overBrowser + QPointF(30, 0));
    session().requestData(0, jpeg, DataRequestPhase::drop,
                          [&](std::optional<PasteboardData> data) { second = std::move(data); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.has_value());
    EXPECT_FALSE(second.has_value());

    // Once the conversion is released, both waiting requests are answered, with equal data.
    held.release();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value() && second.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    const std::optional<QByteArray> bytes = MemoryDragSession::bytes(*answer);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->startsWith("\xFF\xD8\xFF")) << "a JPEG";
    EXPECT_EQ(*second, *answer);
    EXPECT_EQ(preferences.conversionCount(), 0); // data reads are not counted
}

TEST_F(DragDataTest, WhatEachTypeIsHandedForEachKindOfResult) {
    const Item note = textItem("hello");
    const Item photo = pngItem();
    const Item link = urlItem(QUrl("https://example.org/a b"));
    drag({note, photo, link});
    moveTo(overNothing); // the unchanged items

    struct Case {
        const char* name;
        std::size_t index;
        QString type;
        std::optional<QString> expected;
    };
    // An expected nullopt means the type gets no data. The PNG row's empty string is never
    // compared, because its bytes are checked against the stored file instead. The link's space
    // comes back percent-encoded, and a file read as text gives its quoted path.
    const std::vector<Case> cases{
        {"text as text", 0, string, "hello"},
        {"text as a file", 0, fileURL, std::nullopt},
        {"text as PNG", 0, png, std::nullopt},
        {"text as JPEG", 0, jpeg, std::nullopt},
        {"text as TIFF", 0, tiff, std::nullopt},
        {"text as a link", 0, url, std::nullopt},
        {"text as rich text", 0, rtf, std::nullopt},
        {"file as text", 1, string, TextConverter::quotedPath(stored(photo))},
        {"file as a file", 1, fileURL, fileURLOf(stored(photo))},
        {"PNG file as PNG", 1, png, QString()},
        {"PNG file as JPEG", 1, jpeg, std::nullopt},
        {"file as a link", 1, url, std::nullopt},
        {"link as a link", 2, url, "https://example.org/a%20b"},
        {"link as text", 2, string, "https://example.org/a%20b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> bytes = read(c.index, c.type);
        if (!c.expected)
            EXPECT_EQ(bytes, std::nullopt);
        else if (c.type == png)
            EXPECT_EQ(bytes, storedBytes(photo));
        else
            EXPECT_EQ(bytes, c.expected->toUtf8());
    }
}

// After conversion to JPEG, asking for the original PNG type gives nothing.
TEST_F(DragDataTest, AnImageTypeGetsOnlyBytesOfThatType) {
    const Item photo = pngItem();
    drag({photo});
    moveTo(overBrowser); // converted to JPEG

    EXPECT_EQ(read(0, png), std::nullopt);
    const std::optional<QByteArray> converted = read(0, jpeg);
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->startsWith("\xFF\xD8\xFF"));
}

// This overload of requestData returns the data directly. The unchanged file is handed over as its
// stored path, with no bytes read.
TEST_F(DragDataTest, FilesAreHandedOverByReferenceNotReadWhole) {
    const Item photo = pngItem();
    drag({photo});
    moveTo(overNothing);
    const std::optional<PasteboardData> data = session().requestData(0, png);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->file, stored(photo));
    EXPECT_TRUE(data->bytes.isEmpty());
}

TEST_F(DragDataTest, AFailedConversionHandsOverTheUnchangedItemAndNeverAMadeUpFile) {
    // Text goes to PDF and any file to JPEG for browsers; with both items dragged, the current
    // delivery comes out as PDF.
    useRules(
        {makeRule(SourceType::text, Destination::category(AppCategory::browser), Delivery::pdf()),
         makeRule(SourceType::anyFile, Destination::category(AppCategory::browser),
                  browserJPEG())});
    const Item note = textItem("no file behind me");
    const Item notes = fileItem("notes.txt", "not an image");
    drag({note, notes});
    moveTo(overBrowser);
    ASSERT_EQ(source->currentDelivery(), Delivery::pdf());

    // The text still answers as plain text, but no file URL or PNG data is made up for it. The
    // non-image file answers as its quoted path.
    EXPECT_EQ(text(0, string), "no file behind me");
    for (const QString& type : {fileURL, png}) {
        SCOPED_TRACE(type.toStdString());
        EXPECT_EQ(read(0, type), std::nullopt);
    }
    EXPECT_EQ(text(1, string), TextConverter::quotedPath(stored(notes)));
}

// What each kind of item offers under each delivery: only types it answers
// with data, in the delivery's order (the promise left to its provider).
TEST_F(DragDataTest, OfferedTypesPerItemKindAndDelivery) {
    const Item note = textItem("hello");
    const Item link = addUrlItem(store, QUrl("https://example.org/"), clock.now());
    Item titled = link;
    titled.payload = ItemPayload::url(QUrl("https://example.org/"), QStringLiteral("Example"));
    const Item photo = pngItem();
    const Item notes = fileItem("notes.txt", "plain words");
    const Item archive = fileItem("bundle.zip", QByteArray("PK\x03\x04", 4) + "rest");
    const QString urlName(TypeIdentifier::urlName);
    const Delivery jpegImage = browserJPEG();
    const Delivery pngImage = Delivery::image({ImageFormat::png, std::nullopt, 1.0, false});

    struct Case {
        const char* name;
        Item item;
        Delivery delivery;
        QStringList expected;
    };
    // Each row lists the expected types in order, and a titled link adds the name type. A delivery
    // that does not fit the item, such as JPEG for text or for a text file, offers the same types
    // as that item unchanged.
    const std::vector<Case> cases{
        {"text unchanged", note, Delivery::original(), {string}},
        {"text as path", note, Delivery::path(), {string}},
        {"text as plain text", note, Delivery::plainText(), {string}},
        {"text as JPEG", note, jpegImage, {string}},
        {"text as PDF", note, Delivery::pdf(), {string}},
        {"link unchanged", link, Delivery::original(), {string, url}},
        {"titled link unchanged", titled, Delivery::original(), {string, url, urlName}},
        {"link as plain text", titled, Delivery::plainText(), {string, url, urlName}},
        {"link as web location file", link, Delivery::webloc(), {fileURL, string, url}},
        {"PNG unchanged", photo, Delivery::original(), {fileURL, png, string}},
        {"PNG as path", photo, Delivery::path(), {string}},
        {"PNG as plain text: the file", photo, Delivery::plainText(), {string, fileURL, png}},
        {"PNG as JPEG", photo, jpegImage, {fileURL, jpeg, string}},
        {"PNG as PNG", photo, pngImage, {fileURL, png, string}},
        {"PNG as PDF", photo, Delivery::pdf(), {fileURL, string}},
        {"PNG as web location: the file", photo, Delivery::webloc(), {fileURL, png, string}},
        {"text file unchanged", notes, Delivery::original(), {fileURL, string}},
        {"text file as path", notes, Delivery::path(), {string}},
        {"text file as plain text", notes, Delivery::plainText(), {string}},
        {"text file as JPEG: no picture, the file", notes, jpegImage, {fileURL, string}},
        {"archive as plain text: the file", archive, Delivery::plainText(), {string, fileURL}},
        {"archive as PDF: the file", archive, Delivery::pdf(), {fileURL, string}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a promise type in the order none is offered; with one, it is always kept among
        // the types.
        EXPECT_EQ(DragData::offeredTypes(PasteboardOrder::types(c.delivery, std::nullopt), c.item,
                                         c.delivery, store.root()),
                  c.expected);
        // The promise keeps its place; it is always offered.
        EXPECT_TRUE(DragData::offeredTypes(PasteboardOrder::types(c.delivery, promise), c.item,
                                           c.delivery, store.root())
                        .contains(promise));
    }
}

// Whatever the item and the delivery, every type a destination is offered
// gives it data.
TEST_F(DragDataTest, EveryOfferedTypeAnswersWithData) {
    const std::vector<Delivery> deliveries{Delivery::original(),  Delivery::path(),
                                           Delivery::plainText(), Delivery::webloc(),
                                           browserJPEG(),         Delivery::pdf()};
    // The round number goes into each pass's items, so their contents differ from one delivery to
    // the next.
    int round = 0;
    for (const Delivery& delivery : deliveries) {
        SCOPED_TRACE(delivery.badgeText().toStdString());
        const QString n = QString::number(++round);
        std::vector<Rule> list;
        // Every source type gets the same delivery for browsers, so whatever the item, the drag
        // runs under that delivery.
        for (const SourceType type :
             {SourceType::text, SourceType::url, SourceType::images, SourceType::anyFile})
            list.push_back(makeRule(type, Destination::category(AppCategory::browser), delivery));
        useRules(list);
        for (const Item& item :
             {textItem("some words " + n), urlItem(QUrl("https://example.org/" + n)), pngItem(),
              fileItem("notes.txt", "plain words " + n.toUtf8())}) {
            SCOPED_TRACE(item.displayName.toStdString());
            drag({item});
            moveTo(overBrowser, "browser");
            ASSERT_EQ(source->currentDelivery(), delivery);
            const QStringList offered = source->pasteboardItems()[0]->types();
            ASSERT_FALSE(offered.isEmpty());
            // Each offered type is read in the hover phase and must answer with non-empty bytes.
            for (const QString& type : offered) {
                SCOPED_TRACE(type.toStdString());
                const std::optional<QByteArray> bytes = read(0, type, DataRequestPhase::hover);
                ASSERT_TRUE(bytes);
                EXPECT_FALSE(bytes->isEmpty());
            }
            // Ending with no operation closes this drag before the next item's.
            session().end(overBrowser, DragOperation::none);
        }
    }
}

TEST_F(DragDataTest, WhatARefusedRewriteLeftOnThePasteboardIsStillServed) {
    const Item photo = pngItem();
    drag({photo});
    // The pasteboard takes the write but offers its types in another order.
    session().draggingPasteboard().setTypeFilter(
        [](const QStringList& types) { return QStringList(types.rbegin(), types.rend()); });
    moveTo(overTerminal);
    // With its order not kept, the source's strategy is fixed. The item on the pasteboard is still
    // the source's own and serves the path as text.
    ASSERT_EQ(source->strategy(), PasteboardOrderStrategy::fixed);
    const auto onPasteboard = session().draggingPasteboard().items();
    ASSERT_EQ(onPasteboard.size(), 1u);
    EXPECT_EQ(onPasteboard[0], source->pasteboardItems()[0]);
    EXPECT_EQ(text(0, string), TextConverter::quotedPath(stored(photo)));

    // A refused write leaves nothing to serve, and nothing old is served.
    drag({pngItem()});
    // The item object from before the move.
    const std::shared_ptr<PasteboardItem> before = source->pasteboardItems()[0];
    session().draggingPasteboard().setRefusesWrites(true);
    moveTo(overTerminal);
    // After the refused write the pasteboard holds nothing, and the source keeps its earlier item
    // object.
    EXPECT_TRUE(session().draggingPasteboard().items().empty());
    EXPECT_EQ(source->pasteboardItems()[0], before);
}

TEST_F(DragDataTest, OneConversionServesTheWholeDrag) {
    drag({pngItem()});
    moveTo(overBrowser);
    // JPEG bytes while hovering, the path, the file URL and JPEG again at the drop all come from
    // one conversion. So the work directory holds a single file, which both path and URL name.
    const std::optional<QByteArray> first = read(0, jpeg, DataRequestPhase::hover);
    const std::optional<QString> path = text(0, string);
    const std::optional<QString> file = text(0, fileURL);
    EXPECT_EQ(read(0, jpeg), first);

    const QStringList written = filesIn(source->workDirectory());
    ASSERT_EQ(written.size(), 1);
    const QString output = QDir(source->workDirectory()).filePath(written[0]);
    EXPECT_EQ(path, TextConverter::quotedPath(output));
    EXPECT_EQ(file, fileURLOf(output));
}

TEST_F(DragDataTest, AFileTakenByAddressIsCountedOnceWhenTheDropIsTakenAndOfferedToNoUndo) {
    // An earlier delivery that undo could reach.
    const Item notes = textItem(QStringLiteral("notes"));
    // The earlier delivery is a file written to Desktop and recorded with an unknown destination,
    // so undo has something it could reach.
    const QString saved = dir.write("Desktop/notes.txt", "notes");
    recorded(coordinator.recordDelivery(notes, ResolvedDestination::unknown(),
                                        {ConversionResult::file(saved)}));
    drag({pngItem()});
    moveTo(overBrowser);

    // Read only while hovering, as some browsers do; then dropped and taken.
    const std::optional<QString> hovered = text(0, fileURL, DataRequestPhase::hover);
    ASSERT_TRUE(hovered);
    EXPECT_EQ(text(0, fileURL, DataRequestPhase::hover), hovered);
    EXPECT_EQ(preferences.dropCount(), 1);

    // Taking the drop counts it once, with one conversion.
    session().end(overBrowser, DragOperation::copy);
    EXPECT_EQ(preferences.dropCount(), 2);
    EXPECT_EQ(preferences.conversionCount(), 1);

    // The browser copied our work folder's file where undo cannot follow:
    // undo claims nothing, and leaves the earlier delivery alone too.
    const QString output = QUrl(*hovered).toLocalFile();
    // Undo answers expired and removes neither the work folder's output nor the earlier Desktop
    // file.
    const QFuture<UndoLog::Outcome> undone = coordinator.undoLastDelivery(clock.now());
    ASSERT_TRUE(waitUntil([&] { return undone.isFinished(); }));
    EXPECT_EQ(undone.result(), UndoLog::Outcome::expired());
    EXPECT_TRUE(QFile::exists(output));
    EXPECT_TRUE(QFile::exists(saved));
}

// Text another program read and inserted stays in its document: the
// delivery counts, and its undo says plainly that it cannot be taken back
// instead of claiming to have put something back.
TEST_F(DragDataTest, AnUndoOfTextAnotherProgramInsertedSaysItCannotBeTakenBack) {
    drag({textItem(QStringLiteral("inserted words"))});
    moveTo(overTerminal);
    // The terminal reads the text, and taking the drop counts once.
    ASSERT_EQ(text(0, string), "inserted words");
    session().end(overTerminal, DragOperation::copy);
    EXPECT_EQ(preferences.dropCount(), 1);

    // Undo's outcome is textInserted with its localized message, and undoCount stays 0 because
    // nothing was put back.
    const QFuture<UndoLog::Outcome> undone = coordinator.undoLastDelivery(clock.now());
    ASSERT_TRUE(waitUntil([&] { return undone.isFinished(); }));
    EXPECT_EQ(undone.result(), UndoLog::Outcome::textInserted());
    EXPECT_EQ(undone.result().message(), L10n::text("undo.textInserted"));
    EXPECT_EQ(preferences.undoCount(), 0) << "nothing was undone";
}

TEST_F(DragDataTest, AFileReadButNotTakenIsNeverRecorded) {
    struct Case {
        const char* name;
        bool readByAnother;
        DragOperation ending;
    };
    // In both cases a file URL was read while hovering over the browser, but the drop ends over
    // the terminal: either refused, or taken by a destination that read nothing.
    const std::vector<Case> cases{
        {"the drop was refused", false, DragOperation::none},
        {"another destination read it, this one took nothing from us", true, DragOperation::copy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drag({pngItem()});
        moveTo(overBrowser);
        ASSERT_TRUE(text(0, fileURL, DataRequestPhase::hover));
        if (c.readByAnother)
            moveTo(overTerminal);
        session().end(overTerminal, c.ending);
        // Neither case writes an undo entry or counts a drop.
        EXPECT_FALSE(undoLog.mostRecent(clock.now()));
        EXPECT_EQ(preferences.dropCount(), 0);
    }
}

TEST_F(DragDataTest, AFileTakenByAddressFollowsTheRenameTemplate) {
    // The template's {name} takes the item's name without its extension, and the conversion's
    // extension follows: "photo" gives "photo-web.jpg".
    useRules({makeRule(SourceType::images, Destination::category(AppCategory::browser),
                       browserJPEG(), QStringLiteral("{name}-web"))});
    drag({pngItem()});
    moveTo(overBrowser);
    const std::optional<QString> file = text(0, fileURL);
    ASSERT_TRUE(file);
    EXPECT_EQ(QFileInfo(QUrl(*file).toLocalFile()).fileName(), "photo-web.jpg");
}

TEST_F(DragDataTest, APromiseWithoutItsItemIsNamedFileAndFails) {
    drag({pngItem()});
    // A provider made by hand for the drag's source has no item behind it, so its file name falls
    // back to "File".
    FilePromiseProvider stray(QStringLiteral("public.png"), source.get());
    EXPECT_EQ(stray.fileName(), "File");
    std::optional<QString> error;
    bool called = false;
    // The callback runs before writePromise returns, with the error "noPayload", and no folder is
    // reported.
    stray.writePromise(dir.file("out/File"), [&](const std::optional<QString>& result) {
        called = true;
        error = result;
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(error, "noPayload");
    EXPECT_TRUE(delegate.folders.empty());
}

TEST_F(DragDataTest, APromisedFileIsPutInPlaceRecordedAndReported) {
    struct Case {
        const char* name;
        QPointF where;
        quint64 flags;
        std::function<void(const QByteArray&)> check;
        bool converted;
    };
    const Item photo = pngItem();
    const QByteArray original = storedBytes(photo);
    // Option over the browser hands over the stored PNG unchanged. Over the terminal, the quoted
    // path is written as text. No modifier over the browser converts to JPEG.
    const std::vector<Case> cases{
        {"the unchanged item", overBrowser, ModifierFlag::option,
         [&](const QByteArray& bytes) { EXPECT_EQ(bytes, original); }, false},
        {"a path as text", overTerminal, 0,
         [&](const QByteArray& bytes) {
             EXPECT_EQ(bytes, TextConverter::quotedPath(stored(photo)).toUtf8());
         },
         false},
        {"a converted image", overBrowser, 0,
         [&](const QByteArray& bytes) { EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared, and the conversion count taken as a baseline, on every pass, so each case sees
        // only its own effects.
        delegate.folders.clear();
        const qint64 conversions = preferences.conversionCount();
        drag({photo});
        sessions.setModifierFlags(c.flags);
        moveTo(c.where);
        // Each case writes into its own folder under Desktop, named after the case.
        QDir().mkpath(dir.file(QStringLiteral("Desktop/%1").arg(c.name)));
        const QString place = dir.file(QStringLiteral("Desktop/%1/photo").arg(c.name));

        // The promise succeeds with nullopt; the file sits at the exact, extensionless place,
        // alone in its folder.
        EXPECT_EQ(writePromise(place), std::nullopt);
        QFile file(place);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        c.check(file.readAll());
        EXPECT_EQ(filesIn(QFileInfo(place).path()), QStringList{"photo"});

        // Recorded once the file is fingerprinted, off the main thread.
        EXPECT_TRUE(waitUntil([&] {
            const std::optional<UndoEntry> entry = undoLog.mostRecent(clock.now());
            return entry && entry->writtenURLs == QStringList{place};
        }));
        EXPECT_EQ(delegate.folders, std::vector<QString>{QFileInfo(place).path()});
        // Only the converted case adds a conversion.
        EXPECT_EQ(preferences.conversionCount(), conversions + (c.converted ? 1 : 0));
    }
}

TEST_F(DragDataTest, AConversionIsCountedOnceWhateverTheOrderOfReads) {
    // The browser's rule converts to JPEG without renaming: the bytes and the
    // file read by address are one conversion.
    const std::vector<std::vector<QString>> orders{{jpeg, fileURL, jpeg}, {fileURL, jpeg, fileURL}};
    for (const std::vector<QString>& order : orders) {
        SCOPED_TRACE(order.front().toStdString() + " first");
        const qint64 conversions = preferences.conversionCount();
        drag({pngItem()});
        moveTo(overBrowser);
        for (const QString& type : order)
            EXPECT_TRUE(read(0, type));
        session().end(overBrowser, DragOperation::copy);
        EXPECT_EQ(preferences.conversionCount(), conversions + 1);
    }
}

TEST_F(DragDataTest, TheApplicationARenameTemplateNamesMakesItsOwnFile) {
    // Two application entries whose Name values the template's {app} takes.
    dir.write("applications/firefox.desktop", "[Desktop Entry]\nType=Application\nName=Firefox\n");
    dir.write("applications/chromium.desktop",
              "[Desktop Entry]\nType=Application\nName=Chromium\n");
    // The application list is reloaded before the drag, so these names are known.
    ASSERT_TRUE(applications.refreshAndWait());
    constexpr qint32 chromiumPID = 300;
    // A third window, at PID 300, is registered under the second browser's process name.
    windows.setWindows({
        WindowInfo{browserPID, Rect{0, 0, 500, 500}, 0, 1},
        WindowInfo{terminalPID, Rect{500, 0, 500, 500}, 0, 2},
        WindowInfo{chromiumPID, Rect{0, 500, 500, 500}, 0, 3},
    });
    workspace.addProcess(chromiumPID, QStringLiteral("chromium"));
    // {app} makes each destination's file name distinct, so each gets its own converted file.
    useRules({makeRule(SourceType::images, Destination::category(AppCategory::browser),
                       browserJPEG(), QStringLiteral("{name} for {app}"))});
    drag({pngItem()});
    moveTo(overBrowser);
    const std::optional<QString> forFirefox = text(0, fileURL, DataRequestPhase::hover);
    ASSERT_TRUE(forFirefox);
    EXPECT_EQ(QFileInfo(QUrl(*forFirefox).toLocalFile()).fileName(), "photo for Firefox.jpg");
    // overNothing now lands on the third window, as the assertion checks; the same rule still
    // applies.
    moveTo(overNothing); // the other browser, under the same rule
    ASSERT_EQ(source->destination().bundleID, QStringLiteral("chromium"));
    const std::optional<QString> forChromium = text(0, fileURL, DataRequestPhase::hover);
    ASSERT_TRUE(forChromium);
    EXPECT_EQ(QFileInfo(QUrl(*forChromium).toLocalFile()).fileName(), "photo for Chromium.jpg");
}

TEST_F(DragDataTest, APromiseNeverReplacesWhatStandsAtThePlace) {
    const Item photo = pngItem();
    struct Case {
        const char* name;
        quint64 flags;
        QPointF where;
    };
    // The unchanged item is copied, a conversion renamed, a path written as text.
    const std::vector<Case> cases{{"the unchanged item", ModifierFlag::option, overBrowser},
                                  {"a converted image", 0, overBrowser},
                                  {"a path as text", 0, overTerminal}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drag({photo});
        sessions.setModifierFlags(c.flags);
        moveTo(c.where);
        const qint64 drops = preferences.dropCount();
        const QString place = dir.write(QStringLiteral("Desktop/%1/photo").arg(c.name), "mine");

        // The promise fails with an error, leaving "mine" intact, no temporary beside it, no drop
        // counted and no folder reported.
        const std::optional<QString> error = writePromise(place);
        ASSERT_TRUE(error);
        EXPECT_EQ(dir.read(QStringLiteral("Desktop/%1/photo").arg(c.name)), "mine");
        EXPECT_EQ(filesIn(QFileInfo(place).path()), QStringList{"photo"}) << "no temporary left";
        EXPECT_EQ(preferences.dropCount(), drops);
        EXPECT_TRUE(delegate.folders.empty());
    }
}

TEST_F(DragDataTest, AFailedPromiseIsReportedAndLeavesThePlaceAsItWas) {
    const Item photo = pngItem();
    drag({photo});
    moveTo(overBrowser);
    // A folder stands at the promised place: the file cannot replace it.
    const QString place = dir.file("Desktop/photo.jpg");
    // Writing a file inside it makes photo.jpg a folder at the promised place.
    dir.write("Desktop/photo.jpg/keep.txt", "mine");
    const qint64 drops = preferences.dropCount();

    const std::optional<QString> error = writePromise(place);
    ASSERT_TRUE(error);
    EXPECT_EQ(dir.read("Desktop/photo.jpg/keep.txt"), "mine");
    // filesIn lists files only, so an empty list means no file, temporary or final, was left
    // beside the folder.
    EXPECT_EQ(filesIn(dir.file("Desktop")), QStringList());
    EXPECT_EQ(preferences.dropCount(), drops);
    EXPECT_FALSE(undoLog.mostRecent(clock.now()));
    EXPECT_TRUE(delegate.folders.empty());

    // A place whose folder does not exist fails too.
    EXPECT_TRUE(writePromise(dir.file("Nowhere/photo.jpg")).has_value());
}

TEST_F(DragDataTest, OptionIgnoresTheRenameTemplateOfThePromisedName) {
    useRules({makeRule(SourceType::images, Destination::category(AppCategory::browser),
                       browserJPEG(), QStringLiteral("{name}-web"))});
    drag({pngItem()});
    moveTo(overBrowser);
    // Without modifiers, the promised name follows the template and the JPEG conversion. With
    // option, it is the original name with its own extension.
    EXPECT_EQ(session().promisedFileName(0), "photo-web.jpg");
    sessions.setModifierFlags(ModifierFlag::option);
    moveTo(overBrowser);
    EXPECT_EQ(session().promisedFileName(0), "photo.png");
}

} // namespace

namespace {

// The batch question as a test answers it: recorded, and held until the
// test lets it go.
struct HeldQuestion {
    // asked counts the calls; itemCount keeps the last count passed.
    int asked = 0;
    int itemCount = 0;
    std::function<void(bool)> answer;
    bool needed = true;

    // The returned function captures this, so the HeldQuestion must outlive the source using it.
    // When the question is not needed, the function returns false and leaves the reply unused.
    // Otherwise it keeps the reply for the test to call and returns true.
    DragSource::BatchQuestion hook() {
        return [this](int count, const Delivery&, const std::optional<QString>&,
                      std::function<void(bool)> reply) {
            ++asked;
            itemCount = count;
            if (!needed)
                return false;
            answer = std::move(reply);
            return true;
        };
    }
};

} // namespace

TEST_F(DragDataTest, SeveralItemsToConvertWaitForTheBatchAnswerAndGoOutAsChosen) {
    for (const bool convert : {true, false}) {
        SCOPED_TRACE(convert ? "converted" : "originals");
        HeldQuestion question;
        drag({pngItem(), pngItem()});
        source->setBatchQuestion(question.hook());
        moveTo(overBrowser); // the browser's rule: a JPEG at most 2000 pixels wide
        ASSERT_TRUE(source->currentDelivery().is<Delivery::Image>());

        std::vector<std::optional<PasteboardData>> answers(2);
        std::vector<bool> answered(2, false);
        // Both items are read as JPEG at the drop; with the question held, neither request is
        // answered.
        for (std::size_t i = 0; i < 2; ++i)
            session().requestData(i, jpeg, DataRequestPhase::drop,
                                  [&, i](std::optional<PasteboardData> data) {
                                      answers[i] = std::move(data);
                                      answered[i] = true;
                                  });
        QCoreApplication::processEvents();
        // Asked once for the whole batch, and nothing converts meanwhile.
        EXPECT_EQ(question.asked, 1);
        EXPECT_EQ(question.itemCount, 2);
        EXPECT_EQ(answered, (std::vector<bool>{false, false}));

        // Answering true converts both items; false makes the source deliver originals, so no JPEG
        // bytes are made.
        question.answer(convert);
        ASSERT_TRUE(waitUntil([&] { return answered[0] && answered[1]; }));
        EXPECT_EQ(source->deliversOriginals(), !convert);
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const std::optional<QByteArray> bytes = MemoryDragSession::bytes(answers[i]);
            if (convert) {
                ASSERT_TRUE(bytes);
                EXPECT_TRUE(bytes->startsWith("\xFF\xD8\xFF")) << "a JPEG";
            } else {
                // Nothing was made for the JPEG the target asked for.
                EXPECT_FALSE(bytes && bytes->startsWith("\xFF\xD8\xFF"));
            }
        }
        // The file itself is then the original's.
        const std::optional<QString> uri = text(0, fileURL);
        ASSERT_TRUE(uri);
        // The file URL ends in .png only when originals were chosen, and the question was still
        // asked just once.
        EXPECT_EQ(uri->endsWith(".png"), !convert) << uri->toStdString();
        EXPECT_EQ(question.asked, 1);
        // Ending the drag, dropping the source and ending the rules' drag let the next pass start
        // over.
        session().end(QPointF(), DragOperation::copy);
        source.reset();
        rules.endDrag();
    }
}

TEST_F(DragDataTest, OneItemOrAQuestionNotNeededGoesOutWithoutWaiting) {
    for (const bool twoItems : {false, true}) {
        SCOPED_TRACE(twoItems ? "not needed" : "one item");
        HeldQuestion question;
        // The hook returns false, so the conversion goes ahead without waiting for any answer.
        question.needed = false;
        std::vector<Item> items{pngItem()};
        if (twoItems)
            items.push_back(pngItem());
        drag(items);
        source->setBatchQuestion(question.hook());
        moveTo(overBrowser);
        const std::optional<QByteArray> bytes = read(0, jpeg);
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(bytes->startsWith("\xFF\xD8\xFF"));
        // A single item never asks; two items ask once, and the read still answers at once with
        // converted bytes.
        EXPECT_EQ(question.asked, twoItems ? 1 : 0);
        session().end(QPointF(), DragOperation::copy);
        source.reset();
        rules.endDrag();
    }
}
