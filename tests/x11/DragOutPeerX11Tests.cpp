// Drags out of the shelf onto targets that answer XDND as some real programs
// do, which no toolkit's own target shows: a refusal before each acceptance,
// a drop finished as refused, a drop held open behind a dialog, a file list
// moved away whatever was offered. Run by run-dragout-peers.sh under openbox
// and under xfwm4 with its compositor, so that what a drop counts is seen
// with and without one.
#include "TarvoCore/UndoLog.h"
#include "TarvoDrag/DragSource.h"

#include "DragOutWorld.h"

#include "support/X11TestTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <X11/keysym.h>

#include <memory>

using namespace tarvo;

namespace {

using test::Destination;
using test::pump;
using test::waitFor;

class DragOutPeerTest : public test::DragOutWorld {
protected:
    void SetUp() override {
        m_dir.write("applications/writer.desktop",
                    "[Desktop Entry]\nType=Application\nName=Writer\nExec=writer\n");
        build({m_dir.file("applications")});
        // Where the drags start: a window of this process, as the shelf is.
        m_shelf = std::make_unique<QWidget>();
        m_shelf->setWindowTitle("shelf");
        m_shelf->setGeometry(900, 500, 240, 160);
        m_shelf->show();
        ASSERT_TRUE(waitFor(
            [this] { return m_shelf->windowHandle() && m_shelf->windowHandle()->isExposed(); },
            8000));
        m_shelfAt = m_shelf->mapToGlobal(m_shelf->rect().center()) * m_shelf->devicePixelRatio();
    }

    // A peer target, started for this test alone; false when it never showed.
    bool startPeer(const QStringList& arguments) {
        m_peer.start(QString::fromLocal8Bit(qgetenv("TARVO_XDND_PEER")),
                     QStringList{"--class", "writer", "--geometry", "100,100,420,300"} + arguments);
        const std::optional<QPoint> at = m_peer.ready();
        if (!at)
            return false;
        m_peerAt = *at;
        return true;
    }
    void begin(std::vector<Item> items) { DragOutWorld::begin(std::move(items), m_shelfAt); }
    // Into the peer and let go there.
    void dropOnPeer() {
        m_hand.glideTo(m_peerAt);
        ASSERT_TRUE(m_peer.waitForLine("position")) << m_peer.seen().join(u'|').toStdString();
        release();
    }

    std::unique_ptr<QWidget> m_shelf;
    QPoint m_shelfAt;
    Destination m_peer;
    QPoint m_peerAt;
};

TEST_F(DragOutPeerTest, ATargetThatRefusesBeforeItAcceptsIsSentTheDrop) {
    ASSERT_TRUE(startPeer({"--statuses", "refuse,accept,copy"}));
    const Item item = textItem(QStringLiteral("a paragraph for the document"));
    begin({item});
    dropOnPeer();
    const std::optional<QString> drop = m_peer.waitForLine("drop");
    ASSERT_TRUE(drop) << m_peer.seen().join(u'|').toStdString();
    EXPECT_EQ(*drop, "drop text/plain;charset=utf-8 a paragraph for the document");
    EXPECT_EQ(m_delegate.ended, DragOperation::copy);
    EXPECT_EQ(m_preferences->dropCount(), 1);
}

// A delivery counts once the target finished the drop as accepted, and
// only then.
TEST_F(DragOutPeerTest, WhatTheTargetsFinishSaysIsWhatIsCounted) {
    struct Case {
        const char* name;
        QString finish;
        DragOperation ended;
        qint64 counted;
    };
    const std::vector<Case> cases{
        {"finished as accepted", "accepted", DragOperation::copy, 1},
        {"finished as refused", "refused", DragOperation::none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startPeer({"--finish", c.finish}));
        m_delegate = test::Delegate();
        const qint64 before = m_preferences->dropCount();
        const Item item = textItem(QStringLiteral("words, %1").arg(c.finish));
        begin({item});
        dropOnPeer();
        ASSERT_TRUE(m_peer.waitForLine("finished " + c.finish));
        EXPECT_EQ(m_delegate.ended, c.ended);
        EXPECT_EQ(m_preferences->dropCount() - before, c.counted);
        const std::optional<UndoEntry> entry = m_undoLog.mostRecent(m_clock.now());
        EXPECT_EQ(entry && entry->item.id == item.id, c.counted == 1);
        m_peer.kill();
        m_hand.moveTo(QPoint(1200, 760));
        pump(100);
    }
}

// A target that keeps the drop open behind a dialog: the pointer is free at
// the release, and the drop is counted once the target finishes it.
TEST_F(DragOutPeerTest, ADropHeldOpenIsReleasedAtOnceAndCountedWhenFinished) {
    ASSERT_TRUE(startPeer({"--finish", "held"}));
    const Item item = textItem(QStringLiteral("words behind a dialog"));
    begin({item});
    m_hand.glideTo(m_peerAt);
    ASSERT_TRUE(m_peer.waitForLine("position"));
    m_hand.button(false);
    ASSERT_TRUE(m_peer.waitForLine("drop text/plain;charset=utf-8 words behind a dialog"));
    ASSERT_TRUE(waitFor([this] { return m_source->released(); }, 8000));
    EXPECT_FALSE(m_delegate.ended);
    EXPECT_EQ(m_preferences->dropCount(), 0);

    m_peer.tell("finish accepted");
    ASSERT_TRUE(m_peer.waitForLine("finished accepted"));
    ASSERT_TRUE(waitFor([this] { return m_delegate.ended.has_value(); }, 8000));
    m_rules->endDrag();
    EXPECT_EQ(m_delegate.ended, DragOperation::copy);
    EXPECT_EQ(m_preferences->dropCount(), 1);
}

// Shift asks for nothing more than a copy, and a target that moves the file
// it was given anyway takes a second name of it, never the shelf's own.
TEST_F(DragOutPeerTest, ATargetThatMovesTheFileLeavesTheStoredOneWhole) {
    const QString moved = m_dir.file("Moved");
    QDir().mkpath(moved);
    ASSERT_TRUE(startPeer({"--take", "text/uri-list", "--move-into", moved}));
    const QByteArray bytes("the only copy of the shelf's file");
    const Item item = fileItem(QStringLiteral("notes.txt"), bytes);
    begin({item});
    m_hand.key(XK_Shift_L, true);
    m_hand.glideTo(m_peerAt);
    const std::optional<QString> position = m_peer.waitForLine("position");
    ASSERT_TRUE(position);
    EXPECT_EQ(*position, "position XdndActionCopy");
    release();
    m_hand.key(XK_Shift_L, false);
    const std::optional<QString> done = m_peer.waitForLine("moved");
    ASSERT_TRUE(done) << m_peer.seen().join(u'|').toStdString();
    QFile arrived(moved + "/notes.txt");
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
    EXPECT_EQ(arrived.readAll(), bytes);
    QFile kept(stored(item));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the stored file went with the move";
    EXPECT_EQ(kept.readAll(), bytes);
    EXPECT_FALSE(ItemStore::storedFileGone(m_store->root(), item));
}

} // namespace
