// Other programs that misbehave, against the running tarvo program under
// Xvfb with openbox and a session bus: a clipboard owner with a million
// types, and direct-save sources that leave a FIFO, a link to a device, a
// link out of the store, or a folder still being written two levels down.
// In each case the program's main loop keeps answering on the session bus,
// nothing but plain files and folders stays in the store, a later ordinary
// drop still gets its picture, and SIGTERM still ends the program. Run by
// run-hostile.sh, which starts and stops the session.
#include "TarvoCore/Preferences.h"
#include "TarvoCore/UserDefaults.h"
#include "support/TempDir.h"
#include "support/X11TestTools.h"
#include "x11/TarvoProgram.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace tarvo::test {
namespace {

// How late the main loop may be to answer at worst.
constexpr qint64 lateLimitMs = 250;

// A main loop of the test's own on a thread, answering on the session bus
// as the program does: how late it is to answer is what the machine's load
// alone makes any main loop late.
class ControlLoop final {
public:
    static constexpr const char* path = "/com/tarvoapp/TarvoTest/Control";

    explicit ControlLoop(GDBusConnection* bus) : m_bus(bus) {
        m_thread = std::thread([this] { run(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_started; });
    }
    ~ControlLoop() {
        g_main_loop_quit(m_loop);
        m_thread.join();
    }
    ControlLoop(const ControlLoop&) = delete;
    ControlLoop& operator=(const ControlLoop&) = delete;

    bool registered() const { return m_registration != 0; }

private:
    void run() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        m_loop = g_main_loop_new(context, FALSE);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation,
               gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
            nullptr,
            nullptr,
            {}};
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='com.tarvoapp.TarvoTest.Control'><method name='Ping'/>"
            "</interface></node>",
            nullptr);
        if (m_bus && node)
            m_registration = g_dbus_connection_register_object(m_bus, path, node->interfaces[0],
                                                               &vtable, nullptr, nullptr, nullptr);
        {
            const std::lock_guard lock(m_mutex);
            m_started = true;
        }
        m_changed.notify_all();
        g_main_loop_run(m_loop);
        if (m_registration)
            g_dbus_connection_unregister_object(m_bus, m_registration);
        if (node)
            g_dbus_node_info_unref(node);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    GDBusConnection* m_bus;
    std::thread m_thread;
    GMainLoop* m_loop = nullptr;
    guint m_registration = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
};

// Asks the program's object on the session bus for its description, one
// call after another on a thread of its own, and keeps the longest wait for
// an answer: the program answers on its main loop, so that is how late the
// loop was at worst. Each call is followed by one to a main loop of the
// test's own, whose longest wait is what the machine's load accounts for.
class LoopProbe final {
public:
    LoopProbe() {
        GError* error = nullptr;
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (error)
            g_error_free(error);
        m_control = std::make_unique<ControlLoop>(m_bus);
    }
    ~LoopProbe() {
        stop();
        m_control.reset();
        if (m_bus)
            g_object_unref(m_bus);
    }
    LoopProbe(const LoopProbe&) = delete;
    LoopProbe& operator=(const LoopProbe&) = delete;

    // Whether the program answers at all, within `ms`.
    bool answers(int ms) {
        return m_control->registered() && waitFor([this] { return askTarvo() >= 0; }, ms);
    }
    void start() {
        m_running = true;
        m_thread = std::thread([this] {
            while (m_running) {
                if (const qint64 ms = askTarvo(); ms >= 0) {
                    ++m_answers;
                    m_worst = std::max<qint64>(m_worst, ms);
                }
                if (const qint64 ms = askControl(); ms >= 0)
                    m_worstControl = std::max<qint64>(m_worstControl, ms);
                // Often enough to see any stall of a tenth of the limit.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // The longest waits, in ms, since `start` or the last `take`: the
    // program's, then the test's own loop's; counted afresh from here.
    std::pair<qint64, qint64> take() { return {m_worst.exchange(0), m_worstControl.exchange(0)}; }
    std::pair<qint64, qint64> stop() {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        return take();
    }
    int answersSoFar() const { return m_answers; }

private:
    // The wait for one answer in ms; -1 when there was none.
    qint64 call(const char* name, const char* path, const char* interface, const char* method,
                const GVariantType* reply) {
        if (!m_bus)
            return -1;
        QElapsedTimer timer;
        timer.start();
        GError* error = nullptr;
        GVariant* answer =
            g_dbus_connection_call_sync(m_bus, name, path, interface, method, nullptr, reply,
                                        G_DBUS_CALL_FLAGS_NO_AUTO_START, 20000, nullptr, &error);
        const qint64 ms = timer.elapsed();
        if (error) {
            g_error_free(error);
            return -1;
        }
        g_variant_unref(answer);
        return ms;
    }
    qint64 askTarvo() {
        return call("com.tarvoapp.Tarvo", "/com/tarvoapp/Tarvo",
                    "org.freedesktop.DBus.Introspectable", "Introspect", G_VARIANT_TYPE("(s)"));
    }
    qint64 askControl() {
        return call(g_dbus_connection_get_unique_name(m_bus), ControlLoop::path,
                    "com.tarvoapp.TarvoTest.Control", "Ping", G_VARIANT_TYPE("()"));
    }

    GDBusConnection* m_bus = nullptr;
    std::unique_ptr<ControlLoop> m_control;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<qint64> m_worst{0};
    std::atomic<qint64> m_worstControl{0};
    std::atomic<int> m_answers{0};
};

// A helper program, read line by line.
class Helper final {
public:
    Helper(const char* variable, const QStringList& arguments) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QString::fromLocal8Bit(qgetenv(variable)), arguments);
    }
    ~Helper() {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Waits for a line that starts with `start`.
    bool said(const QString& start, int ms = 20000) {
        return waitFor([&] { return !linesStarting(start).isEmpty(); }, ms);
    }
    QStringList linesStarting(const QString& start) {
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        return m_lines.filter(
            QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(start)));
    }
    QString lines() {
        linesStarting(QString());
        return m_lines.join(u'\n');
    }
    std::optional<QPoint> ready() {
        std::optional<QPoint> centre;
        waitFor(
            [&] {
                const QStringList found = linesStarting(QStringLiteral("ready "));
                if (found.isEmpty())
                    return false;
                const QStringList parts = found.front().split(u' ');
                centre = QPoint(parts.value(1).toInt(), parts.value(2).toInt());
                return true;
            },
            20000);
        return centre;
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

// One item as the running program stored it.
struct StoredItem {
    QString id;
    QString fileName; // of a file or image payload
    bool ready = false;
    bool failed = false;
};

std::vector<StoredItem> storedItems(const QString& folder) {
    std::vector<StoredItem> found;
    QFile index(folder + QStringLiteral("/tarvo.json"));
    if (!index.open(QIODevice::ReadOnly))
        return found;
    const QJsonArray order =
        QJsonDocument::fromJson(index.readAll()).object().value("order").toArray();
    for (const QJsonValue& id : order) {
        QFile file(folder + u'/' + id.toString() + QStringLiteral("/item.json"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject item = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject payload = item.value("payload").toObject();
        QString name;
        for (const char* kind : {"file", "image"}) {
            if (payload.contains(QLatin1String(kind)))
                name = payload.value(QLatin1String(kind)).toObject().value("_0").toString();
        }
        const QJsonObject state = item.value("state").toObject();
        found.push_back({id.toString(), name, state.contains("ready"), state.contains("failed")});
    }
    return found;
}

// Every entry below the store's item folders that is neither a regular file
// nor a folder, looked at without following links.
std::string strangeEntries(const QString& items) {
    QStringList strange;
    QDirIterator it(items, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            strange.append(QDir(items).relativeFilePath(path));
    }
    return strange.join(u' ').toStdString();
}

QString pngFile(const TempDir& dir, const QString& name) {
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    const QString path = dir.file(name);
    picture.save(path, "PNG");
    return path;
}

class HostilePeers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_hand.ok()); }

    // Starts the program over a home of its own, past the tutorial (whose
    // window would stand over the sources), and the probe once the program
    // answers.
    void startTarvo() {
        m_probe.reset();
        m_tarvo.reset();
        m_home = std::make_unique<TempDir>();
        UserDefaults defaults(m_home->file("config/Tarvo/Tarvo.conf"));
        Preferences(defaults).setHasCompletedOnboarding(true);
        m_tarvo = std::make_unique<TarvoProcess>(*m_home);
        m_tarvo->start();
        m_probe = std::make_unique<LoopProbe>();
        ASSERT_TRUE(m_probe->answers(20000)) << "the program never answered on the bus";
        m_probe->start();
    }

    // Drops what the helper drag source offers in `arguments` into the shelf
    // until an item for it is listed, and returns that item's identifier.
    std::optional<QString> dropFrom(const QStringList& arguments) {
        const std::size_t before = storedItems(m_tarvo->itemsFolder()).size();
        Helper source("TARVO_DRAG_SOURCE", arguments);
        const std::optional<QPoint> centre = source.ready();
        if (!centre)
            return std::nullopt;
        std::optional<QString> id;
        QElapsedTimer trying;
        trying.start();
        // A loaded machine can take the first press for a click.
        while (!id && trying.elapsed() < 60000) {
            dragUpIntoShelf(m_hand, *centre);
            waitFor(
                [&] {
                    const std::vector<StoredItem> items = storedItems(m_tarvo->itemsFolder());
                    if (items.size() > before)
                        id = items.front().id;
                    return id.has_value();
                },
                5000);
        }
        // The source is kept until what it saved has been judged.
        if (id)
            waitFor(
                [&] {
                    for (const StoredItem& item : storedItems(m_tarvo->itemsFolder()))
                        if (item.id == *id)
                            return item.ready || item.failed;
                    return true; // gone: taken as a duplicate
                },
                40000);
        return id;
    }

    std::optional<StoredItem> item(const QString& id) {
        for (const StoredItem& stored : storedItems(m_tarvo->itemsFolder()))
            if (stored.id == id)
                return stored;
        return std::nullopt;
    }

    // An ordinary picture dropped now gets its picture drawn.
    void laterDropGetsItsPicture() {
        const std::optional<QString> id =
            dropFrom({QStringLiteral("file"), pngFile(m_files, QStringLiteral("ordinary.png"))});
        ASSERT_TRUE(id) << "the ordinary drop did not land";
        const QString cache =
            m_tarvo->itemsFolder() + u'/' + *id + QStringLiteral("/thumbnail-v4.png");
        EXPECT_TRUE(waitFor([&] { return QFile::exists(cache); }, 20000))
            << "no picture was drawn for the ordinary drop";
    }

    // The peer has done its worst: how late the loop was meanwhile.
    void peerDone() { m_duringPeer = m_probe->take(); }

    // The checks every case ends with, after the peer and an ordinary drop.
    void endChecks(const char* what) {
        EXPECT_EQ(strangeEntries(m_tarvo->itemsFolder()), "") << what;
        const int answers = m_probe->answersSoFar();
        const auto [worst, machine] = m_duringPeer;
        const auto [ordinary, machineLater] = m_probe->stop();
        std::printf("[ worst ] %s: the main loop answered %d times, %lld ms late at worst "
                    "(%lld ms for the ordinary drop after; a loop of the test's own: %lld ms)\n",
                    what, answers, static_cast<long long>(worst), static_cast<long long>(ordinary),
                    static_cast<long long>(std::max(machine, machineLater)));
        // A busy machine makes every main loop late, and the program's own
        // work at a drop later still: the peer may add no more than the limit
        // to what an ordinary drop costs.
        EXPECT_LE(worst, lateLimitMs + std::max({machine, machineLater, ordinary})) << what;
        EXPECT_TRUE(m_tarvo->terminatesWithin(2000))
            << what << ": SIGTERM did not end the program within 2 s";
    }

    TempDir m_files;
    std::unique_ptr<TempDir> m_home;
    std::unique_ptr<TarvoProcess> m_tarvo;
    std::unique_ptr<LoopProbe> m_probe;
    std::pair<qint64, qint64> m_duringPeer;
    XTestHand m_hand;
};

TEST_F(HostilePeers, AClipboardOwnerWithAMillionTypes) {
    startTarvo();
    Helper owner("TARVO_HOSTILE_CLIPBOARD", {QStringLiteral("1000000"), QStringLiteral("3")});
    EXPECT_TRUE(owner.said(QStringLiteral("answered 3"), 60000))
        << "the program did not ask for the type list three times\n"
        << owner.lines().toStdString();
    peerDone();
    laterDropGetsItsPicture();
    endChecks("a million clipboard types");
}

// What each direct-save source leaves where it was asked to save fails its
// item and is taken away again; the source saves twice, so that both picture
// workers would meet what it left.
TEST_F(HostilePeers, DirectSavesThatLeaveNoPlainFile) {
    const QString outside = m_files.write("outside.txt", "lives outside the store");
    struct Case {
        const char* name;
        QStringList arguments;
    };
    const std::vector<Case> cases = {
        {"a FIFO", {"save-fifo", "pipe.png"}},
        {"a link to /dev/zero", {"save-link", "zero.png", "/dev/zero"}},
        {"a link out of the store", {"save-link", "outside.txt", outside}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startTarvo();
        for (int round = 0; round < 2; ++round) {
            const std::optional<QString> id = dropFrom(c.arguments);
            ASSERT_TRUE(id) << "the direct save did not land";
            const std::optional<StoredItem> stored = item(*id);
            EXPECT_TRUE(stored && stored->failed) << "the item holds what the source left";
            EXPECT_EQ(strangeEntries(m_tarvo->itemsFolder()), "");
        }
        peerDone();
        laterDropGetsItsPicture();
        endChecks(c.name);
    }
    EXPECT_EQ(m_files.read("outside.txt"), "lives outside the store");
}

// The item is the whole folder: it is ready only once the file two levels
// down has been closed.
TEST_F(HostilePeers, ADirectSaveFolderStillBeingWrittenTwoLevelsDown) {
    startTarvo();
    const std::size_t before = storedItems(m_tarvo->itemsFolder()).size();
    Helper source("TARVO_DRAG_SOURCE", {"save-deep", "Member", "Deep"});
    const std::optional<QPoint> centre = source.ready();
    ASSERT_TRUE(centre);
    std::optional<QString> id;
    QElapsedTimer trying;
    trying.start();
    while (!id && trying.elapsed() < 60000) {
        dragUpIntoShelf(m_hand, *centre);
        waitFor(
            [&] {
                const std::vector<StoredItem> items = storedItems(m_tarvo->itemsFolder());
                if (items.size() > before)
                    id = items.front().id;
                return id.has_value();
            },
            5000);
    }
    ASSERT_TRUE(id) << "the direct save did not land";
    ASSERT_TRUE(waitFor(
        [&] {
            const std::optional<StoredItem> stored = item(*id);
            return stored && (stored->ready || stored->failed);
        },
        40000));
    const std::optional<StoredItem> done = item(*id);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->ready);
    EXPECT_FALSE(source.linesStarting(QStringLiteral("written deep")).isEmpty())
        << "the item was taken while a file below it was still being written";
    QFile part(m_tarvo->itemsFolder() + u'/' + *id + QStringLiteral("/Deep/a/b/part.bin"));
    EXPECT_EQ(part.size(), 6 * 64 * 1024);
    peerDone();
    laterDropGetsItsPicture();
    endChecks("a folder still being written two levels down");
}

} // namespace
} // namespace tarvo::test
