// A CLIPBOARD owner of the hostile kind, for the X11 suites: it answers the
// request for its type list (TARGETS) with COUNT atoms of its own, each
// interned beforehand, then UTF8_STRING, and takes the clipboard again after
// each answer, ROUNDS times in all. Prints "owner" each time it has taken
// the clipboard and "answered N" after its Nth answer.
//   tarvo-test-hostile-clipboard COUNT ROUNDS
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// Many names at once: every request of a batch is sent before any answer is read.
std::vector<xcb_atom_t> internMany(xcb_connection_t* c, int count) {
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(static_cast<size_t>(count) + 1);
    constexpr int batch = 20000;
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (int start = 0; start < count; start += batch) {
        cookies.clear();
        for (int i = start; i < count && i < start + batch; ++i) {
            const std::string name = "TARVO_HOSTILE_TYPE_" + std::to_string(i);
            cookies.push_back(
                xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()));
        }
        for (const xcb_intern_atom_cookie_t& cookie : cookies) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
            atoms.push_back(reply ? reply->atom : XCB_NONE);
            std::free(reply);
        }
    }
    return atoms;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
    const xcb_atom_t targets = intern(c, "TARGETS");
    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    std::vector<xcb_atom_t> offered = internMany(c, count);
    offered.push_back(utf8);
    // A list this long goes in one request only with the big-requests extension.
    if (xcb_get_maximum_request_length(c) * 4 < offered.size() * 4 + 64) {
        std::fprintf(stderr, "the server takes no request that long\n");
        return 1;
    }

    int answered = 0;
    const auto take = [&] {
        xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
        xcb_flush(c);
        std::printf("owner\n");
        std::fflush(stdout);
    };
    take();
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            const auto* r = reinterpret_cast<xcb_selection_request_event_t*>(event);
            xcb_selection_notify_event_t n{};
            n.response_type = XCB_SELECTION_NOTIFY;
            n.time = r->time;
            n.requestor = r->requestor;
            n.selection = r->selection;
            n.target = r->target;
            n.property = XCB_NONE;
            const xcb_atom_t property = r->property == XCB_NONE ? r->target : r->property;
            if (r->target == targets) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_ATOM,
                                    32, static_cast<uint32_t>(offered.size()), offered.data());
                n.property = property;
            } else if (r->target == utf8) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, property, utf8, 8, 7,
                                    "hostile");
                n.property = property;
            }
            xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&n));
            xcb_flush(c);
            if (r->target == targets) {
                std::printf("answered %d\n", ++answered);
                std::fflush(stdout);
                if (answered < rounds)
                    take();
            }
        }
        std::free(event);
    }
    return 0;
}
