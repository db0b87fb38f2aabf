#include "host/callers/connection.h"

namespace callers {

std::string open_connection(Transport transport, bool settled) {
    std::string out;
    if (transport == Transport::telnet) {
        init_telnet(out, settled);
    }
    return out;
}

std::string close_connection(Transport transport) {
    std::string out;
    if (transport == Transport::telnet) {
        give_back_telnet(out);
    }
    return out;
}

Came receive(Transport transport, std::string_view bytes) {
    Came came;
    switch (transport) {
        case Transport::terminal:
            came.input.assign(bytes);
            break;
        case Transport::telnet: {
            Taken taken = take_from_client(bytes, came.replies);
            came.input = std::move(taken.input);
            came.hang_up = taken.hang_up;
            if (taken.size_told) {
                came.size = told().size;
            }
            break;
        }
    }
    return came;
}

void put_on(Transport transport, std::string_view data, std::string& out) {
    switch (transport) {
        case Transport::terminal:
            out.append(data);
            break;
        case Transport::telnet:
            send_to_client(data, out);
            break;
    }
}

}  // namespace callers
