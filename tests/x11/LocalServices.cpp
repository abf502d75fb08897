#include "LocalServices.h"

#include "TarvoProgram.h"

#include "support/X11TestTools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarvo::test {

MachineLock::MachineLock(const char* name)
    : m_fd(::open((QByteArray("/tmp/") + name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)),
      m_held(m_fd.valid() &&
             waitFor([this] { return ::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0; }, 120000)) {}

namespace {

// A socket left by an instance of another run would take our archive:
// it goes before ours starts, and ours goes once it runs, so the two never
// meet.
void forgetXarchiverInstances() {
    const QDir tmp(QStringLiteral("/tmp"));
    for (const QString& name : tmp.entryList({QStringLiteral(".xarchiver-socket*")},
                                             QDir::System | QDir::Hidden | QDir::Files))
        QFile::remove(tmp.filePath(name));
}

// GTK's selected rows, in the default theme whether or not the window is
// active: a strong blue.
bool selectionColour(QRgb pixel) {
    return qBlue(pixel) > 150 && qBlue(pixel) - qRed(pixel) > 80;
}

} // namespace

bool Xarchiver::start(const QString& archive, QRect where) {
    m_turn.emplace("tarvo-tests-xarchiver.lock");
    if (!m_turn->held()) {
        ADD_FAILURE() << "another run kept xarchiver for two minutes";
        return false;
    }
    forgetXarchiverInstances();
    const bool started =
        m_program.start(QStringLiteral("xarchiver"), {archive}, QStringLiteral("xarchiver"), where);
    forgetXarchiverInstances();
    return started;
}

std::optional<QPoint> Xarchiver::memberRow(int ms) {
    X11Windows windows;
    std::optional<QPoint> row;
    waitFor(
        [&] {
            // Selecting is asked again until the list, read in the
            // background, has a member to select.
            m_program.keys({QStringLiteral("ctrl+a")});
            pump(300);
            const QRect frame = windows.rootGeometry(m_program.window());
            QScreen* screen = QGuiApplication::primaryScreen();
            if (frame.isEmpty() || !screen)
                return false;
            const QImage shown =
                screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                    .toImage();
            // A selected row is of the selection's colour over much of the
            // list's width; icons with some blue in them are not.
            int top = -1, bottom = -1, left = shown.width();
            for (int y = 0; y < shown.height(); ++y) {
                int count = 0, first = -1;
                for (int x = 0; x < shown.width(); ++x) {
                    if (selectionColour(shown.pixel(x, y))) {
                        first = first < 0 ? x : first;
                        ++count;
                    }
                }
                if (count > shown.width() / 3) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    left = std::min(left, first);
                }
            }
            if (top < 0)
                return false;
            // Over the member's icon and name, at the start of its row.
            row = frame.topLeft() + QPoint(left + 40, (top + bottom) / 2);
            return true;
        },
        ms);
    return row;
}

PageServer::PageServer(const QString& folder) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start("python3",
                    {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder});
    waitFor(
        [this] {
            m_output += m_process.readAll();
            const QRegularExpressionMatch match =
                QRegularExpression("port (\\d+)").match(QString::fromUtf8(m_output));
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
            return m_port != 0;
        },
        20000);
}

PageServer::~PageServer() {
    m_process.kill();
    m_process.waitForFinished(2000);
}

bool PageServer::waitForRequest(const QString& page, int ms) {
    const QByteArray request = "GET /" + page.toUtf8() + ' ';
    return waitFor(
        [&] {
            m_output += m_process.readAll();
            return m_output.contains(request);
        },
        ms);
}

QString PageServer::url(const QString& page) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(page);
}

} // namespace tarvo::test
