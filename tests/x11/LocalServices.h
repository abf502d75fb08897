#pragma once

// What the X11 suites that drive installed programs share beyond the display:
// a lock of the whole machine for programs that keep one instance per user,
// and pages served from 127.0.0.1.
#include "DesktopProgram.h"

#include "TarvoCore/Files.h"

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>

#include <optional>

namespace tarvo::test {

// xarchiver keeps one instance per user for every display: one started while
// another runs (a suite run elsewhere on the machine at the same time) hands
// its archive over through a socket in /tmp and quits. Runs take turns
// through a lock of the whole machine, held while the lock lives; waits up to
// two minutes for it.
class MachineLock final {
public:
    explicit MachineLock(const char* name);
    bool held() const { return m_held; }

private:
    Files::Fd m_fd;
    bool m_held;
};

// xarchiver showing an archive, its turn on the machine held as long as it
// lives.
class Xarchiver final {
public:
    // Starts it on `archive` in a window at `where`; false when it got no
    // turn or its window did not show.
    bool start(const QString& archive, QRect where);
    // The middle of the first member's name in the file list, once the list
    // shows it: Ctrl+A selects every member, and the row is found on the
    // screen by the selection's colour. None when no row showed within `ms`.
    std::optional<QPoint> memberRow(int ms = 30000);

private:
    std::optional<MachineLock> m_turn;
    DesktopProgram m_program;
};

// Pages and pictures served from 127.0.0.1 only, on a free port.
class PageServer final {
public:
    explicit PageServer(const QString& folder);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    bool ok() const { return m_port != 0; }
    QString url(const QString& page) const;
    // Waits until a browser has asked for `page`: the sign that it is
    // loading what the test wants to drag from; false when none asked in time.
    bool waitForRequest(const QString& page, int ms = 30000);

private:
    QProcess m_process;
    QByteArray m_output;
    int m_port = 0;
};

} // namespace tarvo::test
