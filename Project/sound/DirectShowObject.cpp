#include "Project/sound/DirectShowObject.h"

#include "Engine/Log.h"
#include "Project/sound/SoundVolume.h"
#include "desktop/Text.h"

namespace {

void LogResult(const char* format, HRESULT hr) { LogMessage(FormatString(format, static_cast<unsigned>(hr))); }

DirectShowObject::GraphFactory& DefaultGraphFactory() {
    static DirectShowObject::GraphFactory factory;
    return factory;
}

std::mutex& DefaultGraphFactoryLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<platform::FilterGraph> MakeDefaultGraph(HRESULT& hr) {
    DirectShowObject::GraphFactory factory;
    {
        std::lock_guard lock(DefaultGraphFactoryLock());
        factory = DefaultGraphFactory();
    }
    if (factory) return factory(hr);
    return platform::CreatePlaybinGraph(platform::MediaSinks{}, hr);
}

}  // namespace

DirectShowObject::DirectShowObject(GraphFactory makeGraph, ThreadMode mode)
    : CThreadImpl(mode), m_MakeGraph(std::move(makeGraph)) {}

DirectShowObject::~DirectShowObject() {
    if (m_State == STATE_RUNNING) Stop();
    // The worker sees the stop flag within one wait and is joined.
    StopThread();
    m_pBasicAudio = nullptr;
    m_pMediaPosition = nullptr;
    m_pMediaEvent = nullptr;
    m_pMediaControl = nullptr;
    m_pGraphBuilder.reset();
    m_State = STATE_NONE;
}

void DirectShowObject::SetDefaultGraphFactory(GraphFactory makeGraph) {
    std::lock_guard lock(DefaultGraphFactoryLock());
    DefaultGraphFactory() = std::move(makeGraph);
}

bool DirectShowObject::Init() {
    if (m_State != STATE_NONE) return true;
    HRESULT hr = E_FAIL;
    m_pGraphBuilder = m_MakeGraph ? m_MakeGraph(hr) : MakeDefaultGraph(hr);
    if (!m_pGraphBuilder) {
        LogResult("CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", FAILED(hr) ? hr : E_FAIL);
        return false;
    }
    // A missing interface is logged and leaves its member null; what needs it
    // then does nothing.
    if (!(m_pMediaControl = m_pGraphBuilder->QueryMediaControl()))
        LogResult("m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n", E_FAIL);
    if (!(m_pMediaEvent = m_pGraphBuilder->QueryMediaEvent()))
        LogResult("m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n", E_FAIL);
    if (!(m_pMediaPosition = m_pGraphBuilder->QueryMediaPosition()))
        LogResult("m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n", E_FAIL);
    if (!(m_pBasicAudio = m_pGraphBuilder->QueryBasicAudio()))
        LogResult("m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n", E_FAIL);
    m_State = STATE_STOPPED;
    return true;
}

bool DirectShowObject::RenderFile(const std::wstring& path) {
    if (!m_pGraphBuilder) return false;
    const HRESULT hr = m_pGraphBuilder->RenderFile(path);
    if (FAILED(hr)) {
        // The file by name: a playlist may hold many.
        LogMessage(FormatString("m_pGraphBuilder->RenderFile FAILED: %x (%s)\n", static_cast<unsigned>(hr),
                                WideToUtf8(path).c_str()));
        return false;
    }
    return true;
}

void DirectShowObject::Play(bool loop) {
    if (!m_pMediaControl) return;
    std::lock_guard lock(m_Lock);
    if (m_State == STATE_RUNNING) Stop();
    const HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr)) {
        LogResult("m_pMediaControl->Run FAILED: %x\n", hr);
        return;
    }
    // Counted after the run began: whatever end the worker holds now is an
    // earlier run's.
    m_bLoop = loop;
    ++m_RunCount;
    m_State = STATE_RUNNING;
    // A worker that ended (on a playback error) is replaced by a new one.
    if (HasEnded()) RestartThread();
    ResumeThread();
}

bool DirectShowObject::Stop() {
    if (!m_pMediaControl) return false;
    std::lock_guard lock(m_Lock);
    if (m_State == STATE_STOPPED) return true;
    const HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr)) {
        LogResult("m_pMediaControl->Stop FAILED: %x\n", hr);
        return false;
    }
    SetPosition(0.0f);
    // The worker sees this and waits for the next start.
    m_State = STATE_STOPPED;
    return true;
}

bool DirectShowObject::SetPosition(float seconds) {
    if (!m_pMediaPosition) return false;
    const HRESULT hr = m_pMediaPosition->put_CurrentPosition(seconds);
    if (FAILED(hr)) LogResult("m_pMediaPosition->put_CurrentPosition FAILED: %x\n", hr);
    return true;
}

bool DirectShowObject::SetVolume(int percent) {
    if (!m_pBasicAudio) return false;
    if (m_bMuted) {
        m_SavedVolume = percent;
        return true;
    }
    const HRESULT hr = m_pBasicAudio->put_Volume(VolumeToAttenuation(percent));
    if (FAILED(hr)) {
        LogResult("m_pBasicAudio->put_Volume FAILED: %x\n", hr);
        return false;
    }
    return true;
}

void DirectShowObject::ToggleMute() {
    if (m_bMuted) {
        m_bMuted = false;
        SetVolume(m_SavedVolume);
        return;
    }
    long attenuation = 0;
    if (m_pBasicAudio) {
        const HRESULT hr = m_pBasicAudio->get_Volume(&attenuation);
        if (FAILED(hr)) {
            LogResult("m_pBasicAudio->get_Volume FAILED: %x\n", hr);
            attenuation = 0;
        }
    }
    m_SavedVolume = AttenuationToVolume(static_cast<std::int32_t>(attenuation));
    SetVolume(0);
    m_bMuted = true;
}

HRESULT DirectShowObject::GetCurrentPosition(double& seconds) {
    seconds = 0.0;
    if (!m_pMediaPosition) return S_OK;
    const HRESULT hr = m_pMediaPosition->get_CurrentPosition(&seconds);
    if (FAILED(hr)) seconds = 0.0;
    return hr;
}

HRESULT DirectShowObject::GetDuration(double& seconds) {
    seconds = 0.0;
    if (!m_pMediaPosition) return S_OK;
    const HRESULT hr = m_pMediaPosition->get_Duration(&seconds);
    if (FAILED(hr)) seconds = 0.0;
    return hr;
}

ThreadStep DirectShowObject::WorkerThread() {
    if (!m_pMediaEvent) return ThreadStep::ExitWith(1);
    if (m_State != STATE_RUNNING) return ThreadStep::SuspendSelf();
    const std::uint64_t run = m_RunCount;
    long eventCode = 0;
    const HRESULT hr = m_pMediaEvent->WaitForCompletion(WAIT_SLICE_MS, &eventCode);
    // Nothing yet: the next round looks at the state and the stop flag first.
    if (hr == platform::E_ABORT) return {};
    if (FAILED(hr)) {
        LogResult("m_pMediaEvent->WaitForCompletion FAILED: %x\n", hr);
        return ThreadStep::ExitWith(1);
    }
    std::lock_guard lock(m_Lock);
    // An end of an earlier run, or one that a stop overtook.
    if (run != m_RunCount || m_State != STATE_RUNNING) return {};
    if (eventCode != platform::EC_COMPLETE) {
        // Playback broke off: the file no longer plays, so it counts as
        // stopped and whoever waits for its end goes on.
        if (m_pMediaControl) m_pMediaControl->Stop();
        m_State = STATE_STOPPED;
        return ThreadStep::ExitWith(0);
    }
    return OnCompletion();
}

ThreadStep DirectShowObject::OnCompletion() {
    if (!m_bLoop) {
        // Stopped first and then rewound, so the start of the file is not
        // heard for a moment between the two.
        Stop();
    } else if (m_pMediaPosition) {
        const HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
        if (FAILED(hr)) LogResult("m_pMediaPosition->put_CurrentPosition FAILED: %x\n", hr);
    }
    return m_State == STATE_RUNNING ? ThreadStep{} : ThreadStep::SuspendSelf();
}
