#include "host/speaker/audio.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/seam.h"
#include "host/speaker/card.h"
#include "host/speaker/render.h"

extern char** environ;

namespace speaker {

namespace {

// The card's process ends on its own once the speaker has been silent this
// long past the stream's latency; a change that comes later than this margin
// before that end goes to a new process instead, so none is sent to one that
// is ending.
constexpr int64_t hand_over_margin_us = 50'000;

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool is_socket(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// An ALSA playback device: pcmC<card>D<device>p.
bool alsa_playback_device(const char* device_dir) {
    DIR* dir = opendir(device_dir);
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (std::strncmp(entry->d_name, "pcmC", 4) == 0 && length > 4 &&
            entry->d_name[length - 1] == 'p') {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

struct Output {
    bool started = false;
    bool failed = false;  // no card to be had: silent until close_output
    std::string program;  // the card's process
    int fd = -1;          // the socket to the current card process
    bool opened = false;  // it reported the card open
    Change last{};        // the latest change handed over
};

Output out;

// Leaves the current card process to end on its own: its socket is closed.
void let_go() {
    if (out.fd >= 0) {
        close(out.fd);
    }
    out.fd = -1;
    out.opened = false;
}

// Reads what the card's process has reported. Its socket closing means it
// has ended: after a silence if it had opened the card, for want of a card
// if it had not.
void take_reports() {
    while (out.fd >= 0) {
        char report = 0;
        const ssize_t n = recv(out.fd, &report, 1, MSG_DONTWAIT);
        if (n == 1) {
            out.opened |= report == card_opened;
            out.failed |= report == card_failed;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            out.failed |= !out.opened;
            let_go();
        }
        break;
    }
    if (out.failed) {
        let_go();
    }
}

// Starts a card process on a new socket pair. It is started by a child that
// ends at once, so it belongs to no one here and leaves no process behind to
// be waited for; its standard streams go to /dev/null, so nothing it or its
// libraries say reaches the screen.
bool start_card_process() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], card_socket_fd);
        for (int fd = 0; fd < 3; ++fd) {
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        char* argv[] = {out.program.data(), nullptr};
        pid_t pid = -1;
        const int error = posix_spawn(&pid, out.program.c_str(), &actions, nullptr, argv, environ);
        _exit(error == 0 ? 0 : 1);
    }
    close(pair[1]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        close(pair[0]);
        return false;
    }
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    out.fd = pair[0];
    out.opened = false;
    // A silence begins as it starts, as the process counts it.
    out.last = {host::monotonic_us(), 0};
    return true;
}

bool send_change(const Change& change) {
    const CardMessage message{change.at_us, change.divisor};
    return send(out.fd, &message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(sizeof message);
}

}  // namespace

bool sound_possible(const char* alsa_device_dir) {
    if (set("SSH_CONNECTION") || set("SSH_TTY")) {
        return false;
    }
    if (set("SDL_AUDIODRIVER") || set("PULSE_SERVER")) {
        return true;
    }
    if (set("XDG_RUNTIME_DIR")) {
        const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
        if (is_socket(runtime + "/pulse/native") || is_socket(runtime + "/pipewire-0")) {
            return true;
        }
    }
    return alsa_playback_device(alsa_device_dir);
}

bool open_output(const std::string& card_program_path) {
    if (out.started) {
        return true;
    }
    if (!sound_possible()) {
        return false;
    }
    out.program = card_program_path;
    if (out.program.empty() || access(out.program.c_str(), X_OK) != 0) {
        return false;
    }
    out.started = true;
    out.failed = false;
    // The banner sounds at once: the card opens while the first frame is drawn.
    if (!start_card_process()) {
        out.failed = true;
    }
    return true;
}

void speaker_event(int64_t at_us, uint16_t divisor) {
    if (!out.started || out.failed) {
        return;
    }
    take_reports();
    if (out.failed) {
        return;
    }
    // After a silence the current process is ending, or about to: a new one.
    const int64_t ends_us = out.last.at_us + StreamSettings{}.latency_us + silence_before_close_us;
    if (out.fd >= 0 && out.last.divisor == 0 && at_us >= ends_us - hand_over_margin_us) {
        let_go();
    }
    if (out.fd < 0 && !start_card_process()) {
        out.failed = true;
        return;
    }
    // A full socket means the process has stopped taking changes: dropped.
    send_change({at_us, divisor});
    out.last = {at_us, divisor};
}

void close_output() {
    // The card's process plays out what is sounding and ends on its own.
    let_go();
    out = Output{};
}

CardState card_state() {
    if (!out.started) {
        return CardState::stopped;
    }
    take_reports();
    if (out.failed) {
        return CardState::failed;
    }
    if (out.fd < 0) {
        return CardState::closed;
    }
    return out.opened ? CardState::open : CardState::opening;
}

bool wait_for_card(CardState state, int timeout_ms) {
    const int64_t until_us = host::monotonic_us() + int64_t{timeout_ms} * 1000;
    for (;;) {
        if (card_state() == state) {
            return true;
        }
        if (host::monotonic_us() >= until_us) {
            return false;
        }
        usleep(2000);
    }
}

}  // namespace speaker
