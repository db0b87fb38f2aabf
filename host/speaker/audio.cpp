#include "host/speaker/audio.h"

#include <SDL.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

// How long close_output waits for the output's thread (it may be inside a
// sound server's slow start) before leaving it to the end of the process.
constexpr auto thread_end_wait = std::chrono::milliseconds(500);

// ---- SDL, loaded at run time ------------------------------------------------------

// The few SDL calls the speaker makes, looked up in the library the Debian
// package installs, so a program that never sounds never maps SDL and the
// sixty libraries under it.
struct Sdl {
    void* library = nullptr;
    void* alsa = nullptr;
    decltype(&SDL_SetHint) set_hint = nullptr;
    decltype(&SDL_LogSetOutputFunction) log_set_output_function = nullptr;
    decltype(&SDL_InitSubSystem) init_sub_system = nullptr;
    decltype(&SDL_Quit) quit = nullptr;
    decltype(&SDL_OpenAudioDevice) open_audio_device = nullptr;
    decltype(&SDL_PauseAudioDevice) pause_audio_device = nullptr;
    decltype(&SDL_CloseAudioDevice) close_audio_device = nullptr;
};

template <typename Function>
bool look_up(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

void SDLCALL no_log(void*, int, SDL_LogPriority, const char*) {
}

// ALSA prints its complaints (a missing card, an unknown PCM) straight to
// stderr. SDL loads libasound itself; loading it first and handing it a
// silent handler covers SDL's use too, as both get the same library.
void no_alsa_message(const char*, int, const char*, int, const char*, ...) {
}

void* silence_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) {
        return nullptr;
    }
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        set(no_alsa_message);
    }
    return alsa;
}

void unload_sdl(Sdl& sdl) {
    if (sdl.library != nullptr) {
        dlclose(sdl.library);
    }
    if (sdl.alsa != nullptr) {
        dlclose(sdl.alsa);
    }
    sdl = Sdl{};
}

bool load_sdl(Sdl& sdl) {
    sdl.alsa = silence_alsa();
    sdl.library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (sdl.library == nullptr || !look_up(sdl.library, "SDL_SetHint", sdl.set_hint) ||
        !look_up(sdl.library, "SDL_LogSetOutputFunction", sdl.log_set_output_function) ||
        !look_up(sdl.library, "SDL_InitSubSystem", sdl.init_sub_system) ||
        !look_up(sdl.library, "SDL_Quit", sdl.quit) ||
        !look_up(sdl.library, "SDL_OpenAudioDevice", sdl.open_audio_device) ||
        !look_up(sdl.library, "SDL_PauseAudioDevice", sdl.pause_audio_device) ||
        !look_up(sdl.library, "SDL_CloseAudioDevice", sdl.close_audio_device)) {
        unload_sdl(sdl);
        return false;
    }
    return true;
}

// ---- Where sound is possible -------------------------------------------------------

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

namespace {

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

// ---- The output ------------------------------------------------------------------------

struct Output {
    // The hand-over queue: written by the host's thread, read by the callback.
    std::array<Change, queue_size> queue{};
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> taken{0};
    std::unique_ptr<Stream> stream;  // the callback's, while the card is open

    // The output's thread and what it acts on, under `lock`.
    std::mutex lock;
    std::condition_variable wake;  // a change, or the end
    std::thread thread;
    bool thread_running = false;
    bool stopping = false;
    CardState state = CardState::stopped;
    bool wanted = false;  // a change came while the card was closed
    Change last{};        // the latest change handed over
    Sdl sdl;
    SDL_AudioDeviceID device = 0;
};

Output out;

int64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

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

// Loads SDL and opens the card; on the output's thread, without the lock.
bool open_card() {
    if (!load_sdl(out.sdl)) {
        return false;
    }
    Sdl& sdl = out.sdl;
    sdl.log_set_output_function(no_log, nullptr);
    sdl.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.set_hint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tarnwell BBS");

    StreamSettings settings;
    settings.rate_hz = output_rate_hz;
    out.stream = std::make_unique<Stream>(settings);

    SDL_AudioSpec want{};
    want.freq = output_rate_hz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = output_block_frames;
    want.callback = fill;
    SDL_AudioSpec have{};
    {
        QuietStderr quiet;
        if (sdl.init_sub_system(SDL_INIT_AUDIO) == 0) {
            // No changes allowed: SDL converts to whatever the card takes, and
            // the callback always sees 48 kHz mono floats.
            out.device = sdl.open_audio_device(nullptr, 0, &want, &have, 0);
        }
    }
    if (out.device == 0) {
        sdl.quit();
        unload_sdl(sdl);
        out.stream.reset();
        return false;
    }
    sdl.pause_audio_device(out.device, 0);
    return true;
}

// Closes the card and unloads SDL, giving its memory back.
void close_card() {
    // Closing waits for the callback to finish its block.
    out.sdl.close_audio_device(out.device);
    out.device = 0;
    out.sdl.quit();
    unload_sdl(out.sdl);
    out.stream.reset();
}

// The card may close once the speaker has been silent long enough and every
// change has been played: the last one, an "off", lies behind the stream's
// latency and the silence.
int64_t close_deadline_us() {
    return out.last.at_us + StreamSettings{}.latency_us + silence_before_close_us;
}

void set_state(CardState state) {
    out.state = state;
    out.wake.notify_all();
}

// The output's thread: opens the card when sound is wanted, closes it after a
// silence, and otherwise sleeps without a timeout.
void run_output() {
    std::unique_lock<std::mutex> held(out.lock);
    while (!out.stopping) {
        if (out.state == CardState::closed) {
            out.wake.wait(held, [] { return out.stopping || out.wanted; });
            if (out.stopping) {
                break;
            }
            out.wanted = false;
            set_state(CardState::opening);
            held.unlock();
            const bool opened = open_card();
            held.lock();
            set_state(opened ? CardState::open : CardState::failed);
            continue;
        }
        if (out.state == CardState::failed) {
            out.wake.wait(held, [] { return out.stopping; });
            break;
        }
        // Open: wait for the silence that lets it close.
        if (out.last.divisor != 0) {
            out.wake.wait(held);
            continue;
        }
        const int64_t left_us = close_deadline_us() - monotonic_us();
        const bool drained = out.taken.load(std::memory_order_acquire) ==
                             out.written.load(std::memory_order_acquire);
        if (left_us > 0 || !drained) {
            const int64_t wait_us = left_us > 0 ? left_us : 10'000;
            out.wake.wait_for(held, std::chrono::microseconds(wait_us));
            continue;
        }
        held.unlock();
        close_card();
        held.lock();
        set_state(CardState::closed);
    }
    if (out.state == CardState::open) {
        held.unlock();
        close_card();
        held.lock();
    }
    out.thread_running = false;
    set_state(CardState::stopped);
}

}  // namespace

bool open_output() {
    std::unique_lock<std::mutex> held(out.lock);
    if (out.state != CardState::stopped) {
        return true;
    }
    // A thread left behind by an earlier close that could not wait for it.
    if (out.thread_running || !sound_possible()) {
        return false;
    }
    if (out.thread.joinable()) {
        out.thread.join();
    }
    out.stopping = false;
    out.written.store(0);
    out.taken.store(0);
    out.last = Change{};
    // The banner sounds at once: the card opens while the first frame is drawn.
    out.wanted = true;
    out.state = CardState::closed;
    out.thread_running = true;
    out.thread = std::thread(run_output);
    return true;
}

void speaker_event(int64_t at_us, uint16_t divisor) {
    std::lock_guard<std::mutex> held(out.lock);
    if (out.state == CardState::stopped || out.state == CardState::failed) {
        return;
    }
    const uint64_t written = out.written.load(std::memory_order_relaxed);
    if (written - out.taken.load(std::memory_order_acquire) >= queue_size) {
        return;
    }
    out.queue[written % queue_size] = {at_us, divisor};
    out.written.store(written + 1, std::memory_order_release);
    out.last = {at_us, divisor};
    if (out.state == CardState::closed) {
        out.wanted = true;
    }
    out.wake.notify_all();
}

void close_output() {
    std::unique_lock<std::mutex> held(out.lock);
    if (!out.thread.joinable()) {
        return;
    }
    out.stopping = true;
    out.wake.notify_all();
    if (out.wake.wait_for(held, thread_end_wait, [] { return !out.thread_running; })) {
        held.unlock();
        out.thread.join();
    } else {
        // Still inside a sound server's start: the process may end without it.
        out.thread.detach();
    }
}

CardState card_state() {
    std::lock_guard<std::mutex> held(out.lock);
    return out.state;
}

bool wait_for_card(CardState state, int timeout_ms) {
    std::unique_lock<std::mutex> held(out.lock);
    return out.wake.wait_for(held, std::chrono::milliseconds(timeout_ms),
                             [state] { return out.state == state; });
}

}  // namespace speaker
