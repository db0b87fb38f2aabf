#include "host/speaker/audio.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

// Card processes this output has let go of, still to be reaped once they
// have ended (each ends within a second of being let go).
constexpr std::size_t most_ending = 8;

struct Output {
    bool started = false;
    bool failed = false;  // no card to be had: silent until close_output
    std::string program;  // the card's process
    int fd = -1;          // the socket to the current card process
    pid_t pid = -1;       // the current card process
    bool opened = false;  // it reported the card open
    Change last{};        // the latest change handed over, on the card's clock
    // The machine's clock leaves out the time it stood still; the card's is
    // CLOCK_MONOTONIC: this much is added to every stamp.
    int64_t stood_still_us = 0;
    // Paused: the card silenced at paused_us; the change before the pause,
    // to sound again on resume.
    bool paused = false;
    int64_t paused_us = 0;
    Change before_pause{};
    std::array<pid_t, most_ending> ending{};
};

Output out;

// Reaps the card processes that have ended; true while one is left.
void reap_ended() {
    for (pid_t& pid : out.ending) {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) != 0) {
            pid = 0;
        }
    }
}

// Leaves the current card process to end on its own: its socket is closed,
// and it is reaped once it has ended.
void let_go() {
    if (out.fd >= 0) {
        close(out.fd);
    }
    if (out.pid > 0) {
        reap_ended();
        pid_t* slot = std::find(out.ending.begin(), out.ending.end(), 0);
        if (slot == out.ending.end()) {
            // All taken (a burst of hand-overs): the oldest stays a zombie
            // until the program ends.
            std::rotate(out.ending.begin(), out.ending.begin() + 1, out.ending.end());
            slot = out.ending.end() - 1;
        }
        *slot = out.pid;
    }
    out.fd = -1;
    out.pid = -1;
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

// Starts a card process on a new socket pair, without waiting for it: the
// changes wait in the socket while it starts and opens the card. Its standard
// streams go to /dev/null, so nothing it or its libraries say reaches the
// screen.
bool start_card_process() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], card_socket_fd);
    for (int fd = 0; fd < 3; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    // Not in the program's process group: a Ctrl-Z or Ctrl-C at the terminal
    // is the program's to act on, and the card is told what to do.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    char* argv[] = {out.program.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, out.program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (error != 0) {
        close(pair[0]);
        return false;
    }
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    out.fd = pair[0];
    out.pid = pid;
    out.opened = false;
    // A silence begins as it starts, as the process counts it.
    out.last = {host::monotonic_us(), 0};
    return true;
}

bool send_change(const Change& change, bool at_once = false) {
    const CardMessage message{change.at_us, change.divisor, at_once};
    return send(out.fd, &message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(sizeof message);
}

// A change on the card's clock, to the current card process or, after a
// silence that process is ending in, to a new one.
void hand_over(const Change& change) {
    take_reports();
    if (out.failed) {
        return;
    }
    // After a silence the current process is ending, or about to: a new one.
    const int64_t ends_us = out.last.at_us + StreamSettings{}.latency_us + silence_before_close_us;
    if (out.fd >= 0 && out.last.divisor == 0 && change.at_us >= ends_us - hand_over_margin_us) {
        let_go();
    }
    if (out.fd < 0 && !start_card_process()) {
        out.failed = true;
        return;
    }
    // A full socket means the process has stopped taking changes: dropped.
    send_change(change);
    out.last = change;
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
    if (out.paused) {
        // Made while paused (the host's own tones as it stops): heard on resume.
        out.before_pause = {at_us + out.stood_still_us, divisor};
        return;
    }
    hand_over({at_us + out.stood_still_us, divisor});
}

void pause_output() {
    if (!out.started || out.failed || out.paused) {
        return;
    }
    take_reports();
    out.paused = true;
    out.paused_us = host::monotonic_us();
    out.before_pause = out.last;
    if (out.fd >= 0 && out.last.divisor != 0) {
        send_change({out.paused_us, 0}, true);
        out.last = {out.paused_us, 0};
    }
}

void resume_output(int64_t stood_still_us) {
    out.stood_still_us += stood_still_us;
    if (!out.paused) {
        return;
    }
    out.paused = false;
    if (out.failed || out.before_pause.divisor == 0) {
        return;
    }
    // The tone sounding at the pause goes on from where the machine stood
    // (or starts, if it was to start later).
    hand_over({std::max(out.before_pause.at_us, out.paused_us) + stood_still_us,
               out.before_pause.divisor});
}

void close_output() {
    // The card's process plays out what is sounding and ends on its own.
    let_go();
    reap_ended();
    const std::array<pid_t, most_ending> ending = out.ending;
    out = Output{};
    out.ending = ending;
}

CardState card_state() {
    reap_ended();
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
