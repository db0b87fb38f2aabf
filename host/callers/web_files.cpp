// The page's files read from their folder, by the table's fixed names only.
#include <fstream>
#include <iterator>

#include "host/callers/web.h"

namespace callers {

// Contents follow the order of page_entries(), one string for each entry. It is all or nothing:
// the first file that cannot be opened empties the list and ends the read with an error naming its
// path.
PageRead read_page(const std::string& folder) {
    PageRead read;
    for (const PageEntry& entry : page_entries()) {
        const std::string path = folder + "/" + entry.file_name;
        std::ifstream file(path, std::ios::binary);
        std::string content;
        if (file.is_open()) {
            content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        // An empty file is no failure.
        if (!file.is_open() || file.bad()) {
            read.error = "tarnwell: cannot read the web page's file " + path;
            read.page.contents.clear();
            return read;
        }
        read.page.contents.push_back(std::move(content));
    }
    return read;
}

}  // namespace callers
