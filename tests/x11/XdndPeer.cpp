// A drop target that speaks XDND by hand, for the ways real programs answer
// that toolkits' own targets never show: several statuses for each position,
// a drop finished as refused, a drop held open behind a dialog.
//   tarvo-test-xdnd-peer --class NAME --geometry x,y,w,h [--statuses LIST]
//                        [--take MIME] [--finish accepted|refused|held]
//                        [--move-into DIR]
// --statuses answers each position with these statuses in turn, comma
// separated: "refuse", "accept" (no action named) or "copy" (accepts a
// copy); the default is "copy". At the drop it reads MIME (default
// "text/plain;charset=utf-8") and then finishes as accepted (copy), refused,
// or, held, only once a line "finish accepted" or "finish refused" comes on
// its standard input. Prints, one line each: "ready X Y" (the window's
// centre in root pixels), "enter ACTION TYPE...", "leave", "drop TYPE DATA"
// once it read the data (the text, or "none"), and "finished accepted" or
// "finished refused" once its finish went out. With --move-into, it moves
// each file of a dropped file list into DIR, as a file manager asked for a
// move does, whatever it was offered, and prints "moved PATH" for each.
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

xcb_connection_t* c = nullptr;
xcb_window_t window = XCB_NONE;

xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
}

std::string atomName(xcb_atom_t a) {
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    if (!reply)
        return {};
    std::string name(xcb_get_atom_name_name(reply),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

std::string property(xcb_window_t w, xcb_atom_t p, bool remove = false) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, remove ? 1 : 0, w, p, XCB_GET_PROPERTY_TYPE_ANY, 0, 65536), nullptr);
    if (!reply)
        return {};
    std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void send(xcb_window_t to, const char* type, uint32_t a, uint32_t b, uint32_t d, uint32_t e) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = to;
    event.type = atom(type);
    event.data.data32[0] = window;
    event.data.data32[1] = a;
    event.data.data32[2] = b;
    event.data.data32[3] = d;
    event.data.data32[4] = e;
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

std::vector<std::string> split(const std::string& text, char separator = ',') {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// The local path of a "file://" URI, its percent escapes decoded.
std::string localPath(std::string uri) {
    while (!uri.empty() && (uri.back() == '\r' || uri.back() == '\n'))
        uri.pop_back();
    const std::string scheme = "file://";
    if (uri.rfind(scheme, 0) != 0)
        return {};
    const std::size_t slash = uri.find('/', scheme.size());
    if (slash == std::string::npos)
        return {};
    std::string path;
    for (std::size_t i = slash; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

} // namespace

int main(int argc, char** argv) {
    std::string windowClass = "peer";
    std::vector<std::string> statuses{"copy"};
    std::string take = "text/plain;charset=utf-8";
    std::string finish = "accepted";
    std::string moveInto;
    int x = 100, y = 100, w = 300, h = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--class")
            windowClass = argv[i + 1];
        else if (option == "--statuses")
            statuses = split(argv[i + 1]);
        else if (option == "--take")
            take = argv[i + 1];
        else if (option == "--finish")
            finish = argv[i + 1];
        else if (option == "--move-into")
            moveInto = argv[i + 1];
        else if (option == "--geometry")
            std::sscanf(argv[i + 1], "%d,%d,%d,%d", &x, &y, &w, &h);
    }
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel,
                               XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const std::string wmClass = windowClass + '\0' + windowClass + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(wmClass.size()), wmClass.data());
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    const uint32_t version = 5;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("XdndAware"), XCB_ATOM_ATOM, 32, 1,
                        &version);
    uint32_t hints[18] = {};
    hints[0] = 1 | 2; // user position and size
    hints[1] = static_cast<uint32_t>(x);
    hints[2] = static_cast<uint32_t>(y);
    hints[3] = static_cast<uint32_t>(w);
    hints[4] = static_cast<uint32_t>(h);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(c, window);
    xcb_flush(c);

    const xcb_atom_t copy = atom("XdndActionCopy");
    const xcb_atom_t dropProperty = atom("TARVO_TEST_DROP");
    xcb_window_t source = XCB_NONE;
    bool announced = false;
    bool held = false;
    std::string input;

    const auto finishDrop = [&](bool accepted) {
        send(source, "XdndFinished", accepted ? 1 : 0, accepted ? copy : XCB_NONE, 0, 0);
        say(accepted ? "finished accepted" : "finished refused");
    };

    // Events xcb queued while it waited for a reply never wake the poll:
    // each turn hands out what is queued first.
    for (bool first = true;; first = false) {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
        if (!first && ::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & POLLIN) {
            char buffer[256];
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n > 0)
                input.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                if (held && line.rfind("finish ", 0) == 0) {
                    held = false;
                    finishDrop(line == "finish accepted");
                }
            }
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_EXPOSE && !announced) {
                announced = true;
                xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
                    c,
                    xcb_translate_coordinates(c, window, screen->root, static_cast<int16_t>(w / 2),
                                              static_cast<int16_t>(h / 2)),
                    nullptr);
                say("ready " + std::to_string(at ? at->dst_x : 0) + " " +
                    std::to_string(at ? at->dst_y : 0));
                std::free(at);
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
                const std::string name = atomName(m->type);
                if (name == "XdndEnter") {
                    source = m->data.data32[0];
                    std::vector<xcb_atom_t> types;
                    if (m->data.data32[1] & 1) {
                        const std::string list = property(source, atom("XdndTypeList"));
                        types.resize(list.size() / 4);
                        std::memcpy(types.data(), list.data(), types.size() * 4);
                    } else {
                        for (int i = 2; i < 5; ++i)
                            if (m->data.data32[i] != XCB_NONE)
                                types.push_back(m->data.data32[i]);
                    }
                    std::string line = "enter";
                    for (const xcb_atom_t t : types)
                        line += ' ' + atomName(t);
                    say(line);
                } else if (name == "XdndPosition") {
                    const std::string action = atomName(m->data.data32[4]);
                    say("position " + action);
                    for (const std::string& status : statuses) {
                        const bool accepts = status != "refuse";
                        send(source, "XdndStatus", accepts ? 1 : 0, 0, 0,
                             status == "copy" ? copy : XCB_NONE);
                    }
                } else if (name == "XdndLeave") {
                    say("leave");
                } else if (name == "XdndDrop") {
                    xcb_convert_selection(c, window, atom("XdndSelection"), atom(take.c_str()),
                                          dropProperty, m->data.data32[2]);
                    xcb_flush(c);
                }
            } else if (type == XCB_SELECTION_NOTIFY) {
                const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                const std::string data = n->property == XCB_NONE
                                             ? std::string("none")
                                             : property(window, n->property, true);
                std::string oneLine = data;
                for (char& ch : oneLine)
                    if (ch == '\r' || ch == '\n')
                        ch = ' ';
                say("drop " + take + " " + oneLine);
                if (!moveInto.empty()) {
                    for (const std::string& uri : split(data, '\n')) {
                        const std::string path = localPath(uri);
                        if (path.empty())
                            continue;
                        const std::string to = moveInto + path.substr(path.rfind('/'));
                        say((std::rename(path.c_str(), to.c_str()) == 0 ? "moved " : "not moved ") +
                            path);
                    }
                }
                if (finish == "held")
                    held = true;
                else
                    finishDrop(finish == "accepted");
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            return 0;
    }
}
