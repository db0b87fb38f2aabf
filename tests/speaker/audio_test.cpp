// The speaker through SDL's audio, with no sound card: SDL's disk driver
// writes what a card would play into a file, which is read back. The card is
// played by its own process, so these tests wait on its state.
#include "host/speaker/audio.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/seam.h"
#include "host/speaker/render.h"
#include "tests/support/speaker_measure.h"

namespace {

namespace fs = std::filesystem;
using speaker::CardState;

fs::path temp_path(const std::string& name) {
    return fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
}

// No variable of the sound's environment set, as in a bare session.
void bare_session() {
    for (const char* name :
         {"SSH_CONNECTION", "SSH_TTY", "SDL_AUDIODRIVER", "PULSE_SERVER", "XDG_RUNTIME_DIR"}) {
        unsetenv(name);
    }
}

void disk_driver(const fs::path& file) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
}

std::vector<float> read_samples(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    float x;
    while (in.read(reinterpret_cast<char*>(&x), sizeof x)) {
        samples.push_back(x);
    }
    return samples;
}

// A socket at path, as a sound server makes one.
int listen_at(const fs::path& path) {
    fs::create_directories(path.parent_path());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    return fd;
}

TEST(AudioOutput, OnlyWhereSoundIs) {
    const fs::path runtime = temp_path("tarnwell-runtime");
    const fs::path no_alsa = temp_path("tarnwell-no-snd");
    const fs::path alsa = temp_path("tarnwell-snd");
    fs::remove_all(runtime);
    fs::create_directories(runtime);
    fs::create_directories(no_alsa);
    fs::create_directories(alsa);
    std::ofstream(no_alsa / "pcmC0D0c");  // a capture device only
    std::ofstream(no_alsa / "controlC0");
    std::ofstream(alsa / "pcmC1D3p");
    const int pulse = listen_at(runtime / "pulse" / "native");
    const int pipewire = listen_at(runtime / "pw" / "pipewire-0");
    const fs::path pipewire_runtime = runtime / "pw";
    std::ofstream(runtime / "pipewire-0");  // a plain file is no server

    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> environment;
        const fs::path& alsa_dir;
        bool possible;
    };
    const Case cases[] = {
        {"nothing", {}, no_alsa, false},
        {"SDL_AUDIODRIVER", {{"SDL_AUDIODRIVER", "pulseaudio"}}, no_alsa, true},
        {"PULSE_SERVER", {{"PULSE_SERVER", "tcp:localhost"}}, no_alsa, true},
        {"a PulseAudio socket", {{"XDG_RUNTIME_DIR", runtime.string()}}, no_alsa, true},
        {"a PipeWire socket", {{"XDG_RUNTIME_DIR", pipewire_runtime.string()}}, no_alsa, true},
        {"an empty runtime dir", {{"XDG_RUNTIME_DIR", no_alsa.string()}}, no_alsa, false},
        {"an ALSA playback device", {}, alsa, true},
        {"SSH_CONNECTION",
         {{"SSH_CONNECTION", "10.0.0.1 5022 10.0.0.2 22"}, {"SDL_AUDIODRIVER", "pulseaudio"}},
         alsa,
         false},
        {"SSH_TTY",
         {{"SSH_TTY", "/dev/pts/3"}, {"XDG_RUNTIME_DIR", runtime.string()}},
         alsa,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bare_session();
        for (const auto& [name, value] : c.environment) {
            setenv(name, value.c_str(), 1);
        }
        EXPECT_EQ(speaker::sound_possible(c.alsa_dir.c_str()), c.possible);
    }
    close(pulse);
    close(pipewire);
    bare_session();
    fs::remove_all(runtime);
    fs::remove_all(no_alsa);
    fs::remove_all(alsa);
}

TEST(AudioOutput, SilentOverSsh) {
    const fs::path file = temp_path("tarnwell-speaker-silent.raw");
    for (const bool ssh : {true, false}) {
        SCOPED_TRACE(ssh ? "SSH_CONNECTION" : "no such driver");
        bare_session();
        disk_driver(file);
        if (ssh) {
            setenv("SSH_CONNECTION", "10.0.0.1 5022 10.0.0.2 22", 1);
        } else {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        }
        fs::remove(file);
        EXPECT_EQ(speaker::open_output(TARNWELL_SPEAKER_CARD), !ssh);
        if (!ssh) {
            EXPECT_TRUE(speaker::wait_for_card(CardState::failed, 10'000));
        }
        // Harmless while silent.
        speaker::speaker_event(host::monotonic_us(), 2386);
        speaker::speaker_event(host::monotonic_us() + 20'000, 0);
        speaker::close_output();
        EXPECT_EQ(speaker::card_state(), CardState::stopped);
        EXPECT_FALSE(fs::exists(file));
    }
    // Without the card's process beside it the program is silent too.
    disk_driver(file);
    EXPECT_FALSE(speaker::open_output("/nonexistent/tarnwell-speaker"));
    EXPECT_EQ(speaker::card_state(), CardState::stopped);
    bare_session();
}

// Waits until the file holds `seconds` of samples (a guard, not a check of time).
void wait_for_samples(const fs::path& file, double seconds) {
    const auto wanted = static_cast<std::uintmax_t>(48000 * seconds) * sizeof(float);
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(file) && fs::file_size(file) >= wanted) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The whole banner through the disk driver (which takes its samples faster
// than real time): every tone 20 ms, every gap near 30 ms. Then the card
// closes in the silence, and opens again for the next tone.
TEST(AudioOutput, BannerThenClose) {
    const fs::path first = temp_path("tarnwell-speaker-banner.raw");
    const fs::path second = temp_path("tarnwell-speaker-again.raw");
    fs::remove(first);
    fs::remove(second);
    bare_session();
    disk_driver(first);
    ASSERT_TRUE(speaker::open_output(TARNWELL_SPEAKER_CARD));
    EXPECT_TRUE(speaker::open_output(TARNWELL_SPEAKER_CARD));  // already started
    ASSERT_TRUE(speaker::wait_for_card(CardState::open, 10'000));

    // The banner's 34 tones, stamped a little ahead as the machine's pauses
    // stamp them, handed over as the machine reaches them.
    const int64_t t0 = host::monotonic_us() + 20'000;
    support::hand_over_banner(t0);
    // Silence: the card closes a little after 300 ms of it.
    EXPECT_TRUE(speaker::wait_for_card(CardState::closed, 10'000));
    const std::vector<float> banner = read_samples(first);

    // The next tone opens it again (into another file).
    setenv("SDL_DISKAUDIOFILE", second.c_str(), 1);
    const int64_t again = host::monotonic_us() + 20'000;
    speaker::speaker_event(again, 1193);
    speaker::speaker_event(again + 20'000, 0);
    EXPECT_TRUE(speaker::wait_for_card(CardState::open, 10'000));
    wait_for_samples(second, 0.3);
    speaker::close_output();
    const std::vector<float> tone = read_samples(second);
    fs::remove(first);
    fs::remove(second);

    const auto tones = support::measure_tones(banner, 48000, 0.1f, true);
    ASSERT_EQ(tones.size(), 34u);
    const double two_samples_ms = 2000.0 / 48000;
    for (std::size_t k = 0; k < tones.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "tone " << k + 1);
        EXPECT_NEAR(tones[k].length_ms, 20.0, two_samples_ms);
        EXPECT_NEAR(tones[k].hz, 500.08, 0.5);
        if (k > 0) {
            EXPECT_NEAR(tones[k].start_ms - tones[k - 1].start_ms, 50.0, 8.0);
        }
    }
    const auto after = support::measure_tones(tone, 48000, 0.1f, true);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NEAR(after[0].length_ms, 20.0, two_samples_ms);
    EXPECT_NEAR(after[0].hz, 1000.15, 1.0);
}

void sleep_until_us(int64_t at_us) {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::microseconds(at_us)));
}

// Waits until the file has stopped growing (its card's process has ended).
void wait_for_file_to_settle(const fs::path& file) {
    std::uintmax_t size = 0;
    for (int i = 0; i < 400; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const std::uintmax_t now = fs::exists(file) ? fs::file_size(file) : 0;
        if (now != 0 && now == size) {
            return;
        }
        size = now;
    }
}

constexpr double card_ms_per_ms = 1.07;  // SDL's disk driver plays fast

// Stopped from outside mid-tone (SIGSTOP: no handler sees it, nothing is
// said to the card), the program's tone falls silent within 50 ms of the
// stop, though the stop lasts and the tone's end never comes.
TEST(AudioOutput, SilentOnAStopMidTone) {
    const fs::path file = temp_path("tarnwell-speaker-stopped.raw");
    fs::remove(file);
    int stamps[2];
    ASSERT_EQ(pipe(stamps), 0);
    const pid_t program = fork();
    if (program == 0) {
        close(stamps[0]);
        bare_session();
        disk_driver(file);
        if (!speaker::open_output(TARNWELL_SPEAKER_CARD) ||
            !speaker::wait_for_card(CardState::open, 10'000)) {
            _exit(1);
        }
        const int64_t on = host::monotonic_us() + 10'000;
        speaker::speaker_event(on, 2386);
        if (write(stamps[1], &on, sizeof on) != sizeof on) {
            _exit(1);
        }
        sleep_until_us(on + 2'000'000);
        speaker::speaker_event(on + 2'000'000, 0);
        speaker::close_output();
        _exit(0);
    }
    close(stamps[1]);
    int64_t on = 0;
    ASSERT_EQ(read(stamps[0], &on, sizeof on), static_cast<ssize_t>(sizeof on));
    close(stamps[0]);
    // The tone sounds from its stamp and the latency; stopped 20 ms into it.
    const int64_t sounds_us = on + speaker::StreamSettings{}.latency_us;
    sleep_until_us(sounds_us + 20'000);
    const int64_t stopped_us = host::monotonic_us();
    kill(program, SIGSTOP);
    // The card closes in the silence; the file is read before the program
    // goes on (a new card would write it again).
    wait_for_file_to_settle(file);
    const std::vector<float> samples = read_samples(file);
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    fs::remove(file);

    const auto tones = support::measure_tones(samples, 48000, 0.1f, true);
    ASSERT_EQ(tones.size(), 1u) << "the tone never ended";
    const double within_ms = static_cast<double>(stopped_us - sounds_us) / 1000.0 + 50.0;
    EXPECT_LT(tones[0].length_ms, within_ms * card_ms_per_ms);
}

// Ctrl-Z mid-tone: the host pauses the output as it stops (the card falls
// silent at once) and resumes it with the time it stood still, which the
// machine's clock leaves out. The tone goes on from where it was and the
// tones after it come on time, whether the same card's process plays them
// (a short stop) or a new one (a stop longer than the card stays open).
TEST(AudioOutput, TimelineGoesOnAfterAStop) {
    for (const int64_t stood_still_us : {int64_t{150'000}, int64_t{800'000}}) {
        SCOPED_TRACE(testing::Message() << "stopped for " << stood_still_us / 1000 << " ms");
        const fs::path before = temp_path("tarnwell-speaker-before.raw");
        const fs::path after = temp_path("tarnwell-speaker-after.raw");
        fs::remove(before);
        fs::remove(after);
        bare_session();
        disk_driver(before);
        ASSERT_TRUE(speaker::open_output(TARNWELL_SPEAKER_CARD));
        ASSERT_TRUE(speaker::wait_for_card(CardState::open, 10'000));
        // The machine: a 100 ms tone from `on`, then three of 20 ms a beat
        // apart; its clock (machine_us) loses the stop.
        const int64_t on = host::monotonic_us() + 10'000;
        speaker::speaker_event(on, 2386);
        const int64_t latency_us = speaker::StreamSettings{}.latency_us;
        const int64_t sounds_us = on + latency_us;
        sleep_until_us(sounds_us + 20'000);
        // Where the machine stood is read by the output inside the call, a
        // moment this process cannot see: it lies between these two readings
        // (far apart only when a busy machine takes the processor between
        // them).
        const int64_t pausing_us = host::monotonic_us();
        speaker::pause_output();
        const int64_t paused_us = host::monotonic_us();
        if (stood_still_us > 300'000) {
            wait_for_file_to_settle(before);
            setenv("SDL_DISKAUDIOFILE", after.c_str(), 1);
        }
        sleep_until_us(paused_us + stood_still_us);
        const int64_t stood_us = host::monotonic_us() - paused_us;
        speaker::resume_output(stood_us);
        const auto machine_us = [&](int64_t at_us) { return at_us + stood_us; };
        std::vector<speaker::Change> rest = {{on + 100'000, 0}};
        for (int k = 0; k < 3; ++k) {
            rest.push_back({on + 150'000 + k * 50'000, 1193});
            rest.push_back({on + 170'000 + k * 50'000, 0});
        }
        for (const speaker::Change& c : rest) {
            sleep_until_us(machine_us(c.at_us) - 10'000);
            speaker::speaker_event(c.at_us, c.divisor);
        }
        EXPECT_TRUE(speaker::wait_for_card(CardState::closed, 10'000));
        speaker::close_output();
        const fs::path& played = stood_still_us > 300'000 ? after : before;
        wait_for_file_to_settle(played);
        const auto first_part = support::measure_tones(read_samples(before), 48000, 0.1f, true);
        const auto tones = support::measure_tones(read_samples(played), 48000, 0.1f, true);
        fs::remove(before);
        fs::remove(after);

        // Paused 20 ms into the tone (later, where a busy machine wakes this
        // process late): silent at once (within a block or two of the pause,
        // on a loaded machine), not the latency's 40 ms later.
        ASSERT_GE(first_part.size(), 1u);
        const double sounding_at_pause_ms = static_cast<double>(paused_us - sounds_us) / 1000.0;
        EXPECT_LT(first_part[0].length_ms, (sounding_at_pause_ms + 30.0) * card_ms_per_ms);
        // Then the rest of it from where the machine stood (about 40 ms: the
        // pause came 60 ms into it by the machine's clock, the latency's 40
        // still to be heard) and the three tones, each on its beat.
        const std::size_t from = stood_still_us > 300'000 ? 0 : 1;
        ASSERT_EQ(tones.size(), from + 4);
        const double two_samples_ms = 2000.0 / 48000;
        // The rest, from where the machine stood: between the two readings
        // around the pause, and within 2 ms of them, far from what a lost or
        // doubled stop would make of it.
        const double rest_ms =
            static_cast<double>(on + 100'000 - (pausing_us + paused_us) / 2) / 1000.0;
        const double pause_read_ms = static_cast<double>(paused_us - pausing_us) / 2000.0;
        EXPECT_NEAR(tones[from].length_ms, rest_ms, 2.0 + pause_read_ms);
        EXPECT_NEAR(tones[from].hz, 500.08, 1.0);
        for (std::size_t k = from + 1; k < tones.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "tone " << k);
            EXPECT_NEAR(tones[k].length_ms, 20.0, two_samples_ms);
            EXPECT_NEAR(tones[k].hz, 1000.15, 1.0);
            // On its beat at the card's rate, as the timeline reads that rate
            // from the card's blocks: a reading a loaded machine's late
            // callbacks put a few per cent off, while a stop counted wrong
            // moves a tone by the whole stop (150 ms and more). The first
            // beat, from the tone resumed, also holds how late that tone
            // sounded: after the long stop a new card's process plays it,
            // which a busy machine may open later than the latency, and the
            // tone after a late first one goes on the clock again.
            const double beat_ms = k == from + 1 ? 90.0 : 50.0;
            const double slack_ms = k == from + 1 ? 50.0 : 15.0;
            EXPECT_NEAR(tones[k].start_ms - tones[k - 1].start_ms, beat_ms * 1.06, slack_ms);
        }
    }
    bare_session();
}

// The card's process ends by itself once the speaker has been silent long
// enough; a tone asked for just then, stamped a little behind the clock (the
// machine's timeline may trail it by up to 30 ms), must go to a new process,
// not to the one that is closing: it sounds, at its length.
TEST(AudioOutput, ToneAsTheCardEndsSounds) {
    const fs::path first = temp_path("tarnwell-speaker-ending.raw");
    const fs::path second = temp_path("tarnwell-speaker-next.raw");
    const int64_t latency_us = speaker::StreamSettings{}.latency_us;
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        fs::remove(first);
        fs::remove(second);
        bare_session();
        disk_driver(first);
        ASSERT_TRUE(speaker::open_output(TARNWELL_SPEAKER_CARD));
        ASSERT_TRUE(speaker::wait_for_card(CardState::open, 10'000));
        const int64_t on = host::monotonic_us() + 10'000;
        speaker::speaker_event(on, 2386);
        speaker::speaker_event(on + 20'000, 0);
        // The card's process ends at its silence's stamp, the latency and
        // the silence it waits; the next tone is handed over just after.
        const int64_t ends_us = on + 20'000 + latency_us + speaker::silence_before_close_us;
        setenv("SDL_DISKAUDIOFILE", second.c_str(), 1);
        sleep_until_us(ends_us + 3'000);
        speaker::speaker_event(ends_us - 25'000, 1193);
        speaker::speaker_event(ends_us - 5'000, 0);
        wait_for_samples(second, 0.2);
        EXPECT_TRUE(speaker::wait_for_card(CardState::closed, 10'000));
        speaker::close_output();
        wait_for_file_to_settle(second);
        const auto tones = support::measure_tones(read_samples(second), 48000, 0.1f, true);
        ASSERT_EQ(tones.size(), 1u);
        EXPECT_NEAR(tones[0].length_ms, 20.0, 2000.0 / 48000);
        EXPECT_NEAR(tones[0].hz, 1000.15, 1.0);
    }
    fs::remove(first);
    fs::remove(second);
    bare_session();
}

// The program ends while a tone sounds: the card's process stops it at once
// and ends, playing nothing past the close but what was already on its way.
TEST(AudioOutput, CloseStopsAToneAtOnce) {
    const fs::path file = temp_path("tarnwell-speaker-close.raw");
    fs::remove(file);
    bare_session();
    disk_driver(file);
    ASSERT_TRUE(speaker::open_output(TARNWELL_SPEAKER_CARD));
    ASSERT_TRUE(speaker::wait_for_card(CardState::open, 10'000));
    const int64_t on = host::monotonic_us() + 10'000;
    speaker::speaker_event(on, 2386);
    const int64_t sounds_us = on + speaker::StreamSettings{}.latency_us;
    sleep_until_us(sounds_us + 30'000);
    const int64_t closed_us = host::monotonic_us();
    speaker::close_output();
    wait_for_file_to_settle(file);
    const std::vector<float> samples = read_samples(file);
    fs::remove(file);
    bare_session();

    const auto steps = support::find_steps(samples, 48000, 0.1f, true);
    ASSERT_FALSE(steps.empty());
    std::size_t last_sound = samples.size();
    while (last_sound > 0 && std::fabs(samples[last_sound - 1]) < 0.01f) {
        --last_sound;
    }
    const double sounded_ms = (static_cast<double>(last_sound) - steps.front().at_sample) / 48.0;
    const double sounding_at_close_ms = static_cast<double>(closed_us - sounds_us) / 1000.0;
    // A block or two (10.7 ms each) and the card's look at its socket past
    // the close, on a loaded machine.
    EXPECT_LT(sounded_ms, (sounding_at_close_ms + 30.0) * card_ms_per_ms);
    EXPECT_GT(sounded_ms, 20.0);
}

}  // namespace
