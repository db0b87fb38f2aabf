#include "host/speaker/audio.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "host/speaker/render.h"

namespace speaker {

namespace {

constexpr int output_rate_hz = 48000;
// About 10.7 ms a block at 48 kHz: well inside the stream's 40 ms latency, so
// a change stamped now has reached the queue before its block is rendered.
constexpr Uint16 output_block_frames = 512;

// The hand-over from the host's thread to the card's callback: one writer,
// one reader, no locks. The program makes two changes a tone at most every few
// milliseconds; a full queue means the callback has stopped.
constexpr std::size_t queue_size = 1024;

struct Output {
    bool open = false;
    SDL_AudioDeviceID device = 0;
    std::unique_ptr<Stream> stream;
    std::array<Change, queue_size> queue{};
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> taken{0};
};

Output out;

int64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

bool remote_session() {
    return std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_TTY") != nullptr;
}

void SDLCALL no_log(void*, int, SDL_LogPriority, const char*) {
}

// ALSA prints its complaints (a missing card, an unknown PCM) straight to
// stderr. SDL loads libasound itself; loading it first and handing it a
// silent handler covers SDL's use too, as both get the same library.
void no_alsa_message(const char*, int, const char*, int, const char*, ...) {
}

void silence_alsa() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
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

// Points stderr at /dev/null until destroyed: the libraries under SDL (sound
// servers, plugins) may still print while the device opens.
class QuietStderr {
public:
    QuietStderr() {
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0) {
            return;
        }
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ >= 0) {
            dup2(null_fd, STDERR_FILENO);
        }
        ::close(null_fd);
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

// The card's callback: place the changes that have arrived on this block's
// clock, then render the block.
void SDLCALL fill(void*, Uint8* bytes, int length) {
    Stream& stream = *out.stream;
    stream.start_block(monotonic_us());
    const uint64_t written = out.written.load(std::memory_order_acquire);
    uint64_t taken = out.taken.load(std::memory_order_relaxed);
    while (taken < written && stream.has_room()) {
        stream.add(out.queue[taken % queue_size]);
        ++taken;
    }
    out.taken.store(taken, std::memory_order_release);
    stream.render(reinterpret_cast<float*>(bytes),
                  static_cast<std::size_t>(length) / sizeof(float));
}

}  // namespace

bool open_output() {
    if (out.open) {
        return true;
    }
    if (remote_session()) {
        return false;
    }
    SDL_LogSetOutputFunction(no_log, nullptr);
    silence_alsa();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tarnwell BBS");

    StreamSettings settings;
    settings.rate_hz = output_rate_hz;
    out.stream = std::make_unique<Stream>(settings);
    out.written.store(0);
    out.taken.store(0);

    SDL_AudioSpec want{};
    want.freq = output_rate_hz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = output_block_frames;
    want.callback = fill;
    SDL_AudioSpec have{};
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            out.stream.reset();
            return false;
        }
        // No changes allowed: SDL converts to whatever the card takes, and the
        // callback always sees 48 kHz mono floats.
        out.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (out.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        out.stream.reset();
        return false;
    }
    out.open = true;
    SDL_PauseAudioDevice(out.device, 0);
    return true;
}

void speaker_event(int64_t at_us, uint16_t divisor) {
    if (!out.open) {
        return;
    }
    const uint64_t written = out.written.load(std::memory_order_relaxed);
    if (written - out.taken.load(std::memory_order_acquire) >= queue_size) {
        return;
    }
    out.queue[written % queue_size] = {at_us, divisor};
    out.written.store(written + 1, std::memory_order_release);
}

void close_output() {
    if (!out.open) {
        return;
    }
    // Closing waits for the callback to finish its block.
    SDL_CloseAudioDevice(out.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    out.device = 0;
    out.stream.reset();
    out.open = false;
}

}  // namespace speaker
