// Streams an Ogg Vorbis file held in memory: a decoder thread keeps the sound
// ring filled, loops the file or ends it with a short tail of silence.
#pragma once

#include "Project/sound/DirectSound.h"
#include "Project/sound/OggSoundRead.h"
#include "Project/sound/SoundThread.h"

#include <OgreDataStream.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class COggStream : public CThreadImpl<COggStream, CThreadT<1>> {
public:
    enum State : std::int32_t {
        STATE_CREATED = 0,
        STATE_IDLE = 1,
        STATE_ONCE = 2,
        STATE_END_QUEUED = 3,  // the last data and the tail of silence are in the ring
        STATE_LOOPED = 4,
    };

    // Bytes decoded at a time, and the free space the decoder leaves in the ring.
    static constexpr DWORD CHUNK_BYTES = 40960;
    static constexpr DWORD FILL_LIMIT = 81920;
    static constexpr int MAX_FAILS = 10;

    explicit COggStream(const platform::Clock& clock = platform::SystemClock(), ThreadMode mode = ThreadMode::Threaded);
    ~COggStream() override;

    bool Init();
    // Reads the whole file and makes a ring for its format.
    bool Open(Ogre::DataStreamPtr stream);
    // Decodes one chunk into the ring; at the end of the file, rewinds (looped)
    // or queues the tail of silence.
    bool DecodeChunk();
    // 0.1 s of silence into the ring.
    void AddSilence();
    bool Reset();
    // Starts from the beginning, once or looped.
    bool Play(bool loop);

    // One round of the decoder thread.
    ThreadStep Run();
    ThreadStep ThreadBody() { return Run(); }

    State GetState() const { return m_State; }
    // Once, end queued and looped all count as playing.
    bool IsPlaying() const;
    int GetNumFails() const { return m_NumFails; }
    // The reader's time position and the file's length in seconds, read
    // under the stream's lock while the decoder thread may be reading.
    double GetTimePosition();
    double GetTimeTotal();
    COggSoundRead* GetReader() { return m_pOggStream.get(); }
    DirectSoundStream* GetSoundStream() { return m_pSoundStream.get(); }

private:
    // Decodes while the ring has room and restarts a ring that ran dry.
    void FillRing();
    // Ends a stream whose ring stopped for good.
    void CheckEnd();

    const platform::Clock& m_Clock;
    std::unique_ptr<COggSoundRead> m_pOggStream;
    std::unique_ptr<DirectSoundStream> m_pSoundStream;
    std::vector<std::uint8_t> m_DecodeBuffer;
    std::recursive_mutex m_Lock;
    std::atomic<State> m_State{STATE_CREATED};
    int m_NumFails = 0;
    bool m_bStarted = false;
};
