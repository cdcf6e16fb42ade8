// The program's music: the user's playlist or the built-in track, started in
// the first frame and faded in over 1.5 s, then kept at the music volume of
// the settings, which the settings dialog can change while the program runs.
#include <OgreArchive.h>
#include <OgreException.h>

#include <cmath>
#include <mutex>

#include "Engine/Log.h"
#include "Project/app/EarthWallpaperApplication.h"
#include "Project/sound/MusicPlayer.h"
#include "desktop/Playlist.h"
#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"

namespace {

// The music rises from silence along a quarter sine wave over this time.
constexpr float kMusicFadeInSeconds = 1.5f;

// The built-in track in the start-up archive.
constexpr const char* kBuiltInTrack = "music01.ogg";

// Every file of the user's playlist that still exists, shuffled when asked.
void AddPlaylistTracks(CMusicPlayer& player, const std::wstring& settingsKey, bool shuffle) {
    std::wstring text;
    // A missing value is an empty list.
    ReadRegistryText(HKEY_LOCAL_MACHINE, settingsKey.c_str(), SettingName(SettingId::PlayList), text);
    Playlist playlist;
    playlist.m_bShuffle = shuffle;
    playlist.LoadFromText(L"", text);
    for (const std::wstring& path : playlist.m_Paths)
        player.AddTrackFromFile(path, CEarthWallpaperApplication::MusicTrackKind(path));
}

// The built-in track; without it the program plays nothing.
void AddBuiltInTrack(CMusicPlayer& player, Ogre::Archive* archive, std::mutex& archiveLock) {
    std::lock_guard<std::mutex> lock(archiveLock);
    Ogre::DataStreamPtr stream;
    try {
        if (archive) stream = archive->open(kBuiltInTrack);
    } catch (const Ogre::Exception& e) {
        LogMessage(FormatString("Music: %s not found in the start-up archive: %s", kBuiltInTrack,
                                e.getDescription().c_str()));
        return;
    }
    if (!stream) {
        LogMessage(FormatString("Music: %s not found in the start-up archive", kBuiltInTrack));
        return;
    }
    if (!player.AddTrackFromStream(stream)) LogMessage(FormatString("Music: %s could not be opened", kBuiltInTrack));
}

}  // namespace

int CEarthWallpaperApplication::MusicTrackKind(const std::wstring& path) {
    // Case-sensitive: "X.OGG" goes to the media graph like any other format.
    return path.size() >= 3 && path.compare(path.size() - 3, 3, L"ogg") == 0 ? 1 : 2;
}

void CEarthWallpaperApplication::InitSound() {
    CScreensaverApp::InitSound();
    if (!IsMusicReady() || !GetMusicPlayer()) return;
    if (StoredSetting(SettingId::UsePlaylist) != 0)
        AddPlaylistTracks(*GetMusicPlayer(), SettingsKeyPath(), StoredSetting(SettingId::ShufflePlayList) != 0);
    else
        AddBuiltInTrack(*GetMusicPlayer(), m_pStartupArchive.get(), m_SplashMutex);
}

void CEarthWallpaperApplication::UpdateMusicVolume() {
    if (!m_bMusicVolumeRead) {
        m_nMusicStartVolume = StoredSetting(SettingId::MusicVolumePercentage);
        m_bMusicVolumeRead = true;
    }
    const float elapsed = AppClock().Advance();
    if (elapsed <= kMusicFadeInSeconds) {
        if (IsMusicReady() && GetMusicPlayer()) {
            const float rise = std::sin(elapsed / kMusicFadeInSeconds * static_cast<float>(M_PI) * 0.5f);
            GetMusicPlayer()->SetVolume(static_cast<int>(static_cast<float>(m_nMusicStartVolume) * rise));
            if (m_bMusicFirstFrame) {
                // The music starts silent in the first frame: looped for the
                // built-in track, once through the list for a playlist.
                GetMusicPlayer()->SetVolume(0);
                m_nUsePlaylist = StoredSetting(SettingId::UsePlaylist);
                GetMusicPlayer()->Play(m_nUsePlaylist == 0, false);
                m_bMusicFirstFrame = false;
            }
        }
    } else if (GetMusicPlayer()) {
        // After the fade-in the music follows the settings as they are now:
        // a volume changed from the settings dialog is heard. Set only on a
        // change, so a silence set meanwhile (the monitor off) lasts.
        const int volume = StoredSetting(SettingId::MusicVolumePercentage);
        if (volume != m_nAppliedMusicVolume) {
            GetMusicPlayer()->SetVolume(volume);
            m_nAppliedMusicVolume = volume;
        }
    }
    if (GetMusicPlayer()) GetMusicPlayer()->Update();
}
