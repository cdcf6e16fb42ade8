// Composes the built-in music track: a slow, quiet arpeggio of soft bell-like
// notes over a held chord, written as Ogg Vorbis. It begins and ends in
// silence, so it loops without a click.
//
//   make_music <output.ogg> <seconds>
#include "content/tools/OggVorbisEncoder.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
const double kPi = std::acos(-1.0);

// Frequency of a note counted in semitones from A4 (440 Hz).
double Note(int semitones) { return 440.0 * std::pow(2.0, semitones / 12.0); }

// A bell-like note: a quick rise, a long decay, one soft overtone.
double Bell(double t, double frequency, double length) {
    if (t < 0.0 || t > length) return 0.0;
    const double envelope = std::min(t / 0.02, 1.0) * std::exp(-3.0 * t / length) * (1.0 - t / length);
    return envelope * (std::sin(2.0 * kPi * frequency * t) + 0.25 * std::sin(4.0 * kPi * frequency * t));
}

// The sample at time t (seconds) of a piece of the given length: left and right.
void Sample(double t, double seconds, float& left, float& right) {
    // C major, A minor, F major, G major: one chord a quarter of the piece.
    static const int chords[4][3] = {{-9, -5, -2}, {-12, -9, -5}, {-16, -12, -9}, {-14, -10, -7}};
    const double bar = seconds / 4.0;
    const int chord = std::min(static_cast<int>(t / bar), 3);
    const double inBar = t - chord * bar;

    // The held chord swells and fades within its bar.
    const double swell = std::sin(kPi * inBar / bar);
    double pad = 0.0;
    for (int note : chords[chord]) pad += std::sin(2.0 * kPi * Note(note - 12) * t);
    pad *= 0.05 * swell * swell;

    // Eight arpeggio notes a bar, an octave up, each ringing for a while.
    double bells = 0.0;
    const double step = bar / 8.0;
    for (int i = 0; i < 8; ++i) {
        const int note = chords[chord][i % 3] + (i >= 3 && i < 6 ? 12 : 0);
        bells += Bell(inBar - i * step, Note(note), std::min(step * 3.0, bar - i * step));
    }
    bells *= 0.12;

    // The whole piece fades in and out over its first and last 0.3 s.
    const double edge = std::min({1.0, t / 0.3, (seconds - t) / 0.3});
    left = static_cast<float>((pad + bells * 0.9) * edge);
    right = static_cast<float>((pad * 0.9 + bells) * edge);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output.ogg> <seconds>\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    if (!(seconds >= 1.0 && seconds <= 120.0)) {
        std::fprintf(stderr, "%s: length out of range\n", argv[0]);
        return 2;
    }
    OggVorbisFormat format;
    format.rate = kRate;
    format.channels = kChannels;
    format.quality = 0.3f;
    format.tags = {{"TITLE", "Orbisle"}, {"ENCODER", "make_music"}};
    std::vector<std::uint8_t> ogg;
    try {
        ogg = EncodeOggVorbis(format, std::lround(seconds * kRate), [seconds](long frame, float* channels) {
            Sample(static_cast<double>(frame) / kRate, seconds, channels[0], channels[1]);
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }

    // A failed run leaves no half file.
    const std::string failure = platform::WriteFileAtomically(
        argv[1], std::string_view(reinterpret_cast<const char*>(ogg.data()), ogg.size()), 0644);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], failure.c_str());
        return 1;
    }
    return 0;
}
