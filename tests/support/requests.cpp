#include "tests/support/requests.h"

namespace support {

namespace {

constexpr std::string_view requests[] = {
    position_request, attributes_request, cursor_style_request,   pen_request,
    rgb_request,      tc_request,         kitty_graphics_request, cell_size_request,
};

}  // namespace

std::vector<std::string_view> new_requests(std::string_view bytes, std::size_t& scanned) {
    std::vector<std::string_view> found;
    for (std::size_t at; (at = bytes.find('\x1b', scanned)) != std::string_view::npos;) {
        const std::string_view rest = bytes.substr(at);
        std::string_view request;
        bool cut_short = false;
        for (std::string_view r : requests) {
            if (rest.starts_with(r)) {
                request = r;
            }
            cut_short |= r.starts_with(rest);
        }
        if (request.empty() && cut_short) {
            scanned = at;  // the rest of it is still to come
            return found;
        }
        scanned = at + (request.empty() ? 1 : request.size());
        if (!request.empty()) {
            found.push_back(request);
        }
    }
    scanned = bytes.size();
    return found;
}

}  // namespace support
