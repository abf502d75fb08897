// The reader of another client's selection under Xvfb, against an owner on a
// connection of its own that answers as a test scripts it: a large answer in
// pieces, one over the reader's cap, answers meant for an earlier read or
// sent by an earlier owner, and an owner that falls silent.
#include "TarvoPlatform/x11/X11Connection.h"
#include "TarvoPlatform/x11/X11Reply.h"
#include "TarvoPlatform/x11/X11SelectionReader.h"

#include "support/X11TestTools.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <vector>

using namespace tarvo;

namespace {

// Bytes that show where a piece went missing or came twice.
QByteArray counting(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// Another client that owns the test's selection and answers each request
// from its own connection as the test says, when the test lets it run.
class Owner final {
public:
    enum class Mode {
        whole,  // the answer in one property
        pieces, // INCR: the answer in pieces, each once the last was taken
        silent, // never answers
    };

    Owner() : m_c(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, 0, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        selection = atom("TARVO_TEST_SELECTION");
        m_incr = atom("INCR");
        xcb_set_selection_owner(m_c, m_window, selection, XCB_CURRENT_TIME);
        sync();
    }
    ~Owner() { xcb_disconnect(m_c); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    xcb_atom_t atom(const char* name) {
        const X11Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, qstrlen(name), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }
    void sync() { ownReply(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    // Answers what came in so far as `mode` says, and hands on the pieces
    // the requestor took.
    void serve() {
        while (const X11Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_c)}) {
            const quint8 type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto& request =
                    *reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
                requests.push_back(request);
                if (mode == Mode::whole)
                    answer(request, data);
                else if (mode == Mode::pieces)
                    startPieces(request);
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto& e = *reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                if (m_transfer && e.window == m_transfer->requestor &&
                    e.atom == m_transfer->property && e.state == XCB_PROPERTY_DELETE)
                    nextPiece();
            }
        }
        xcb_flush(m_c);
    }

    // Writes `bytes` as `request`'s target where it asked and tells it so,
    // saying the time `time` (the request's own unless told).
    void answer(const xcb_selection_request_event_t& request, const QByteArray& bytes,
                std::optional<xcb_timestamp_t> time = std::nullopt) {
        write(request.requestor, request.property, request.target, bytes);
        notify(request, request.property, time.value_or(request.time));
    }
    void notify(const xcb_selection_request_event_t& request, xcb_atom_t property,
                xcb_timestamp_t time) {
        xcb_selection_notify_event_t e{};
        e.response_type = XCB_SELECTION_NOTIFY;
        e.time = time;
        e.requestor = request.requestor;
        e.selection = request.selection;
        e.target = request.target;
        e.property = property;
        xcb_send_event(m_c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(m_c);
    }

    Mode mode = Mode::whole;
    QByteArray data;
    int pieceSize = 64 * 1024;
    // Pieces sent before the owner falls silent, for a transfer that stops.
    int piecesBeforeSilence = -1;
    xcb_atom_t selection = XCB_NONE;
    std::vector<xcb_selection_request_event_t> requests;

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t target;
        qsizetype sent = 0;
        int pieces = 0;
        bool ended = false;
    };

    void write(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const QByteArray& bytes) {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                            quint32(bytes.size()), bytes.constData());
    }
    void startPieces(const xcb_selection_request_event_t& request) {
        m_transfer = Transfer{request.requestor, request.property, request.target};
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_c, request.requestor, XCB_CW_EVENT_MASK, &mask);
        const quint32 size = quint32(data.size());
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, m_incr,
                            32, 1, &size);
        notify(request, request.property, request.time);
    }
    void nextPiece() {
        Transfer& t = *m_transfer;
        if (t.ended || t.pieces == piecesBeforeSilence)
            return;
        const QByteArray piece = data.mid(t.sent, pieceSize);
        t.ended = piece.isEmpty();
        t.sent += piece.size();
        ++t.pieces;
        write(t.requestor, t.property, t.target, piece);
    }

    xcb_connection_t* m_c;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    std::optional<Transfer> m_transfer;
};

class SelectionReaderTest : public ::testing::Test {
protected:
    SelectionReaderTest() : m_connection(X11Connection::open()) {}

    void SetUp() override {
        ASSERT_TRUE(m_connection) << "no display";
        m_target = m_connection->atom("text/plain");
    }

    // A read of `target` as of `time` with `reader`; its answer once it came,
    // with both clients running meanwhile.
    struct Answer {
        bool came = false;
        std::optional<X11Connection::Property> property;
    };
    std::shared_ptr<Answer> read(X11SelectionReader& reader, xcb_timestamp_t time) {
        auto answer = std::make_shared<Answer>();
        reader.read(m_target, time, [answer](std::optional<X11Connection::Property> property) {
            answer->came = true;
            answer->property = std::move(property);
        });
        return answer;
    }
    bool run(const std::function<bool()>& done, int ms = 30000) {
        // Looked at before the owner runs again: what the test does next
        // must come before the owner hears the next request.
        return test::waitFor(
            [&] {
                if (done())
                    return true;
                m_owner.serve();
                m_connection->drain();
                return done();
            },
            ms);
    }
    bool comes(const std::shared_ptr<Answer>& answer) {
        return run([&] { return answer->came; });
    }

    std::unique_ptr<X11Connection> m_connection;
    Owner m_owner;
    xcb_atom_t m_target = XCB_NONE;
};

TEST_F(SelectionReaderTest, AnAnswerInPiecesIsPutTogetherWhole) {
    X11SelectionReader reader(*m_connection, m_owner.selection, 20000);
    m_owner.mode = Owner::Mode::pieces;
    m_owner.data = counting(1024 * 1024 + 333);
    const auto answer = read(reader, 1000);
    ASSERT_TRUE(comes(answer));
    ASSERT_TRUE(answer->property) << "no answer";
    EXPECT_EQ(answer->property->type, m_target);
    EXPECT_EQ(answer->property->value.size(), m_owner.data.size());
    EXPECT_TRUE(answer->property->value == m_owner.data) << "the pieces came out of order";
    EXPECT_FALSE(reader.inPieces());
}

// An answer over the reader's cap is given up, whole or in pieces; one just
// under it comes.
TEST_F(SelectionReaderTest, AnAnswerOverTheCapIsGivenUp) {
    const int cap = 100 * 1024;
    const struct {
        const char* name;
        Owner::Mode mode;
        qsizetype size;
        bool comes;
    } cases[] = {
        {"whole, over", Owner::Mode::whole, 2 * cap, false},
        {"in pieces, over", Owner::Mode::pieces, 3 * 64 * 1024, false},
        {"whole, under", Owner::Mode::whole, cap - 10, true},
        {"in pieces, under", Owner::Mode::pieces, cap - 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        X11SelectionReader reader(*m_connection, m_owner.selection, 20000, cap);
        m_owner.mode = c.mode;
        m_owner.data = counting(c.size);
        const auto answer = read(reader, 1000);
        ASSERT_TRUE(comes(answer));
        EXPECT_EQ(answer->property.has_value(), c.comes);
        if (c.comes && answer->property) {
            EXPECT_TRUE(answer->property->value == m_owner.data);
        }
    }
}

// An owner that stays silent, or stops sending pieces, gives nothing once
// the deadline is past; the next read is served.
TEST_F(SelectionReaderTest, AnOwnerThatFallsSilentGivesNothingAndTheNextReadGoesOn) {
    for (const bool afterAPiece : {false, true}) {
        SCOPED_TRACE(afterAPiece ? "stopped after one piece" : "never answered");
        X11SelectionReader reader(*m_connection, m_owner.selection, 300);
        m_owner.data = counting(300 * 1024);
        m_owner.mode = afterAPiece ? Owner::Mode::pieces : Owner::Mode::silent;
        m_owner.piecesBeforeSilence = 1;
        const auto first = read(reader, 1000);
        const auto second = read(reader, 2000);
        ASSERT_TRUE(run([&] { return !m_owner.requests.empty(); }));
        if (afterAPiece) {
            EXPECT_TRUE(run([&] { return reader.inPieces(); }));
        }
        ASSERT_TRUE(comes(first));
        EXPECT_FALSE(first->property);
        EXPECT_FALSE(reader.inPieces());
        m_owner.mode = Owner::Mode::whole;
        m_owner.data = "the second answer";
        ASSERT_TRUE(comes(second));
        ASSERT_TRUE(second->property);
        EXPECT_EQ(second->property->value, "the second answer");
        m_owner.requests.clear();
        m_owner.piecesBeforeSilence = -1;
    }
}

// Answers that belong to an earlier read (one that ran out of time) or that
// an earlier owner sends (not for this read's time) are not taken for the
// read under way.
TEST_F(SelectionReaderTest, StaleAnswersAreNotTakenForTheReadUnderWay) {
    for (const bool fromAnEarlierRead : {true, false}) {
        SCOPED_TRACE(fromAnEarlierRead ? "late answer to an earlier read"
                                       : "answer of an earlier owner");
        // Long enough for the read under way to outlast a busy machine's
        // pauses; the earlier read runs out of it.
        X11SelectionReader reader(*m_connection, m_owner.selection, 2000);
        m_owner.requests.clear();
        m_owner.mode = Owner::Mode::silent;
        if (fromAnEarlierRead) {
            // The first read of the same target runs out of time unanswered.
            const auto given = read(reader, 1000);
            ASSERT_TRUE(comes(given));
            ASSERT_FALSE(given->property);
        }
        const auto current = read(reader, 5000);
        const std::size_t asked = fromAnEarlierRead ? 2 : 1;
        ASSERT_TRUE(run([&] { return m_owner.requests.size() >= asked; }));
        const xcb_selection_request_event_t now = m_owner.requests[asked - 1];
        if (fromAnEarlierRead) {
            m_owner.answer(m_owner.requests.front(), "stale: for the earlier read");
        } else {
            m_owner.answer(now, "stale: an earlier owner's", now.time - 100);
        }
        // The reader has heard the stale answer once its own connection has
        // been through everything the server had sent by then.
        m_owner.sync();
        m_connection->sync();
        m_connection->drain();
        EXPECT_FALSE(current->came) << "taken: "
                                    << (current->property ? current->property->value.toStdString()
                                                          : std::string("nothing"));
        m_owner.answer(now, "the answer to this read");
        ASSERT_TRUE(comes(current));
        ASSERT_TRUE(current->property);
        EXPECT_EQ(current->property->value, "the answer to this read");
    }
}

} // namespace
