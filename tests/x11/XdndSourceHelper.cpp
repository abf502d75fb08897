// A drag source written on the X protocol itself, for what Qt's own drags
// cannot do: propose a move whatever the target, or hand its data over in
// pieces (INCR) and then fall silent.
//   tarvo-test-xdnd-source --geometry x,y,w,h --text TEXT
//                          [--actions move|copy-move] [--stall]
// A press on its window starts a drag of TEXT as plain text, proposing
// XdndActionMove at every position; "copy-move" lists copy among the actions
// it allows, "move" lists move alone. With --stall every text type is
// answered in pieces: two come, then nothing more.
// Prints, one line each: "ready X Y" (the window's centre in root pixels);
// "status ACCEPTED ACTION" whenever the target's answer changes; "stalled"
// once two pieces went out; "drop" when it drops on a target that accepted,
// then "finished ACCEPTED ACTION" when the target ends the drop; or "dropped
// none" when no target took it.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Connection used by every helper below; main sets it once before any of them run.
xcb_connection_t* c = nullptr;
xcb_window_t window = XCB_NONE;
// Set from the first screen in main; targetAt begins every walk here.
xcb_window_t root = XCB_NONE;

// Interns with only_if_exists off, so an unknown name is created rather than returned as none.
// XCB_NONE comes back only when no reply arrives. Each call is a blocking round trip, and the
// event loop calls it again for each client message.
xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
}

// A status that names no action has atom 0, which gets no name reply, so it prints as "None".
std::string atomName(xcb_atom_t a) {
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    if (!reply)
        return "None";
    std::string name(xcb_get_atom_name_name(reply),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Fetches at most one 32-bit item and only checks that the property exists with type ATOM. The
// XDND version it holds is never read, and a missing property gives type none, so the result is
// false.
bool isAware(xcb_window_t w) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom("XdndAware"), XCB_ATOM_ATOM, 0, 1), nullptr);
    const bool aware = reply && reply->type == XCB_ATOM_ATOM;
    std::free(reply);
    return aware;
}

// The window under the point that takes drops: the deepest one marked
// XdndAware on the way down from the root; none over this source itself.
xcb_window_t targetAt(int x, int y) {
    // Translating from the root into parent yields the child of parent under the point. The walk
    // stops at the first XdndAware window met going down. It gives up after 8 levels, and gives
    // none over this window or when no child is under the point.
    xcb_window_t parent = root;
    for (int depth = 0; depth < 8; ++depth) {
        xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            c,
            xcb_translate_coordinates(c, root, parent, static_cast<int16_t>(x),
                                      static_cast<int16_t>(y)),
            nullptr);
        const xcb_window_t child = reply ? reply->child : XCB_NONE;
        std::free(reply);
        if (child == XCB_NONE || child == window)
            return XCB_NONE;
        if (isAware(child))
            return child;
        parent = child;
    }
    return XCB_NONE;
}

// data32[0] always names this window as the sender. With an empty event mask the event goes to the
// client that created the target window. The flush makes the message leave at once.
void send(xcb_window_t to, const char* type, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = to;
    e.type = atom(type);
    e.data.data32[0] = window;
    e.data.data32[1] = d1;
    e.data.data32[2] = d2;
    e.data.data32[3] = d3;
    e.data.data32[4] = d4;
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}

// One selection request answered with INCR. A PropertyNotify is matched to it by requestor and
// property, and piecesSent caps it at two pieces.
struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    int piecesSent = 0;
};

} // namespace

int main(int argc, char** argv) {
    int gx = 100, gy = 100, gw = 200, gh = 120;
    std::string text = "dragged text";
    bool copyAllowed = false;
    bool stall = false;
    // Options that take a value are only read when a value follows them. Unknown words are
    // skipped, and any --actions value other than "copy-move" leaves copy out.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--geometry" && i + 1 < argc)
            std::sscanf(argv[++i], "%d,%d,%d,%d", &gx, &gy, &gw, &gh);
        else if (arg == "--text" && i + 1 < argc)
            text = argv[++i];
        else if (arg == "--actions" && i + 1 < argc)
            copyAllowed = std::string(argv[++i]) == "copy-move";
        else if (arg == "--stall")
            stall = true;
    }

    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root = screen->root;
    window = xcb_generate_id(c);
    // The values must follow the bit order of the attribute mask: background, override-redirect,
    // event mask. Override-redirect keeps a window manager from moving the window, which lets
    // "ready" print a centre computed from the arguments, e.g. 100+200/2 = 200.
    const uint32_t values[] = {screen->white_pixel, 1,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                   XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION |
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, static_cast<int16_t>(gx),
                      static_cast<int16_t>(gy), static_cast<uint16_t>(gw),
                      static_cast<uint16_t>(gh), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // sizeof counts the final NUL as well, so both the instance and class strings go out
    // NUL-terminated (22 bytes).
    const char wmClass[] = "xdndsource\0XdndSource";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    xcb_map_window(c, window);
    xcb_flush(c);

    // Order matters: XdndEnter carries exactly these three atoms inline.
    const std::vector<xcb_atom_t> types = {atom("text/plain;charset=utf-8"), atom("UTF8_STRING"),
                                           atom("text/plain")};
    // Copy, when allowed, goes in front of move. Positions still propose move only.
    std::vector<xcb_atom_t> actions = {atom("XdndActionMove")};
    if (copyAllowed)
        actions.insert(actions.begin(), atom("XdndActionCopy"));
    const xcb_atom_t move = atom("XdndActionMove");
    const xcb_atom_t selection = atom("XdndSelection");
    const xcb_atom_t incr = atom("INCR");

    bool dragging = false;
    bool dropped = false;
    xcb_window_t target = XCB_NONE;
    bool awaitingStatus = false;
    bool positionPending = false;
    int lastX = 0, lastY = 0;
    xcb_timestamp_t lastTime = XCB_CURRENT_TIME;
    // -1 means the current target has not answered yet. That makes the first status from each
    // target print, and it blocks a drop.
    int accepted = -1;
    xcb_atom_t acceptedAction = XCB_NONE;
    std::vector<Transfer> transfers;

    // Root x goes in the high 16 bits and y in the low 16, e.g. (300,200) packs to 0x012C00C8.
    // Only one position is in flight at a time, and any motion during the wait is sent later as
    // the latest point.
    const auto sendPosition = [&] {
        send(target, "XdndPosition", 0, (static_cast<uint32_t>(lastX) << 16) | uint32_t(lastY),
             lastTime, move);
        awaitingStatus = true;
        positionPending = false;
    };

    // A null event means the connection failed, which ends the loop.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        if (std::getenv("XDND_SOURCE_DEBUG"))
            std::fprintf(stderr, "event %d\n", event->response_type & 0x7f);
        switch (event->response_type & 0x7f) {
        case XCB_EXPOSE:
            say("ready " + std::to_string(gx + gw / 2) + " " + std::to_string(gy + gh / 2));
            break;
        // A press grabs the pointer for this window until release, so motion and release keep
        // arriving here wherever the pointer goes. Each press starts a fresh drag.
        case XCB_BUTTON_PRESS: {
            const auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
            dragging = true;
            dropped = false;
            target = XCB_NONE;
            accepted = -1;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("XdndTypeList"),
                                XCB_ATOM_ATOM, 32, static_cast<uint32_t>(types.size()),
                                types.data());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("XdndActionList"),
                                XCB_ATOM_ATOM, 32, static_cast<uint32_t>(actions.size()),
                                actions.data());
            // Owning XdndSelection from the press time makes the target's conversion requests
            // arrive here as SelectionRequest.
            xcb_set_selection_owner(c, window, selection, e->time);
            xcb_flush(c);
            break;
        }
        case XCB_MOTION_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            if (!dragging)
                break;
            lastX = e->root_x;
            lastY = e->root_y;
            lastTime = e->time;
            const xcb_window_t under = targetAt(lastX, lastY);
            // On a change of window, the old target gets a leave and the new one an enter. The
            // wait is cleared so the new target gets a position right away.
            if (under != target) {
                if (target != XCB_NONE)
                    send(target, "XdndLeave", 0, 0, 0, 0);
                target = under;
                awaitingStatus = false;
                accepted = -1;
                if (target != XCB_NONE)
                    send(target, "XdndEnter", (5u << 24), types[0], types[1], types[2]);
            }
            if (target != XCB_NONE) {
                if (awaitingStatus)
                    positionPending = true;
                else
                    sendPosition();
            }
            break;
        }
        case XCB_BUTTON_RELEASE: {
            const auto* e = reinterpret_cast<xcb_button_release_event_t*>(event);
            if (!dragging)
                break;
            dragging = false;
            // A drop goes out only if the last status accepted. A target that never answered
            // counts as refusing.
            if (target != XCB_NONE && accepted == 1) {
                // The release time travels in data32[2].
                send(target, "XdndDrop", 0, e->time, 0, 0);
                dropped = true;
                say("drop");
            } else {
                if (target != XCB_NONE)
                    send(target, "XdndLeave", 0, 0, 0, 0);
                say("dropped none");
            }
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
            // Any status clears the wait, even one from a target that was just left.
            if (e->type == atom("XdndStatus")) {
                awaitingStatus = false;
                const int nowAccepted = int(e->data.data32[1] & 1);
                const xcb_atom_t action = e->data.data32[4];
                // Prints only when acceptance or action changes from the previous status.
                if (nowAccepted != accepted || action != acceptedAction)
                    say("status " + std::to_string(nowAccepted) + " " + atomName(action));
                accepted = nowAccepted;
                acceptedAction = action;
                if (positionPending && dragging && target != XCB_NONE)
                    sendPosition();
            } else if (e->type == atom("XdndFinished") && dropped) {
                dropped = false;
                say("finished " + std::to_string(e->data.data32[1] & 1) + " " +
                    atomName(e->data.data32[2]));
            }
            break;
        }
        case XCB_SELECTION_REQUEST: {
            const auto* e = reinterpret_cast<xcb_selection_request_event_t*>(event);
            xcb_selection_notify_event_t n{};
            n.response_type = XCB_SELECTION_NOTIFY;
            n.time = e->time;
            n.requestor = e->requestor;
            n.selection = e->selection;
            n.target = e->target;
            // A requestor that names no property gets the reply stored under the target atom.
            n.property = e->property == XCB_NONE ? e->target : e->property;
            bool known = false;
            for (xcb_atom_t t : types)
                known = known || t == e->target;
            if (e->target == atom("TARGETS")) {
                std::vector<xcb_atom_t> list = types;
                list.push_back(atom("TARGETS"));
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, n.property,
                                    XCB_ATOM_ATOM, 32, static_cast<uint32_t>(list.size()),
                                    list.data());
            } else if (known && stall) {
                // Announced in pieces; the pieces follow as the requestor
                // deletes what it read.
                const uint32_t size = 1u << 20;
                const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                xcb_change_window_attributes(c, e->requestor, XCB_CW_EVENT_MASK, events);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, n.property, incr, 32, 1,
                                    &size);
                transfers.push_back({e->requestor, n.property, e->target, 0});
            } else if (known) {
                // The whole text goes in one property, typed as the target that was asked for.
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, n.property, e->target,
                                    8, static_cast<uint32_t>(text.size()), text.data());
            } else {
                // A notify with no property tells the requestor the target was refused.
                n.property = XCB_NONE;
            }
            xcb_send_event(c, 0, e->requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&n));
            xcb_flush(c);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            // Each deletion of a tracked property brings one 4096-byte piece of 'x', never the
            // text itself. No zero-length closing piece is ever sent, so after two pieces the
            // requestor waits with nothing more coming. Transfers stay in the list and are simply
            // skipped once capped.
            if (e->state != XCB_PROPERTY_DELETE)
                break;
            for (Transfer& t : transfers) {
                if (t.requestor != e->window || t.property != e->atom || t.piecesSent >= 2)
                    continue;
                const std::string piece(4096, 'x');
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                                    static_cast<uint32_t>(piece.size()), piece.data());
                xcb_flush(c);
                if (++t.piecesSent == 2)
                    say("stalled");
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
    return 0;
}
