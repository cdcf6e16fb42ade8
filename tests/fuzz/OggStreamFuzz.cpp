// Ogg Vorbis files as the music's stream reads them: any bytes are refused or
// decoded whole, with positions within the sound, and the stream over them
// plays on the null output device without harm.
#include <OgreDataStream.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Project/sound/DirectSound.h"
#include "Project/sound/OggSoundRead.h"
#include "Project/sound/OggStream.h"
#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using fuzz::Check;

Ogre::DataStreamPtr Stream(const std::uint8_t* data, size_t size) {
    auto stream = std::make_shared<Ogre::MemoryDataStream>(size);
    if (size > 0) std::memcpy(stream->getPtr(), data, size);
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    {
        COggSoundRead reader;
        if (reader.Open(Stream(data, size)) == S_OK) {
            const WAVEFORMATEX format = reader.GetFormat();
            Check(format.nChannels >= 1 && format.nChannels <= COggSoundRead::kMaxChannels, "channels in range");
            Check(format.nSamplesPerSec >= COggSoundRead::kMinRate && format.nSamplesPerSec <= COggSoundRead::kMaxRate,
                  "rate in range");
            std::vector<std::uint8_t> buffer(40960);
            // At most a few seconds of sound: enough to reach the end of what a small input holds.
            for (int i = 0; i < 64 && reader.GetSamplesLeft() > 0; ++i) {
                DWORD read = 0;
                const HRESULT hr = reader.Read(static_cast<DWORD>(buffer.size()), buffer.data(), &read);
                Check(read <= buffer.size(), "a read within the buffer");
                const double position = reader.GetTimePosition();
                Check(position >= 0.0, "a position within the sound");
                if (hr != S_OK || read == 0) break;
            }
            reader.GetTimePosition();
            reader.GetSamplesLeft();
            reader.Reset();
        }
    }

    // The stream over the null device, stepped by hand.
    static const bool ready = [] {
        return InitDirectSound(0, [](const platform::PcmFormat&, std::string&) -> std::unique_ptr<platform::AudioDevice> {
                   return std::make_unique<platform::NullAudioDevice>(
                       platform::SystemClock(), platform::AudioDeviceInfo{"null", "", 2, 44100, 16});
               }) == S_OK;
    }();
    if (!ready) return 0;
    platform::ManualClock clock;
    COggStream stream(clock, ThreadMode::Stepped);
    if (stream.Init() && stream.Open(Stream(data, size))) {
        stream.Play(false);
        for (int i = 0; i < 40 && !stream.HasEnded(); ++i) {
            stream.Step();
            stream.GetTimePosition();
        }
        stream.Reset();
    }
    return 0;
}
