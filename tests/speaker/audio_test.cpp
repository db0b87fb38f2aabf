// The speaker through SDL's audio, with no sound card: SDL's disk driver
// writes what a card would play into a file, which is read back. The card is
// played by its own process, so these tests wait on its state.
#include "host/speaker/audio.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/seam.h"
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

TEST(AudioOutput, SoundIsPossibleOnlyWhereASoundSystemIsAndTheSessionIsLocal) {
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

TEST(AudioOutput, SilentOverSshOrWhereNoCardOpens) {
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
TEST(AudioOutput, TheBannerPlaysAtItsLengthsAndTheCardClosesInTheSilence) {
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
    for (int k = 0; k < 34; ++k) {
        const int64_t on = t0 + k * 50'000;
        std::this_thread::sleep_until(
            std::chrono::steady_clock::time_point(std::chrono::microseconds(on - 10'000)));
        speaker::speaker_event(on, 2386);
        speaker::speaker_event(on + 20'000, 0);
    }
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

}  // namespace
