/*
 * Keeps one Tarvo per store with an exclusive flock on a lock file, in which the holder writes its
 * process id. acquire must return first before publish exposes the socket and the bus object that
 * call `open`. A later process whose acquire returns another uses askToOpen instead. The
 * destructor gives up the bus name, then the socket, and finally closes the descriptor, which
 * releases the lock.
 */
#include "SingleInstance.h"

#include "InstanceSocket.h"

#include "TarvoCore/FileError.h"
#include "TarvoCore/Files.h"
#include "TarvoCore/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

// Answers the one method on the bus.
class SingleInstance::Object final : public QDBusVirtualObject {
public:
    explicit Object(std::function<void()> open) : m_open(std::move(open)) {}

    // The introspection data declares one interface with the single method, which takes no
    // arguments.
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"%1\"><method name=\"%2\"/></interface>")
            .arg(QLatin1String(interfaceName), QLatin1String(openMethod));
    }

    // Messages of any other kind are returned false for the bus to handle. The reply is sent
    // before `open` runs, so the caller's blocking call does not wait for the shelf.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage ||
            message.interface() != QLatin1String(interfaceName) ||
            message.member() != QLatin1String(openMethod))
            return false;
        connection.send(message.createReply());
        if (m_open)
            m_open();
        return true;
    }

private:
    std::function<void()> m_open;
};

SingleInstance::SingleInstance(QString folder) : m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (m_object) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QLatin1String(objectPath));
        bus.unregisterService(QLatin1String(serviceName));
    }
    // The socket goes while the lock is still held, so it never removes the
    // socket of a process that started since.
    m_socket.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SingleInstance::lockPath() const {
    return m_folder + QStringLiteral("/tarvo.lock");
}

// Reads at most 32 bytes and trims them, keeping the text only if it is an integer. "4711\n" gives
// "4711", while an empty or garbled file gives an empty string.
QString SingleInstance::holder() const {
    QFile file(lockPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.read(32).trimmed();
    bool number = false;
    text.toLongLong(&number);
    return number ? QString::fromLatin1(text) : QString();
}

QString SingleInstance::socketPath() const {
    return m_folder + QStringLiteral("/tarvo.socket");
}

SingleInstance::Outcome SingleInstance::acquire() {
    try {
        Files::makeDirectories(m_folder);
    } catch (const FileError& error) {
        m_error = error.description();
        return Outcome::failed;
    }
    const QByteArray path = QFile::encodeName(lockPath());
    // The lock is never followed through a link, and a file that is not
    // plainly ours is refused rather than locked and written over: whatever a
    // planted link or hard link points to stays as it is.
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // O_EXCL with mode 0600 creates a fresh file, and EEXIST falls back to opening the existing
    // one. With O_NOFOLLOW, a final symbolic link makes either open fail with ELOOP.
    int fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(path.constData(), flags);
    const QString notOurs =
        QStringLiteral("%1 is not a regular file of this user's alone, so it is not Tarvo's lock "
                       "file; Tarvo does not start over it. Remove it and start Tarvo again.")
            .arg(lockPath());
    // lstat on the path sorts the failure into a link, a non-regular file, or a plain open error.
    if (fd < 0) {
        const int code = errno;
        struct stat info {};
        const bool exists = ::lstat(path.constData(), &info) == 0;
        if (code == ELOOP || (exists && S_ISLNK(info.st_mode))) {
            m_error = QStringLiteral("%1 is a symbolic link, not Tarvo's lock file; Tarvo does "
                                     "not start over it. Remove it and start Tarvo again.")
                          .arg(lockPath());
        } else if (exists && !S_ISREG(info.st_mode)) {
            m_error = notOurs;
        } else {
            m_error = FileError(QStringLiteral("open"), lockPath(), code).description();
        }
        return Outcome::failed;
    }
    struct stat info {};
    // The opened file must be regular, owned by the effective user, and have exactly one link;
    // otherwise it is closed and refused.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1) {
        ::close(fd);
        m_error = notOurs;
        return Outcome::failed;
    }
    // The kernel lets the lock go with the process, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        // EWOULDBLOCK means another process holds the lock. This descriptor is closed since it is
        // not kept.
        if (code == EWOULDBLOCK)
            return Outcome::another;
        m_error = FileError(QStringLiteral("lock"), lockPath(), code).description();
        return Outcome::failed;
    }
    // The descriptor, and so the lock, is held until the destructor closes it.
    m_fd = fd;
    // Truncating after the write matters. Writing "987\n" over "12345\n" alone would leave
    // "987\n5\n". A failure is only logged, and holder() then reports whatever can be parsed, or
    // nothing.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size() ||
        ::ftruncate(fd, pid.size()) != 0)
        Log::core().debug(QStringLiteral("could not note the process in the lock file"));
    return Outcome::first;
}

// The socket listens before the bus is tried, so it answers even without a bus. m_object is set
// only on full success, which is what the destructor checks before unregistering. When the name is
// taken, the object is unregistered and freed on return.
bool SingleInstance::publish(std::function<void()> open) {
    m_socket = std::make_unique<InstanceSocket>(socketPath());
    m_socket->listen(open);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto object = std::make_unique<Object>(std::move(open));
    if (!bus.registerVirtualObject(QLatin1String(objectPath), object.get()))
        return false;
    if (!bus.registerService(QLatin1String(serviceName))) {
        bus.unregisterObject(QLatin1String(objectPath));
        Log::core().notice(
            QStringLiteral("another Tarvo holds the name %1").arg(QLatin1String(serviceName)));
        return false;
    }
    m_object = std::move(object);
    return true;
}

// left() clamps the remaining time at zero. Auto-start is off so the bus never launches a service
// for the call. The socket is tried when the bus is absent, time has run out, or no proper reply
// came, and it gets only the time that remains.
bool SingleInstance::askToOpen(QDeadlineTimer deadline) const {
    // A stopped holder answers neither way: the two share one wait.
    const auto left = [&] { return int(std::max<qint64>(deadline.remainingTime(), 0)); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && left() > 0) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                           QLatin1String(interfaceName), QLatin1String(openMethod));
        call.setAutoStartService(false);
        if (bus.call(call, QDBus::Block, left()).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return InstanceSocket::ask(socketPath(), left());
}

} // namespace tarvo
