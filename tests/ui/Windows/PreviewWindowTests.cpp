/*
 * Exercises PreviewWindow, which takes a list of file paths, shows each as a picture, text or
 * summary, browses them with the arrow keys and closes on Space or Escape. Pictures decode on the
 * global thread pool, so tests either pump the event loop until isLoading clears or inject a
 * decoder through the constructor that blocks until released. That held decoder lets the lifetime
 * tests destroy the window, or step to another file, at a chosen moment of a decode. They then
 * drain the pool and deliver posted events, to check that a late answer reaches no destroyed
 * window and shows nothing for a file no longer current.
 */
#include "PreviewWindow.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tarvo::test {
namespace {

class PreviewWindowTest : public ::testing::Test {
protected:
    // Pumps events for up to 20 s, sleeping 2 ms a round so the decode thread gets time, and
    // returns whether loading finished, leaving the ASSERT to the caller.
    bool waitForPicture() {
        QDeadlineTimer deadline(20000);
        while (m_preview.isLoading() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return !m_preview.isLoading();
    }
    // The press is sent synchronously, so the window has handled it before the next check runs.
    void key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_preview, &press);
    }

    // Declared before m_preview, so by reverse destruction order the window is destroyed before
    // the directory holding its files.
    TempDir m_dir;
    PreviewWindow m_preview;
};

TEST_F(PreviewWindowTest, ShowsPicturesTextsAndASummaryAndBrowsesWithTheArrows) {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString photo = m_dir.file("photo.png");
    ASSERT_TRUE(image.save(photo));
    const QString notes = m_dir.write("notes.txt", "first line\nsecond line");
    // Content that is not valid UTF-8, which the window shows as a summary instead of text.
    const QString broken = m_dir.write("broken.txt", QByteArray("\xff\xfe\xfa not text", 13));
    const QString data = m_dir.write("data.bin", QByteArray(100, '\0'));

    // The window opens on index 0, and the title shows the name with its 1-based position out of
    // four.
    m_preview.preview({photo, notes, broken, data});
    EXPECT_TRUE(m_preview.isVisible());
    ASSERT_TRUE(waitForPicture());
    EXPECT_EQ(m_preview.kind(), PreviewWindow::Kind::picture);
    EXPECT_TRUE(m_preview.showsPicture());
    EXPECT_EQ(m_preview.windowTitle(), QStringLiteral("photo.png (1/4)"));

    key(Qt::Key_Right);
    EXPECT_EQ(m_preview.kind(), PreviewWindow::Kind::text);
    EXPECT_EQ(m_preview.shownText(), QStringLiteral("first line\nsecond line"));
    key(Qt::Key_Right);
    EXPECT_EQ(m_preview.kind(), PreviewWindow::Kind::summary) << "not UTF-8: no text";
    EXPECT_TRUE(m_preview.shownText().startsWith(QStringLiteral("broken.txt\n")));
    // From index 2, the first Right reaches 3 and the second leaves it at 3, so browsing stops at
    // the last file instead of wrapping.
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(m_preview.index(), 3u);
    EXPECT_EQ(m_preview.kind(), PreviewWindow::Kind::summary);
    key(Qt::Key_Left);
    EXPECT_EQ(m_preview.index(), 2u);
    key(Qt::Key_Space);
    EXPECT_FALSE(m_preview.isVisible());
}

TEST_F(PreviewWindowTest, APdfShowsItsFirstPage) {
    const QString pdf = m_dir.file("two pages.pdf");
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), QStringLiteral("page one"));
        writer.newPage();
        painter.drawText(QPointF(100, 100), QStringLiteral("page two"));
    }
    m_preview.preview({pdf});
    ASSERT_TRUE(waitForPicture());
    ASSERT_TRUE(m_preview.showsPicture());
    key(Qt::Key_Escape);
    EXPECT_FALSE(m_preview.isVisible());
}

// A decoder that holds each decode until the test lets it go, and says when
// one has begun: the window can be closed at a chosen point of a decode.
class HeldDecoder {
public:
    // The returned decoder captures this, so the HeldDecoder must outlive every decode it starts;
    // it marks the start, wakes waitUntilBegun, blocks on the same condition until release, and
    // then returns a fixed 64 by 48 image whatever path and number it was given.
    PreviewWindow::Decoder decoder() {
        return [this](const QString&, int) {
            std::unique_lock lock(m_mutex);
            m_began = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            return image;
        };
    }
    // Returns false if no decode began within 20 s, so a caller's ASSERT fails instead of hanging.
    bool waitUntilBegun() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_began; });
    }
    void release() {
        // The flag is set under the mutex before notifying, so a decode about to wait cannot miss
        // the release.
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    // One condition variable serves both directions: the decode announces its start on it and
    // waits on it for the release.
    std::condition_variable m_changed;
    bool m_began = false;
    bool m_released = false;
};

// Closed while its picture decodes, or once the answer is on its way: the
// answer reaches no window (a sanitizer build sees any touch of the one
// gone), and Qt warns of no call to a dead object.
TEST(PreviewWindowLifetime, AWindowClosedWhileItsPictureDecodesHearsNothingAfterwards) {
    TempDir dir;
    QImage image(30, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString photo = dir.file("photo.png");
    ASSERT_TRUE(image.save(photo));
    // Static because a QtMessageHandler must be a capture-less lambda; cleared because a static
    // keeps its contents across repeated runs of the test.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // What Qt says of a call posted to an object that is gone.
            if (type != QtDebugMsg && type != QtInfoMsg &&
                (text.contains(QLatin1String("invokeMethod")) ||
                 text.contains(QLatin1String("Dead object"))))
                warnings.append(text);
        });
    // true destroys the window while the decode is held; false lets the decode finish and post its
    // answer, then destroys the window before that answer is delivered.
    for (const bool whileDecoding : {true, false}) {
        SCOPED_TRACE(whileDecoding ? "closed while decoding" : "closed with the answer posted");
        HeldDecoder held;
        auto preview = std::make_unique<PreviewWindow>(held.decoder());
        preview->preview({photo});
        // isLoading is already true when preview returns, before the decode has begun.
        ASSERT_TRUE(preview->isLoading());
        ASSERT_TRUE(held.waitUntilBegun());
        if (whileDecoding)
            preview.reset();
        held.release();
        // Draining the pool makes sure the decode has returned and posted its answer, and that it
        // no longer touches held before the loop body ends.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
        // Does nothing when the window was already destroyed above.
        preview.reset();
        // The answer was posted before the pool was done: it is handled now.
        QCoreApplication::sendPostedEvents();
    }
    // The earlier handler is restored before the check, so later tests log as before.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The same held decode with the window kept: its answer shows the picture.
TEST(PreviewWindowLifetime, AWindowKeptWhileItsPictureDecodesShowsIt) {
    TempDir dir;
    QImage image(30, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString photo = dir.file("photo.png");
    ASSERT_TRUE(image.save(photo));
    HeldDecoder held;
    PreviewWindow preview(held.decoder());
    preview.preview({photo});
    ASSERT_TRUE(held.waitUntilBegun());
    // While the decode is held, the window has no picture yet.
    EXPECT_FALSE(preview.showsPicture());
    held.release();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    // The pool thread posts its answer; sendPostedEvents delivers it here on the test's thread.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(preview.isLoading());
    EXPECT_TRUE(preview.showsPicture());
}

// The picture of a file the person has stepped past arrives while the next
// file shows: it is dropped.
TEST(PreviewWindowLifetime, AnAnswerForAFileNoLongerShownIsDropped) {
    TempDir dir;
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString photo = dir.file("red.png");
    ASSERT_TRUE(image.save(photo));
    const QString notes = dir.write("notes.txt", "words");
    HeldDecoder held;
    PreviewWindow preview(held.decoder());
    preview.preview({photo, notes});
    ASSERT_TRUE(held.waitUntilBegun());
    // Stepping to the notes file while the red picture is still held makes the pending answer
    // belong to a file no longer shown.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&preview, &right);
    EXPECT_EQ(preview.kind(), PreviewWindow::Kind::text);
    held.release();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    QCoreApplication::sendPostedEvents();
    // The late answer leaves the text view in place and shows no picture.
    EXPECT_EQ(preview.kind(), PreviewWindow::Kind::text);
    EXPECT_FALSE(preview.showsPicture());
}

} // namespace
} // namespace tarvo::test
