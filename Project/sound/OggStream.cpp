#include "Project/sound/OggStream.h"

#include "Engine/Log.h"
#include "desktop/Text.h"

#include <new>

COggStream::COggStream(const platform::Clock& clock, ThreadMode mode) : CThreadImpl(mode), m_Clock(clock) {}

COggStream::~COggStream() {
    // The decoder thread goes first, so nothing below runs under its feet.
    StopThread();
    Reset();
    if (m_pOggStream) m_pOggStream->Close();
    m_pOggStream.reset();
    m_pSoundStream.reset();
}

bool COggStream::Init() {
    try {
        m_DecodeBuffer.assign(CHUNK_BYTES, 0);
    } catch (const std::bad_alloc&) {
        LogMessage("m_pOggStream->Init FAILED, LocalAlloc returned NULL");
        return false;
    }
    m_State = STATE_IDLE;
    return true;
}

bool COggStream::Open(Ogre::DataStreamPtr stream) {
    std::lock_guard lock(m_Lock);
    auto reader = std::make_unique<COggSoundRead>();
    const HRESULT hr = reader->Open(stream);
    if (FAILED(hr)) {
        LogMessage(FormatString("m_pOggStream->Open FAILED: %x", static_cast<unsigned>(hr)));
        return false;
    }
    m_pOggStream = std::move(reader);
    // The ring changes its counters under this stream's lock, so its worker
    // never empties it while a chunk goes in.
    m_pSoundStream = std::make_unique<DirectSoundStream>(m_pOggStream->GetFormat(), &m_Lock, m_Clock, Mode());
    return m_pSoundStream->GetBuffer() != nullptr;
}

bool COggStream::DecodeChunk() {
    std::lock_guard lock(m_Lock);
    if (!m_pOggStream || !m_pSoundStream || m_DecodeBuffer.size() < CHUNK_BYTES) return false;
    if (m_pSoundStream->GetAvailableSize() < CHUNK_BYTES) return false;
    if (m_pOggStream->GetSamplesLeft() == 0) {
        if (m_State == STATE_LOOPED) {
            m_pOggStream->Reset();
        } else {
            AddSilence();
            m_State = STATE_END_QUEUED;
            return true;
        }
    }
    DWORD read = 0;
    const HRESULT hr = m_pOggStream->Read(CHUNK_BYTES, m_DecodeBuffer.data(), &read);
    if (FAILED(hr)) {
        LogMessage(FormatString("m_pOggStream->Read FAILED: %x", static_cast<unsigned>(hr)));
        return false;
    }
    if (read == 0) return false;
    return m_pSoundStream->AddSoundData(m_DecodeBuffer.data(), read);
}

void COggStream::AddSilence() {
    if (!m_pSoundStream) return;
    const WAVEFORMATEX& format = m_pSoundStream->GetFormat();
    // A tenth of a second, in whole sample frames so what follows stays aligned.
    DWORD bytes = static_cast<DWORD>(format.nAvgBytesPerSec * 0.1);
    if (format.nBlockAlign > 0) bytes -= bytes % format.nBlockAlign;
    std::vector<std::uint8_t> silence;
    try {
        silence.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        LogMessage("AddSilence::malloc FAILED");
        return;
    }
    m_pSoundStream->AddSoundData(silence.data(), bytes);
}

bool COggStream::Reset() {
    std::lock_guard lock(m_Lock);
    if (m_pSoundStream) m_pSoundStream->Stop();
    if (m_pOggStream) {
        const HRESULT hr = m_pOggStream->Reset();
        if (FAILED(hr)) LogMessage(FormatString("m_pOggStream->Reset FAILED: %x", static_cast<unsigned>(hr)));
    }
    m_State = STATE_IDLE;
    return true;
}

double COggStream::GetTimePosition() {
    std::lock_guard lock(m_Lock);
    return m_pOggStream ? m_pOggStream->GetTimePosition() : 0.0;
}

double COggStream::GetTimeTotal() {
    std::lock_guard lock(m_Lock);
    return m_pOggStream ? m_pOggStream->GetTimeTotal() : 0.0;
}

bool COggStream::IsPlaying() const {
    const State state = m_State;
    return state == STATE_ONCE || state == STATE_END_QUEUED || state == STATE_LOOPED;
}

bool COggStream::Play(bool loop) {
    bool started = false;
    {
        std::lock_guard lock(m_Lock);
        if (!m_pOggStream || !m_pSoundStream) return false;
        if (IsPlaying()) Reset();
        m_pOggStream->Reset();
        DecodeChunk();
        DecodeChunk();
        m_State = loop ? STATE_LOOPED : STATE_ONCE;
        started = m_pSoundStream->Play();
    }
    ResumeThread();
    return started;
}

ThreadStep COggStream::Run() {
    if (!m_bStarted) {
        m_bStarted = true;
        if (!m_pOggStream && !Init()) return ThreadStep::ExitWith(1);
    }
    ThreadStep next = ThreadStep{};
    {
        std::lock_guard lock(m_Lock);
        const State state = m_State;
        if (state == STATE_IDLE || state == STATE_CREATED || !m_pSoundStream) return ThreadStep::SuspendSelf();
        if (state == STATE_END_QUEUED || m_pSoundStream->GetAvailableSize() <= FILL_LIMIT)
            next = ThreadStep::SleepFor(10);
    }
    if (next.kind != ThreadStep::Sleep) FillRing();
    CheckEnd();
    if (m_NumFails >= MAX_FAILS) {
        LogMessage("OggStream::Run NumFails >= 10");
        Reset();
        return ThreadStep::ExitWith(0);
    }
    return next;
}

void COggStream::FillRing() {
    // Each chunk goes in under the lock together with the checks before it, so
    // a Reset from the main thread never sees half a chunk.
    while (m_NumFails < MAX_FAILS) {
        std::lock_guard lock(m_Lock);
        const State state = m_State;
        if (state != STATE_ONCE && state != STATE_LOOPED) return;
        if (m_pSoundStream->GetAvailableSize() <= FILL_LIMIT) return;
        if (!DecodeChunk()) ++m_NumFails;
        // A ring that ran dry was stopped by its worker: start it again once
        // enough is queued.
        const DWORD queued = m_pSoundStream->GetRingSize() - m_pSoundStream->GetAvailableSize();
        if (m_pSoundStream->StoppedByWorker() && m_pSoundStream->GetState() != DirectSoundStream::STATE_PLAYING &&
            queued > FILL_LIMIT)
            m_pSoundStream->Play();
    }
}

void COggStream::CheckEnd() {
    std::lock_guard lock(m_Lock);
    const State state = m_State;
    if (state != STATE_ONCE && state != STATE_END_QUEUED && state != STATE_LOOPED) return;
    if (m_pSoundStream->GetState() == DirectSoundStream::STATE_PLAYING) return;
    // A ring that ran dry with sound still to come stays in its play state and
    // is refilled and restarted; otherwise the stream has ended.
    if (m_pOggStream->GetSamplesLeft() == 0 || !m_pSoundStream->StoppedByWorker()) m_State = STATE_IDLE;
}
