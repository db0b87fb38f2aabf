#include "host/speaker/card.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "console/seam.h"
#include "host/speaker/audio.h"
#include "host/speaker/render.h"

namespace speaker {

namespace {

constexpr int output_rate_hz = 48000;
// About 10.7 ms a block at 48 kHz: well inside the stream's 40 ms latency, so
// a change stamped now has reached the queue before its block is rendered.
constexpr Uint16 output_block_frames = 512;

// Once the program has closed its end, what is sounding plays this long past
// the last change before the card closes.
constexpr int64_t play_out_us = 20'000;

// The hand-over from this process's main thread to the card's callback: one
// writer, one reader, no locks. The program makes two changes a tone at most
// every few milliseconds; a full queue means the callback has stopped.
constexpr std::size_t queue_size = 1024;

// A change as the callback takes it; at_once: a silence at the current block.
struct Queued {
    Change change;
    bool at_once = false;
};

struct Card {
    SDL_AudioDeviceID device = 0;
    std::unique_ptr<Stream> stream;
    std::array<Queued, queue_size> queue{};
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> taken{0};
};

Card card;

void SDLCALL no_log(void*, int, SDL_LogPriority, const char*) {
}

// ALSA prints its complaints (a missing card, an unknown PCM) straight to
// stderr. SDL loads libasound itself; loading it first and handing it a
// silent handler covers SDL's use too, as both get the same library.
void no_alsa_message(const char*, int, const char*, int, const char*, ...) {
}

void silence_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) {
        return;
    }
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        set(no_alsa_message);
    }
    // Kept loaded: the handler must stay in place for as long as SDL uses it.
}

// The card's callback: the block's reading of the card's clock, the changes
// that have arrived handed to the stream (each is placed as the block it falls
// in comes), then the block rendered.
void SDLCALL fill(void*, Uint8* bytes, int length) {
    Stream& stream = *card.stream;
    stream.start_block(host::monotonic_us());
    const uint64_t written = card.written.load(std::memory_order_acquire);
    uint64_t taken = card.taken.load(std::memory_order_relaxed);
    while (taken < written && stream.has_room()) {
        const Queued& queued = card.queue[taken % queue_size];
        if (queued.at_once) {
            stream.silence_now(queued.change.at_us);
        } else {
            stream.add(queued.change);
        }
        ++taken;
    }
    card.taken.store(taken, std::memory_order_release);
    stream.render(reinterpret_cast<float*>(bytes),
                  static_cast<std::size_t>(length) / sizeof(float));
}

bool open_card() {
    SDL_LogSetOutputFunction(no_log, nullptr);
    silence_alsa();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tarnwell BBS");
    StreamSettings settings;
    settings.rate_hz = output_rate_hz;
    card.stream = std::make_unique<Stream>(settings);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = output_rate_hz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = output_block_frames;
    want.callback = fill;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the card takes, and the
    // callback always sees 48 kHz mono floats.
    card.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (card.device == 0) {
        return false;
    }
    SDL_PauseAudioDevice(card.device, 0);
    return true;
}

void hand_over(const Change& change, bool at_once = false) {
    const uint64_t written = card.written.load(std::memory_order_relaxed);
    if (written - card.taken.load(std::memory_order_acquire) >= queue_size) {
        return;
    }
    card.queue[written % queue_size] = {change, at_once};
    card.written.store(written + 1, std::memory_order_release);
}

// The program at the other end of the socket, which started this process.
pid_t program_of(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return -1;
    }
    return peer.pid;
}

// Whether the program has stopped (SIGSTOP, SIGTSTP, a debugger): its state in
// /proc, the letter after the parenthesised name.
bool program_stopped(pid_t pid) {
    if (pid <= 0) {
        return false;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) {
        return false;
    }
    text[n] = '\0';
    const char* name_end = std::strrchr(text, ')');
    return name_end != nullptr && name_end[1] == ' ' && (name_end[2] == 'T' || name_end[2] == 't');
}

bool drained() {
    return card.taken.load(std::memory_order_acquire) ==
           card.written.load(std::memory_order_acquire);
}

}  // namespace

int run_card(int fd) {
    const char report = open_card() ? card_opened : card_failed;
    send(fd, &report, 1, MSG_NOSIGNAL);
    if (report == card_failed) {
        SDL_Quit();
        return 3;
    }
    const pid_t program = program_of(fd);
    // A silence begins as the card opens: the first tone is on its way.
    Change last{host::monotonic_us(), 0};
    bool closed_by_program = false;
    const int64_t latency_us = StreamSettings{}.latency_us;
    for (;;) {
        const int64_t now = host::monotonic_us();
        int64_t deadline_us = -1;  // none while a tone sounds
        if (closed_by_program) {
            deadline_us = last.divisor == 0 ? last.at_us + latency_us + play_out_us : now;
        } else if (last.divisor == 0) {
            deadline_us = last.at_us + latency_us + silence_before_close_us;
        }
        if (deadline_us >= 0 && now >= deadline_us && drained()) {
            break;
        }
        // While a tone sounds, a look at the program now and then: a program
        // stopped from outside cannot say so, and its tone must not sound on.
        int timeout_ms = stopped_check_ms;
        if (deadline_us >= 0) {
            timeout_ms = static_cast<int>(std::max<int64_t>(deadline_us - now, 0) / 1000) + 1;
        }
        if (closed_by_program) {
            usleep(static_cast<useconds_t>(timeout_ms) * 1000);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) {
            if (last.divisor != 0 && program_stopped(program)) {
                last = {host::monotonic_us(), 0};
                hand_over(last, true);
            }
            continue;
        }
        CardMessage message;
        const ssize_t n = recv(fd, &message, sizeof message, MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(sizeof message)) {
            last = {message.at_us, message.divisor};
            hand_over(last, message.at_once);
        } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            closed_by_program = true;
        }
    }
    // Closing waits for the callback to finish its block.
    SDL_CloseAudioDevice(card.device);
    SDL_Quit();
    return 0;
}

}  // namespace speaker
