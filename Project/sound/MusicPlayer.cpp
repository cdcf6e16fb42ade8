/*
 * Turns requests into a queue of small commands that a per-frame Update works off. Play and Stop
 * queue a marker and a sequence; Update executes entries until one has to wait or fade, and
 * ExamineCurrentCommand then checks each frame whether that one is over. Commands act on the track
 * at the playing index; a start takes the one at the next index. A track forwards to the first
 * back-end it holds; without one it is silent and counts as ended. BASS tracks share one stream
 * volume and one count of muted tracks, and must be gone before the library is freed.
 */
#include "Project/sound/MusicPlayer.h"

#include "Engine/Log.h"
#include "desktop/Text.h"
#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace {

// The library and its plug-ins, by file name in the program's folder, with
// the names the log calls them by.
constexpr const char* kBassFile = "libbass.so";
struct BassPlugin {
    const char* file;
    const char* logName;
};
constexpr std::array<BassPlugin, 4> kBassPlugins = {{
    {"libbasswma.so", "basswma.dll"},
    {"libbassmidi.so", "bassmidi.dll"},
    {"libbassflac.so", "bassflac.dll"},
    {"libbass_aac.so", "bass_aac.dll"},
}};

// The commands each kind of Play queues after its marker.
std::vector<MusicCommand> Sequence(bool loop, bool fade) {
    using C = MusicCommand;
    // The leading SetLowVolume acts on the track that was playing before, because the start after
    // it is what changes the playing index; after a Stop there is no such track and it does
    // nothing.
    if (loop && !fade) return {C::SetLowVolume, C::PlayLooped, C::SetTargetVolume};
    if (!loop && !fade) return {C::SetLowVolume, C::Play, C::SetTargetVolume, C::WaitForEnd, C::Stop, C::NextTrack};
    if (loop) return {C::SetLowVolume, C::PlayLooped, C::FadeIn, C::SetTargetVolume, C::WaitForFadePoint};
    // The second SetLowVolume supplies the last step of the fade-out and must come before Stop,
    // which clears the playing index and would leave it without a track.
    return {C::SetLowVolume, C::Play,     C::FadeIn, C::SetTargetVolume, C::WaitForFadePoint,
            C::FadeOut,      C::SetLowVolume, C::Stop, C::NextTrack};
}

// Seconds of a byte count of a BASS channel; 0 for an error or nothing.
float BassSeconds(const BassFunctions& bass, DWORD handle, QWORD bytes) {
    // The error value has to be caught before the conversion, which would take it for a byte
    // count.
    if (bytes == BASS_POSITION_ERROR) return 0.0f;
    const auto seconds = static_cast<float>(bass.BASS_ChannelBytes2Seconds(handle, bytes));
    // BASS reports a failed conversion as a negative number, which becomes 0 here.
    return seconds > 0.0f ? seconds : 0.0f;
}

// Why a file cannot be played, or null when it is a readable regular file.
// Anything else (a folder, a device, a pipe whose opening would block) is
// refused before anything opens it.
const char* WhyNotPlayable(const std::wstring& path) {
    struct stat info {};
    const std::string name = WideToUtf8(path);
    // stat follows symbolic links, so a link to a regular file is accepted. Any failure of the
    // call, not just a missing file, gives this reason.
    if (stat(name.c_str(), &info) != 0) return "not found";
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    if (access(name.c_str(), R_OK) != 0) return "not readable";
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

CMusicTrack::CMusicTrack(BassState* bass) : m_pBass(bass) {}

CMusicTrack::~CMusicTrack() {
    // The objects end their own threads; a BASS stream goes back to the library.
    if (m_hBassStream && Bass().BASS_StreamFree) Bass().BASS_StreamFree(m_hBassStream);
}

void CMusicTrack::Play(bool loop) {
    if (m_pStaticSound) {
        m_pStaticSound->PlayBuffer(loop);
    } else if (m_pShowObject) {
        m_pShowObject->Play(loop);
    } else if (m_pStream) {
        m_pStream->Play(loop);
    } else if (m_hBassStream) {
        // The last argument is the mask of flags to change, so only the loop bit is touched. It is
        // cleared as well as set, since the same stream may have been looped by an earlier start.
        Bass().BASS_ChannelFlags(m_hBassStream, loop ? BASS_SAMPLE_LOOP : 0, BASS_SAMPLE_LOOP);
        // The 1 asks for a restart from the beginning, which a track needs when the list comes
        // round to it again.
        Bass().BASS_ChannelPlay(m_hBassStream, 1);
    }
}

void CMusicTrack::Stop() {
    if (m_pStaticSound) {
        m_pStaticSound->Stop();
    } else if (m_pShowObject) {
        m_pShowObject->Stop();
    } else if (m_pStream) {
        m_pStream->Reset();
    } else if (m_hBassStream) {
        Bass().BASS_ChannelStop(m_hBassStream);
    }
}

// False without a back-end, so a file that failed to open ends its wait at the first check and the
// list goes on.
bool CMusicTrack::IsPlaying() {
    if (m_pStaticSound) return m_pStaticSound->IsPlaying();
    if (m_pShowObject) return m_pShowObject->IsRunning();
    if (m_pStream) return m_pStream->IsPlaying();
    if (m_hBassStream) return Bass().BASS_ChannelIsActive(m_hBassStream) == BASS_ACTIVE_PLAYING;
    return false;
}

void CMusicTrack::SetVolume(int percent) {
    int volume = percent;
    // The default range 0 to 100 passes the percentage through unchanged. With a range of 20 to
    // 80, 25 percent would give 60 * 0.25 + 20 = 35. The percentage itself is not clamped.
    if (m_MinVolume != 0 || m_MaxVolume != 100)
        volume = static_cast<int>((m_MaxVolume - m_MinVolume) * (percent / 100.0f) + m_MinVolume);
    // Kept even when no back-end exists yet: RequestOpen hands this value to the opener, and
    // IsReady compares against it once the graph arrives.
    m_Volume = volume;
    if (m_pStaticSound) {
        m_pStaticSound->SetVolume(volume);
    } else if (m_pShowObject) {
        m_pShowObject->SetVolume(volume);
    } else if (m_pStream) {
        if (DirectSoundStream* ring = m_pStream->GetSoundStream()) ring->SetVolume(volume);
    } else if (m_hBassStream) {
        // All BASS streams share one volume; a muted one keeps the value for the unmute.
        if (m_bBassMuted)
            m_pBass->m_SavedBassVolume = volume * 100;
        else
            Bass().BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, static_cast<DWORD>(volume * 100));
    }
}

float CMusicTrack::GetPosition() {
    if (m_pStaticSound) return 0.0f;
    if (m_pShowObject) {
        // Starts at 0 so that a failed query which leaves it untouched reads as the beginning of
        // the track; the failure is logged and the value still returned.
        double seconds = 0.0;
        const HRESULT hr = m_pShowObject->GetCurrentPosition(seconds);
        if (FAILED(hr))
            LogMessage(FormatString("m_pMediaPosition->get_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr)));
        return static_cast<float>(seconds);
    }
    if (m_pStream) return static_cast<float>(m_pStream->GetTimePosition());
    if (m_hBassStream)
        return BassSeconds(Bass(), m_hBassStream, Bass().BASS_ChannelGetPosition(m_hBassStream, BASS_POS_BYTE));
    return 0.0f;
}

float CMusicTrack::GetDuration() {
    if (m_pStaticSound) return m_pStaticSound->GetDuration();
    if (m_pShowObject) {
        double seconds = 0.0;
        const HRESULT hr = m_pShowObject->GetDuration(seconds);
        if (FAILED(hr)) LogMessage(FormatString("m_pMediaPosition->get_Duration FAILED: %x\n", static_cast<unsigned>(hr)));
        return static_cast<float>(seconds);
    }
    if (m_pStream) return static_cast<float>(m_pStream->GetTimeTotal());
    if (m_hBassStream)
        return BassSeconds(Bass(), m_hBassStream, Bass().BASS_ChannelGetLength(m_hBassStream, BASS_POS_BYTE));
    return 0.0f;
}

void CMusicTrack::ToggleMute() {
    // A track opened on demand may have no graph at this moment, so its own flag is the record of
    // the mute; RequestOpen passes it on, and IsReady evens out a change made during the opening.
    if (IsOpenedOnDemand()) {
        m_bMuted = !m_bMuted;
        if (m_pShowObject) m_pShowObject->ToggleMute();
        return;
    }
    if (m_pStaticSound) {
        m_pStaticSound->ToggleMute();
    } else if (m_pShowObject) {
        m_pShowObject->ToggleMute();
    } else if (m_pStream) {
        if (DirectSoundStream* ring = m_pStream->GetSoundStream()) ring->ToggleMute();
    } else if (m_hBassStream) {
        // The stream volume is common to all BASS tracks, so only the first mute saves and zeroes
        // it and only the last unmute restores it. With three tracks at 8000, muting takes the
        // count 0, 1, 2, 3 and saves 8000 at the first step; unmuting takes it 2, 1, 0 and writes
        // 8000 back at the last. A SetVolume on a muted track replaces the saved value meanwhile.
        if (m_bBassMuted) {
            m_bBassMuted = false;
            if (--m_pBass->m_MutedTracks == 0)
                Bass().BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, static_cast<DWORD>(m_pBass->m_SavedBassVolume));
        } else {
            if (m_pBass->m_MutedTracks++ == 0) {
                m_pBass->m_SavedBassVolume = static_cast<int>(Bass().BASS_GetConfig(BASS_CONFIG_GVOL_STREAM));
                Bass().BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, 0);
            }
            m_bBassMuted = true;
        }
    }
}

void CMusicTrack::RequestOpen(CTrackOpener& opener) {
    // Only a closed track is opened, so repeated requests are harmless and a failed file is not
    // tried again.
    if (!IsOpenedOnDemand() || m_OpenState != OpenState::Closed) return;
    m_pOpening = opener.Open(m_Path, m_Volume, m_bMuted);
    m_OpenState = OpenState::Opening;
}

// Polled from Update while a start is at the head of the queue. False means only that the opening
// is still running; a failed opening gives true, so that the queue is not held up by it.
bool CMusicTrack::IsReady(CTrackOpener& opener) {
    if (!IsOpenedOnDemand()) return true;
    RequestOpen(opener);
    if (m_OpenState == OpenState::Opening) {
        std::unique_ptr<DirectShowObject> object;
        if (!m_pOpening->Take(object)) return false;
        // Read before the reset below, which may drop the last reference to the request.
        const int openedVolume = m_pOpening->volume;
        m_pOpening.reset();
        if (!object) {
            // Logged by the opening; the track stays silent from now on.
            m_OpenState = OpenState::Failed;
            // The track has no back-end now: Play does nothing and IsPlaying says false.
            return true;
        }
        m_pShowObject = std::move(object);
        m_OpenState = OpenState::Open;
        // A volume or mute set while the file was opening.
        // (Setting the same volume again would make the graph prepare its
        // sound afresh when it starts.)
        if (m_pShowObject->IsMuted() != m_bMuted) m_pShowObject->ToggleMute();
        if (m_Volume != openedVolume) m_pShowObject->SetVolume(m_Volume);
    }
    return true;
}

// Works only on an open track; one that is closed, still opening or failed stays as it is. The
// volume and mute remain in the track, so a later RequestOpen opens the file with the same
// settings.
void CMusicTrack::Release(CTrackOpener& opener) {
    if (!IsOpenedOnDemand() || m_OpenState != OpenState::Open) return;
    opener.Close(std::move(m_pShowObject));
    m_OpenState = OpenState::Closed;
}

// ---------------------------------------------------------------------------

CMusicPlayer::CMusicPlayer() { LoadBass(); }

CMusicPlayer::~CMusicPlayer() {
    // Nothing is opened any more while the tracks go; their graphs are taken
    // apart here.
    m_pOpener.reset();
    // Frees the BASS streams while the library is still up. The memory copies they play from are
    // members and are destroyed only after this body, so no stream outlives its data.
    m_Tracks.clear();
    // The flag is true only when BASS_Init succeeded, so the library is freed only if it was
    // started.
    if (m_bUseBass) m_Bass.fn.BASS_Free();
    // These pointers lead into the library that the next line unloads, so they are cleared first.
    m_Bass.fn = {};
    m_hBass.reset();
}

// Every early return leaves m_bUseBass false, and the Add functions then use the Ogg Vorbis stream
// or the media graph instead.
void CMusicPlayer::LoadBass() {
    // Only the file in the program's own folder is ever loaded.
    auto library = std::make_unique<platform::SharedLibrary>(platform::DataDir() / kBassFile);
    if (!library->IsLoaded()) {
        LogMessage("Loading bass library FAILED!");
        return;
    }
    // Stored before the lookup because FindBassFunctions takes the symbols from m_hBass. It stays
    // loaded even if the lookup fails.
    m_hBass = std::move(library);
    if (!FindBassFunctions()) {
        if (m_Bass.fn.BASS_GetVersion)
            LogMessage(FormatString("Can't use bass library %x", m_Bass.fn.BASS_GetVersion()));
        return;
    }
    m_bUseBass = true;
    LogMessage(FormatString("Using bass library %x", m_Bass.fn.BASS_GetVersion()));
    // Device -1 is the default output. On failure the flag is taken back, which also keeps the
    // destructor from calling BASS_Free.
    if (!m_Bass.fn.BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        LogMessage(FormatString("Bass init FAILED with error: %d!", m_Bass.fn.ErrorCode()));
        m_bUseBass = false;
        return;
    }
    LoadBassPlugins();
}

// Goes on after a missing entry, so BASS_GetVersion can still be found and logged when another
// required function is absent.
bool CMusicPlayer::FindBassFunctions() {
    BassFunctions& fn = m_Bass.fn;
    bool complete = true;
    const auto find = [&](auto& entry, const char* name, bool required) {
        // decltype of entry is a reference type, so the reference is stripped to cast the symbol
        // to the plain function pointer type.
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(m_hBass->Symbol(name));
        if (!entry && required) complete = false;
    };
    find(fn.BASS_Init, "BASS_Init", true);
    find(fn.BASS_Free, "BASS_Free", true);
    find(fn.BASS_SetConfig, "BASS_SetConfig", true);
    find(fn.BASS_GetConfig, "BASS_GetConfig", true);
    find(fn.BASS_GetVersion, "BASS_GetVersion", true);
    find(fn.BASS_StreamCreateFile, "BASS_StreamCreateFile", true);
    find(fn.BASS_StreamFree, "BASS_StreamFree", true);
    find(fn.BASS_ChannelPlay, "BASS_ChannelPlay", true);
    find(fn.BASS_ChannelStop, "BASS_ChannelStop", true);
    find(fn.BASS_ErrorGetCode, "BASS_ErrorGetCode", false);
    find(fn.BASS_ChannelIsActive, "BASS_ChannelIsActive", true);
    find(fn.BASS_ChannelFlags, "BASS_ChannelFlags", true);
    find(fn.BASS_PluginLoad, "BASS_PluginLoad", false);
    find(fn.BASS_ChannelGetPosition, "BASS_ChannelGetPosition", true);
    find(fn.BASS_ChannelBytes2Seconds, "BASS_ChannelBytes2Seconds", true);
    find(fn.BASS_ChannelGetLength, "BASS_ChannelGetLength", true);
    return complete;
}

void CMusicPlayer::LoadBassPlugins() {
    // This entry point is optional in FindBassFunctions, so it can be null even when the library
    // is in use.
    if (!m_Bass.fn.BASS_PluginLoad) {
        LogMessage("Bass: no BASS_PluginLoad function found!");
        return;
    }
    // A plug-in that does not load leaves its format to the others.
    for (const BassPlugin& plugin : kBassPlugins) {
        const std::string path = (platform::DataDir() / plugin.file).string();
        if (!m_Bass.fn.BASS_PluginLoad(path.c_str(), 0))
            LogMessage(FormatString("Bass: FAILED to load %s with error: %d!", plugin.logName, m_Bass.fn.ErrorCode()));
    }
}

// Tries BASS first and falls back to the program's own decoder if BASS is absent or refuses the
// data. Nothing is added to the list when both fail.
bool CMusicPlayer::AddTrackFromStream(Ogre::DataStreamPtr stream) {
    if (!stream) return false;
    auto track = std::make_unique<CMusicTrack>(&m_Bass);
    if (m_bUseBass) {
        // The library plays from memory that must outlive the stream.
        std::vector<std::uint8_t> copy(stream->size());
        stream->seek(0);
        // The copy shrinks to what was really read, so a short read does not pass trailing zero
        // bytes to the library as sound.
        copy.resize(stream->read(copy.data(), copy.size()));
        const DWORD handle = m_Bass.fn.BASS_StreamCreateFile(1, copy.data(), 0, copy.size(), 0);
        if (handle) {
            // Moving a vector hands over its buffer without relocating the bytes, so the address
            // given to BASS stays valid, also when the outer vector grows.
            m_MemoryCopies.push_back(std::move(copy));
            track->m_hBassStream = handle;
        } else {
            LogMessage(FormatString("BASS_StreamCreateFile FAILED with error: %d!", m_Bass.fn.ErrorCode()));
        }
    }
    if (!track->m_hBassStream) {
        // The attempt with BASS has read the stream to its end, so the decoder needs it rewound.
        stream->seek(0);
        auto ogg = std::make_unique<COggStream>();
        if (!ogg->Init() || !ogg->Open(stream)) return false;
        track->m_pStream = std::move(ogg);
    }
    return AddTrack(std::move(track));
}

bool CMusicPlayer::AddTrackFromFile(const std::wstring& path, int kind) {
    auto track = std::make_unique<CMusicTrack>(&m_Bass);
    if (m_bUseBass) {
        const DWORD handle = m_Bass.fn.BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_UNICODE);
        if (handle)
            track->m_hBassStream = handle;
        else
            LogMessage(FormatString("BASS_StreamCreateFile FAILED with error: %d!", m_Bass.fn.ErrorCode()));
    }
    if (!track->m_hBassStream) {
        // Both kinds go to the media graph, which decodes Ogg Vorbis too.
        (void)kind;
        if (const char* why = WhyNotPlayable(path)) {
            LogMessage(FormatString("Music: %s skipped: %s", WideToUtf8(path).c_str(), why));
            return false;
        }
        // A non-empty path is what makes the track one that is opened on demand. Nothing is opened
        // here, so a file accepted now can still fail when its turn comes.
        track->m_Path = path;
        // Created with the first such track; a null opener therefore means that no track in the
        // list needs opening, which Update and OpenNextAhead rely on.
        if (!m_pOpener) m_pOpener = std::make_unique<CTrackOpener>();
    }
    return AddTrack(std::move(track));
}

bool CMusicPlayer::AddTrack(std::unique_ptr<CMusicTrack> track) {
    track->m_MinVolume = 0;
    track->m_MaxVolume = 100;
    // Silent until the target volume reaches it.
    track->SetVolume(0);
    m_Tracks.push_back(std::move(track));
    return true;
}

// An ordinary entry just joins the end. A marker also drops the ordinary entries at the front:
// [Stop, NextTrack] plus a marker becomes [marker]. The marker is appended before the loop runs,
// so the loop ends there at the latest and front() never meets an empty queue.
void CMusicPlayer::QueueInterrupt(MusicCommand command, int interrupt) {
    m_Queue.push_back({command, interrupt});
    if (interrupt != 1) return;
    while (m_Queue.front().interrupt == 0) m_Queue.erase(m_Queue.begin());
    // Lets Update run past a wait or fade that is still current.
    m_bInterrupted = true;
}

// With an empty list the next index stays -1 and Update returns at once.
void CMusicPlayer::Play(bool loop, bool fade) {
    if (!m_Tracks.empty()) QueuePlay(loop, fade);
    Update();
}

// The next index moves only at NextTrack, so a Play during a track starts that same track afresh.
// The two flags are remembered because NextTrack queues the following track's sequence with them.
void CMusicPlayer::QueuePlay(bool loop, bool fade) {
    if (m_NextIndex == -1) m_NextIndex = 0;
    m_bLoop = loop;
    m_bFade = fade;
    QueueInterrupt(MusicCommand::Idle, 1);
    for (MusicCommand command : Sequence(loop, fade)) QueueInterrupt(command, 0);
}

// The marker throws away the rest of the waiting sequence, including its NextTrack, so the list
// does not move on. The next index is kept, and a later Play begins with the same track.
void CMusicPlayer::Stop() {
    if (m_CurrentCommand != MusicCommand::WaitForEnd && m_CurrentCommand != MusicCommand::WaitForFadePoint) return;
    QueueInterrupt(MusicCommand::Idle, 1);
    QueueInterrupt(MusicCommand::Stop, 0);
    Update();
}

void CMusicPlayer::Update() {
    if (m_NextIndex == -1) return;
    // Immediate commands run one after another; a wait or a fade ends the
    // round unless a new sequence interrupts it.
    while (!m_Queue.empty() && (m_bInterrupted || m_CurrentCommand == MusicCommand::Idle)) {
        // Copied because the entry is erased before it is executed.
        const MusicCommandEntry entry = m_Queue.front();
        // A start waits, frame after frame, until its file has been opened.
        if ((entry.command == MusicCommand::Play || entry.command == MusicCommand::PlayLooped) && m_pOpener &&
            !m_Tracks[m_NextIndex]->IsReady(*m_pOpener))
            break;
        // Erased before Execute, because NextTrack tests whether the queue is empty behind it and
        // may append a whole new sequence.
        m_Queue.erase(m_Queue.begin());
        // Drops the flag once the marker is taken and an ordinary entry is in front; from then on
        // only an Idle current command keeps the loop going.
        m_bInterrupted = !m_Queue.empty() && m_Queue.front().interrupt == 1;
        m_CurrentCommand = entry.command;
        Execute(entry.command);
    }
    ExamineCurrentCommand();
}

// A case that breaks is finished at once and becomes Idle below, so the next entry runs in the
// same round. A case that returns stays current until ExamineCurrentCommand releases it.
void CMusicPlayer::Execute(MusicCommand command) {
    switch (command) {
        case MusicCommand::Stop:
            if (CMusicTrack* track = PlayingTrack()) {
                // A file that is not the next to play gives its graph back;
                // a list of one keeps it for the next round.
                if (track->IsOpenedOnDemand() && m_Tracks.size() > 1)
                    track->Release(*m_pOpener);
                else
                    track->Stop();
            }
            // From here PlayingTrack gives null, so volume commands have no effect until the next
            // start.
            m_PlayingIndex = -1;
            break;
        case MusicCommand::Play:
        case MusicCommand::PlayLooped:
            // Set before OpenNextAhead, which counts on from this index.
            m_PlayingIndex = m_NextIndex;
            m_Tracks[m_PlayingIndex]->Play(command == MusicCommand::PlayLooped);
            OpenNextAhead();
            break;
        case MusicCommand::SetLowVolume:
            if (CMusicTrack* track = PlayingTrack()) track->SetVolume(m_LowVolume);
            break;
        case MusicCommand::SetTargetVolume:
            if (CMusicTrack* track = PlayingTrack()) track->SetVolume(m_TargetVolume);
            break;
        case MusicCommand::FadeIn:
            m_FadeInClock.Restart();
            return;
        case MusicCommand::FadeOut:
            m_FadeOutClock.Restart();
            return;
        case MusicCommand::NextTrack:
            // Wraps round: with three tracks the index goes 0, 1, 2, 0. The list cannot be empty
            // here, since Update does nothing before a first Play with tracks and tracks are not
            // removed while the player lives.
            m_NextIndex = (m_NextIndex + 1) % static_cast<int>(m_Tracks.size());
            // The end of the list's sequence: the next track's sequence
            // follows in this same round (a track that does not start ends
            // its round at its wait, so a list of silent tracks never spins).
            if (m_Queue.empty()) QueuePlay(m_bLoop, m_bFade);
            break;
        case MusicCommand::WaitForEnd:
        case MusicCommand::WaitForFadePoint:
        case MusicCommand::Idle:
            return;
    }
    m_CurrentCommand = MusicCommand::Idle;
}

// Runs once at the end of each Update. A command released here lets the next entry go at the
// following Update, not in this one.
void CMusicPlayer::ExamineCurrentCommand() {
    CMusicTrack* track = PlayingTrack();
    switch (m_CurrentCommand) {
        case MusicCommand::WaitForEnd:
            if (!track || !track->IsPlaying()) m_CurrentCommand = MusicCommand::Idle;
            break;
        case MusicCommand::WaitForFadePoint:
            // With the 2 s fade-out a track of 180 s is released once its position passes 178 s. A
            // track shorter than 2 s, or one whose length reads 0, is released at the first check.
            if (!track || !track->IsPlaying() || track->GetPosition() > track->GetDuration() - m_FadeOutTime)
                m_CurrentCommand = MusicCommand::Idle;
            break;
        case MusicCommand::FadeIn:
        case MusicCommand::FadeOut: {
            if (!track) break;
            const bool in = m_CurrentCommand == MusicCommand::FadeIn;
            const float elapsed = (in ? m_FadeInClock : m_FadeOutClock).Advance();
            const float length = in ? m_FadeInTime : m_FadeOutTime;
            // The last step is left to the following volume command.
            if (elapsed >= length) {
                m_CurrentCommand = MusicCommand::Idle;
                break;
            }
            // Between 0 and 1, since the test above has already ended a fade that reached its
            // length; a length of 0 ends there too and never divides.
            const float x = elapsed / length;
            // With low 0 and target 80, x = 0.25 gives 20 on the way in and 60 on the way out. The
            // target is read anew at each step, so a volume changed during a fade is followed.
            const float volume = in ? (1.0f - x) * m_LowVolume + x * m_TargetVolume
                                    : x * m_LowVolume + (1.0f - x) * m_TargetVolume;
            track->SetVolume(static_cast<int>(volume));
            break;
        }
        default:
            break;
    }
}

// Only mutes: the queue is not held, so waits, fades and track changes go on meanwhile.
void CMusicPlayer::TogglePause() {
    for (auto& track : m_Tracks) track->ToggleMute();
}

void CMusicPlayer::SetVolume(int percent) {
    // Kept for the volume commands and fades to come. During a fade the value set on the track
    // below lasts only until the next step.
    m_TargetVolume = percent;
    if (CMusicTrack* track = PlayingTrack()) track->SetVolume(percent);
}

void CMusicPlayer::OpenNextAhead() {
    // In a list of one the following track is the playing one itself, so there is nothing to open
    // ahead.
    if (!m_pOpener || m_Tracks.size() < 2 || m_PlayingIndex < 0) return;
    // Wraps from the last track to the first. RequestOpen ignores a track that is not opened on
    // demand or is not closed.
    m_Tracks[(m_PlayingIndex + 1) % m_Tracks.size()]->RequestOpen(*m_pOpener);
}

// Null before the first start and after a Stop, so callers have to test the result.
CMusicTrack* CMusicPlayer::PlayingTrack() {
    if (m_PlayingIndex < 0 || m_PlayingIndex >= static_cast<int>(m_Tracks.size())) return nullptr;
    return m_Tracks[m_PlayingIndex].get();
}
