// The engine program's music player: the built-in track or the user's
// playlist, played through the BASS library when it is there, else through
// the Ogg Vorbis stream (the built-in track) or the media graph (the user's
// files). A queue of small commands, worked off once per frame, starts and
// stops the tracks, fades them and moves through the playlist.
#pragma once

#include "Engine/FrameClock.h"
#include "Project/sound/BassLibrary.h"
#include "Project/sound/DirectShowObject.h"
#include "Project/sound/OggStream.h"
#include "Project/sound/SoundObject.h"
#include "Project/sound/TrackOpener.h"
#include "platform/SharedLibrary.h"

#include <OgreDataStream.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The commands of the queue (3 is not used).
enum class MusicCommand : std::int32_t {
    Stop = 0,
    Play = 1,
    PlayLooped = 2,
    SetLowVolume = 4,
    SetTargetVolume = 5,
    FadeOut = 6,
    FadeIn = 7,
    NextTrack = 8,
    WaitForEnd = 9,
    WaitForFadePoint = 10,
    Idle = 11,  // the marker a new sequence starts with; the runner may take the next command
};

struct MusicCommandEntry {
    MusicCommand command;
    std::int32_t interrupt;  // 1 for the marker that drops the waiting entries ahead of it
};

// One track and the one back-end that plays it.
class CMusicTrack {
public:
    explicit CMusicTrack(BassState* bass);
    ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    void Play(bool loop);
    void Stop();
    // Maps the percentage into the track's range and hands it to the back-end.
    void SetVolume(int percent);
    bool IsPlaying();
    // Seconds played and the track's length; 0 where the back-end cannot say.
    float GetPosition();
    float GetDuration();
    // Mutes the track, or restores the volume it had (or was given meanwhile).
    void ToggleMute();

    // A file of the user's played through the media graph is opened only
    // when it is about to play, by the opener, and taken apart after it.
    bool IsOpenedOnDemand() const { return !m_Path.empty(); }
    // Whether the track can be started now: true for the other back-ends and
    // for a file whose opening is over (it may have failed). Asks for the
    // file's opening when nobody has yet.
    bool IsReady(CTrackOpener& opener);
    // Starts opening the file unless that has been done or asked for.
    void RequestOpen(CTrackOpener& opener);
    // Hands the file's graph to the opener to be stopped and taken apart;
    // the track can be opened again later.
    void Release(CTrackOpener& opener);

    std::unique_ptr<SoundObject> m_pStaticSound;
    std::unique_ptr<DirectShowObject> m_pShowObject;
    std::unique_ptr<COggStream> m_pStream;
    DWORD m_hBassStream = 0;
    bool m_bBassMuted = false;
    // The file of a track opened on demand, and where its opening stands.
    enum class OpenState { Closed, Opening, Open, Failed };
    std::wstring m_Path;
    OpenState m_OpenState = OpenState::Closed;
    std::shared_ptr<CTrackOpener::Request> m_pOpening;
    // The mute of a track opened on demand, kept while it has no graph.
    bool m_bMuted = false;
    int m_MinVolume = 0;
    int m_MaxVolume = 100;
    int m_Volume = 100;

private:
    const BassFunctions& Bass() const { return m_pBass->fn; }

    BassState* m_pBass;
};

class CMusicPlayer {
public:
    // Loads the BASS library from the program's folder when it is there.
    CMusicPlayer();
    // Releases the tracks (their threads end), then the library.
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // A complete Ogg Vorbis file; false when no back-end takes it.
    bool AddTrackFromStream(Ogre::DataStreamPtr stream);
    // A file of the user's: kind 1 an Ogg Vorbis file, 2 any other sound file.
    // Without the library the file must be a readable regular file (else it
    // is logged by name and refused); it is opened only when it is about to
    // play, away from the caller's thread.
    bool AddTrackFromFile(const std::wstring& path, int kind);
    // Starts the next track (the first at the first call), once or looped,
    // faded in and out or not; then a playlist moves on by itself.
    void Play(bool loop, bool fade);
    // Stops the track whose end is waited for; nothing otherwise.
    void Stop();
    // The per-frame runner.
    void Update();
    // Mutes every track, or brings every muted track back.
    void TogglePause();
    // The application's music volume, for the playing track and the next ones.
    void SetVolume(int percent);
    // Appends an entry; a marker (interrupt 1) first drops the entries
    // waiting ahead of it.
    void QueueInterrupt(MusicCommand command, int interrupt);

    bool UsesBass() const { return m_bUseBass; }
    MusicCommand GetCurrentCommand() const { return m_CurrentCommand; }
    const std::vector<MusicCommandEntry>& GetQueue() const { return m_Queue; }
    int GetNextIndex() const { return m_NextIndex; }
    int GetPlayingIndex() const { return m_PlayingIndex; }
    std::size_t GetTrackCount() const { return m_Tracks.size(); }
    CMusicTrack& GetTrack(std::size_t index) { return *m_Tracks.at(index); }

private:
    void LoadBass();
    // Looks the entry points up; false when a required one is missing.
    bool FindBassFunctions();
    void LoadBassPlugins();
    // A new track's common end: silent, then in the list.
    bool AddTrack(std::unique_ptr<CMusicTrack> track);
    // The queue of a new sequence for the track at m_NextIndex.
    void QueuePlay(bool loop, bool fade);
    void Execute(MusicCommand command);
    // Completes a wait or steps a fade.
    void ExamineCurrentCommand();
    CMusicTrack* PlayingTrack();
    // After a start: the track after the playing one is opened ahead.
    void OpenNextAhead();

    // Declared first, so it goes last: the tracks hand it their graphs.
    std::unique_ptr<CTrackOpener> m_pOpener;
    std::unique_ptr<platform::SharedLibrary> m_hBass;
    bool m_bUseBass = false;
    BassState m_Bass;
    std::vector<MusicCommandEntry> m_Queue;
    bool m_bInterrupted = false;
    MusicCommand m_CurrentCommand = MusicCommand::Stop;
    std::vector<std::unique_ptr<CMusicTrack>> m_Tracks;
    int m_NextIndex = -1;
    int m_PlayingIndex = -1;
    std::vector<std::vector<std::uint8_t>> m_MemoryCopies;
    bool m_bLoop = false;
    bool m_bFade = false;
    AnimationClock m_FadeInClock;
    AnimationClock m_FadeOutClock;
    float m_FadeInTime = 1.0f;
    float m_FadeOutTime = 2.0f;
    int m_TargetVolume = 100;
    int m_LowVolume = 0;
};
