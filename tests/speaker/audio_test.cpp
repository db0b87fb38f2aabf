// The speaker through SDL's audio, with no sound card: SDL's disk driver
// writes what a card would play into a file, which is read back.
#include "host/speaker/audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/speaker_measure.h"

namespace {

int64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

std::filesystem::path temp_file(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string(name) + "-" + std::to_string(getpid()) + ".raw");
}

void local_session() {
    unsetenv("SSH_CONNECTION");
    unsetenv("SSH_TTY");
}

TEST(AudioOutput, SilentOverSshOrWithoutADevice) {
    const auto file = temp_file("tarnwell-speaker-silent");
    struct Case {
        const char* name;
        const char* variable;
        const char* value;
    };
    for (const Case c : {Case{"SSH_CONNECTION", "SSH_CONNECTION", "10.0.0.1 5022 10.0.0.2 22"},
                         Case{"SSH_TTY", "SSH_TTY", "/dev/pts/3"},
                         Case{"no such driver", "SDL_AUDIODRIVER", "no-such-driver"}}) {
        SCOPED_TRACE(c.name);
        local_session();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv(c.variable, c.value, 1);
        std::filesystem::remove(file);
        EXPECT_FALSE(speaker::open_output());
        // Harmless while silent.
        speaker::speaker_event(monotonic_us(), 2386);
        speaker::speaker_event(monotonic_us() + 20'000, 0);
        speaker::close_output();
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    unsetenv("SDL_AUDIODRIVER");
    local_session();
}

TEST(AudioOutput, TheDiskDriverGetsTheTonesAtTheirLengths) {
    const auto file = temp_file("tarnwell-speaker-disk");
    std::filesystem::remove(file);
    local_session();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ASSERT_TRUE(speaker::open_output());
    EXPECT_TRUE(speaker::open_output());  // already open

    // Three of the banner's tones, and the key click, stamped a little ahead
    // as the machine's pauses stamp them.
    const int64_t t0 = monotonic_us() + 50'000;
    for (int k = 0; k < 3; ++k) {
        speaker::speaker_event(t0 + k * 50'000, 2386);
        speaker::speaker_event(t0 + k * 50'000 + 20'000, 0);
    }
    speaker::speaker_event(t0 + 150'000, 1193);
    speaker::speaker_event(t0 + 150'000, 23864);
    speaker::speaker_event(t0 + 155'000, 0);

    // The disk driver plays at the card's pace; wait for half a second of
    // samples past the last change (not a check of time: a guard).
    const std::uintmax_t wanted = (48000 * 7 / 10) * sizeof(float);
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::exists(file) && std::filesystem::file_size(file) >= wanted) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    speaker::close_output();

    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    float x;
    while (in.read(reinterpret_cast<char*>(&x), sizeof x)) {
        samples.push_back(x);
    }
    std::filesystem::remove(file);
    ASSERT_GE(samples.size() * sizeof(float), wanted);

    const auto tones = support::measure_tones(samples, 48000, 0.1f, true);
    ASSERT_EQ(tones.size(), 4u);
    const double two_samples_ms = 2000.0 / 48000;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "tone " << k + 1);
        EXPECT_NEAR(tones[k].length_ms, 20.0, two_samples_ms);
        EXPECT_NEAR(tones[k].hz, 1193182.0 / 2386, 0.5);
        EXPECT_NEAR(tones[k].start_ms - tones[0].start_ms, 50.0 * k, two_samples_ms);
    }
    EXPECT_NEAR(tones[3].length_ms, 5.0, two_samples_ms);
    EXPECT_EQ(tones[3].edges, 0);
    EXPECT_NEAR(tones[3].start_ms - tones[0].start_ms, 150.0, two_samples_ms);
}

}  // namespace
