#include "host/window/png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace window_host {

namespace {

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string reason(const std::string& path, int error_number) {
    return path + ": " + std::strerror(error_number);
}

// A device, a pipe or any other file that is not a regular one: written as
// it is, opened without creating or truncating, and never removed.
bool write_into(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = reason(path, errno);
        return false;
    }
    int failure = write_all(fd, bytes) ? 0 : errno;
    if (close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        error = reason(path, failure);
        return false;
    }
    return true;
}

// A new file beside `target`, moved over it only once it is whole: a write
// that fails (a full disk, a size limit) leaves whatever was at `target` as
// it was. An existing file keeps its owner where we may give it, and its
// permissions.
bool replace_whole(const std::string& target, const struct stat* existing,
                   const std::vector<uint8_t>& bytes, std::string& error) {
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = dir + "." + base + "." + std::to_string(getpid()) + "-" +
                    std::to_string(attempt) + ".part";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        error = reason(target, errno);
        return false;
    }
    int failure = write_all(fd, bytes) ? 0 : errno;
    if (failure == 0 && existing != nullptr) {
        const int given = fchown(fd, existing->st_uid, existing->st_gid);
        (void)given;  // not ours to give: the file is the writer's
        failure = fchmod(fd, existing->st_mode & 07777) == 0 ? 0 : errno;
    }
    if (failure == 0 && fsync(fd) != 0) {
        failure = errno;
    }
    if (close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && rename(temporary.c_str(), target.c_str()) != 0) {
        failure = errno;
    }
    if (failure == 0) {
        return true;
    }
    unlink(temporary.c_str());
    error = reason(target, failure);
    return false;
}

// Links followed by hand, as the kernel would, so that a link is kept and
// the file it names is the one replaced.
bool write_at(const std::string& path, const std::vector<uint8_t>& bytes, int links,
              std::string& error) {
    struct stat found {};
    if (lstat(path.c_str(), &found) != 0) {
        if (errno != ENOENT) {
            error = reason(path, errno);
            return false;
        }
        return replace_whole(path, nullptr, bytes, error);
    }
    if (S_ISLNK(found.st_mode)) {
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || links >= 40) {
            error = reason(path, n < 0 ? errno : ELOOP);
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        if (!target.starts_with('/') && slash != std::string::npos) {
            target = path.substr(0, slash + 1) + target;
        }
        return write_at(target, bytes, links + 1, error);
    }
    if (!S_ISREG(found.st_mode)) {
        return write_into(path, bytes, error);
    }
    return replace_whole(path, &found, bytes, error);
}

}  // namespace

bool write_file_safely(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string& error) {
    return write_at(path, bytes, 0, error);
}

bool write_png(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
               std::string& error) {
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const uint32_t p : pixels) {
        rgb.push_back(static_cast<uint8_t>(p >> 16));
        rgb.push_back(static_cast<uint8_t>(p >> 8));
        rgb.push_back(static_cast<uint8_t>(p));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Made in memory first: libpng's own writing to a file removes the path
    // when a write fails, whatever was there.
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), width * 3, nullptr) == 0) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    std::vector<uint8_t> encoded(size);
    if (png_image_write_to_memory(&image, encoded.data(), &size, 0, rgb.data(), width * 3,
                                  nullptr) == 0) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    encoded.resize(size);
    return write_file_safely(path, encoded, error);
}

}  // namespace window_host
