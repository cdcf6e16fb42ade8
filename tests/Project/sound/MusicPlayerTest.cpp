// The music player: its command queue, fades and playlist on a manual frame
// clock over a fake BASS library that records what it is asked; the library's
// loading and its log lines; and, without the library, the real back-ends:
// the user's file through the media graph and the built-in Ogg track on the
// null output device.
#include "Project/sound/DirectSound.h"
#include "Project/sound/MusicPlayer.h"
#include "tests/Project/sound/SoundFixtures.h"
#include "tests/support/OgreLogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A program folder holding a build of the fake library as libbass.so and the
// plug-in files asked for, made the program's data folder while it lives.
class BassFolder {
public:
    explicit BassFolder(const char* build = FAKE_BASS_FULL,
                        std::vector<std::string> plugins = {"libbasswma.so", "libbassmidi.so", "libbassflac.so",
                                                            "libbass_aac.so"})
        : m_Env("ORBISLE_DATA_DIR", m_Dir.Path().string()) {
        if (build) std::filesystem::copy_file(build, m_Dir.Path() / "libbass.so");
        for (const std::string& plugin : plugins) testing_support::WriteFile(m_Dir.Path() / plugin, "");
    }
    const std::filesystem::path& Path() const { return m_Dir.Path(); }

    // The fake's own controls, in the copy the player loaded.
    std::string TakeCalls() { return Call<const char* (*)()>("FakeBass_TakeCalls")(); }
    void End(DWORD handle) { Call<void (*)(DWORD)>("FakeBass_End")(handle); }
    void SetPosition(DWORD handle, double seconds) {
        Call<void (*)(DWORD, double)>("FakeBass_SetPosition")(handle, seconds);
    }
    void FailPlay(bool fail) { Call<void (*)(int)>("FakeBass_FailPlay")(fail ? 1 : 0); }
    DWORD Volume() { return Call<DWORD (*)()>("FakeBass_Volume")(); }

private:
    template <class F>
    F Call(const char* name) {
        if (!m_Library) m_Library = std::make_unique<platform::SharedLibrary>(m_Dir.Path() / "libbass.so");
        auto function = reinterpret_cast<F>(m_Library->Symbol(name));
        if (!function) throw std::runtime_error(std::string("fake library without ") + name);
        return function;
    }

    testing_support::TempDir m_Dir;
    testing_support::ScopedEnv m_Env;
    std::unique_ptr<platform::SharedLibrary> m_Library;
};

class MusicPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateFrameClock([this] { return m_Milliseconds; });
        // The user's files play in real time into nothing.
        DirectShowObject::SetDefaultGraphFactory(
            [](HRESULT& hr) { return platform::CreatePlaybinGraph({"fakesink sync=true", "fakesink"}, hr); });
    }
    void TearDown() override {
        DestroyFrameClock();
        DirectShowObject::SetDefaultGraphFactory({});
        ReleaseDirectSound();
    }

    // One frame of 0.333 s: the clock moves on, then the player's step. The
    // fade volumes of such frames never fall on a whole number, where the
    // rounding of the clock could tip them either way.
    void Frame(CMusicPlayer& player) {
        m_Milliseconds += 333;
        GetFrameClock()->Step();
        player.Update();
    }

    std::uint32_t m_Milliseconds = 0;
    testing_support::ScopedLogCapture m_Log{testing_support::ScopedLogCapture::LogSource::OwnManager};
};

TEST_F(MusicPlayerTest, WithoutTracksEveryCallDoesNothing) {
    BassFolder bass;
    CMusicPlayer player;
    ASSERT_TRUE(player.UsesBass());
    bass.TakeCalls();
    player.Play(false, true);
    player.Update();
    player.Stop();
    player.TogglePause();
    Frame(player);
    EXPECT_EQ(bass.TakeCalls(), "");
    EXPECT_EQ(player.GetNextIndex(), -1);
    EXPECT_TRUE(player.GetQueue().empty());
}

// One step of a sequence: what happens, the calls it makes, and the command
// the runner is left with.
struct SequenceStep {
    enum Action { Play, Frame, End, FadePoint, Stop } action;
    const char* calls;
    MusicCommand current;
};

struct SequenceCase {
    const char* name;
    bool loop, fade;
    std::vector<SequenceStep> steps;
};

TEST_F(MusicPlayerTest, TheFourSequencesStartFadeWaitAndRepeat) {
    using S = SequenceStep;
    using C = MusicCommand;
    const SequenceCase cases[] = {
        {"looped, built-in track",
         true,
         false,
         {{S::Play, "loop 1 1;play 1;vol 10000", C::Idle},
          {S::Frame, "", C::Idle},
          {S::Stop, "", C::Idle},
          {S::End, "", C::Idle}}},
        {"once, playlist of one",
         false,
         false,
         {{S::Play, "loop 1 0;play 1;vol 10000", C::WaitForEnd},
          {S::Frame, "", C::WaitForEnd},
          {S::End, "", C::Idle},
          {S::Frame, "stop 1;loop 1 0;play 1;vol 10000", C::WaitForEnd}}},
        {"looped with a fade-in",
         true,
         true,
         {{S::Play, "loop 1 1;play 1;vol 0", C::FadeIn},
          {S::Frame, "vol 3300", C::FadeIn},
          {S::Frame, "vol 6600", C::FadeIn},
          {S::Frame, "vol 9900", C::FadeIn},
          {S::Frame, "", C::Idle},
          {S::Frame, "vol 10000", C::WaitForFadePoint},
          {S::FadePoint, "", C::Idle},
          {S::Frame, "", C::Idle}}},
        {"once, faded in and out",
         false,
         true,
         {{S::Play, "loop 1 0;play 1;vol 0", C::FadeIn},
          {S::Frame, "vol 3300", C::FadeIn},
          {S::Frame, "vol 6600", C::FadeIn},
          {S::Frame, "vol 9900", C::FadeIn},
          {S::Frame, "", C::Idle},
          {S::Frame, "vol 10000", C::WaitForFadePoint},
          {S::FadePoint, "", C::Idle},
          {S::Frame, "vol 10000", C::FadeOut},
          {S::Frame, "vol 8300", C::FadeOut},
          {S::Frame, "vol 6600", C::FadeOut},
          {S::Frame, "vol 5000", C::FadeOut},
          {S::Frame, "vol 3300", C::FadeOut},
          {S::Frame, "vol 1600", C::FadeOut},
          {S::Frame, "vol 0", C::FadeOut},
          {S::Frame, "", C::Idle},
          {S::Frame, "vol 0;stop 1;loop 1 0;play 1;vol 0", C::FadeIn}}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case from time 0.
        DestroyFrameClock();
        m_Milliseconds = 0;
        CreateFrameClock([this] { return m_Milliseconds; });
        BassFolder bass;
        CMusicPlayer player;
        ASSERT_TRUE(player.AddTrackFromFile(L"/music/one.mp3", 2));
        // A new track is silent.
        EXPECT_EQ(bass.TakeCalls(), "init -1 44100 0;plugin libbasswma.so;plugin libbassmidi.so;"
                                    "plugin libbassflac.so;plugin libbass_aac.so;file one.mp3;vol 0");
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const SequenceStep& step = c.steps[i];
            SCOPED_TRACE(i);
            switch (step.action) {
                case S::Play: player.Play(c.loop, c.fade); break;
                case S::Frame: Frame(player); break;
                case S::End:
                    bass.End(1);
                    Frame(player);
                    break;
                case S::FadePoint:
                    // Past 8 s of the 10 s track: within the fade-out time of its end.
                    bass.SetPosition(1, 8.1);
                    Frame(player);
                    break;
                case S::Stop: player.Stop(); break;
            }
            EXPECT_EQ(bass.TakeCalls(), step.calls);
            EXPECT_EQ(player.GetCurrentCommand(), step.current);
        }
        if (c.loop) EXPECT_TRUE(player.GetQueue().empty());
    }
}

TEST_F(MusicPlayerTest, PlaylistStartsEachTrackInTheFrameAfterTheLastStoppedAndWraps) {
    BassFolder bass;
    CMusicPlayer player;
    for (const wchar_t* path : {L"/music/a.mp3", L"/music/b.flac", L"/music/c.wma"})
        ASSERT_TRUE(player.AddTrackFromFile(path, 2));
    bass.TakeCalls();
    player.Play(false, false);
    EXPECT_EQ(bass.TakeCalls(), "loop 1 0;play 1;vol 10000");
    for (DWORD playing : {1u, 2u, 3u, 1u}) {
        SCOPED_TRACE(playing);
        EXPECT_EQ(player.GetPlayingIndex(), static_cast<int>(playing) - 1);
        Frame(player);
        EXPECT_EQ(bass.TakeCalls(), "");
        bass.End(playing);
        Frame(player);
        EXPECT_EQ(bass.TakeCalls(), "");
        Frame(player);
        const DWORD next = playing % 3 + 1;
        EXPECT_EQ(bass.TakeCalls(), "stop " + std::to_string(playing) + ";loop " + std::to_string(next) +
                                        " 0;play " + std::to_string(next) + ";vol 10000");
    }
}

TEST_F(MusicPlayerTest, PlayDuringAWaitDropsThePendingCommands) {
    BassFolder bass;
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrackFromFile(L"/music/one.mp3", 2));
    player.Play(false, false);
    ASSERT_EQ(player.GetCurrentCommand(), MusicCommand::WaitForEnd);
    ASSERT_EQ(player.GetQueue().size(), 2u);  // Stop and NextTrack wait behind the end
    bass.TakeCalls();

    player.Play(true, false);
    EXPECT_EQ(bass.TakeCalls(), "vol 0;loop 1 1;play 1;vol 10000");
    EXPECT_TRUE(player.GetQueue().empty());
    EXPECT_EQ(player.GetCurrentCommand(), MusicCommand::Idle);
    // Nothing of the old sequence is left to stop the track or move on.
    bass.End(1);
    Frame(player);
    Frame(player);
    EXPECT_EQ(bass.TakeCalls(), "");
}

TEST_F(MusicPlayerTest, StopDuringTheWaitStopsTheTrackAndTheListStaysThere) {
    BassFolder bass;
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrackFromFile(L"/music/one.mp3", 2));
    ASSERT_TRUE(player.AddTrackFromFile(L"/music/two.mp3", 2));
    player.Play(false, false);
    bass.TakeCalls();
    player.Stop();
    EXPECT_EQ(bass.TakeCalls(), "stop 1");
    EXPECT_EQ(player.GetPlayingIndex(), -1);
    Frame(player);
    Frame(player);
    EXPECT_EQ(bass.TakeCalls(), "");
}

TEST_F(MusicPlayerTest, TogglePauseTwiceRestoresTheSharedVolumeOrTheOneSetMeanwhile) {
    BassFolder bass;
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrackFromFile(L"/music/one.mp3", 2));
    ASSERT_TRUE(player.AddTrackFromFile(L"/music/two.mp3", 2));
    player.Play(false, false);
    player.SetVolume(70);
    EXPECT_EQ(bass.Volume(), 7000u);

    player.TogglePause();
    EXPECT_EQ(bass.Volume(), 0u);
    player.TogglePause();
    EXPECT_EQ(bass.Volume(), 7000u);

    player.TogglePause();
    bass.TakeCalls();
    player.SetVolume(40);
    EXPECT_EQ(bass.TakeCalls(), "");  // muted: only kept
    player.TogglePause();
    EXPECT_EQ(bass.Volume(), 4000u);
    EXPECT_FALSE(player.GetTrack(0).m_bBassMuted);
    EXPECT_FALSE(player.GetTrack(1).m_bBassMuted);
}

TEST_F(MusicPlayerTest, WhenNoTrackStartsEachUpdateTriesOneTrackAndReturns) {
    BassFolder bass;
    CMusicPlayer player;
    for (const wchar_t* path : {L"/music/a.mp3", L"/music/b.mp3", L"/music/c.mp3"})
        ASSERT_TRUE(player.AddTrackFromFile(path, 2));
    bass.FailPlay(true);
    bass.TakeCalls();
    // Run where a loop that never ends cannot hold the test program.
    std::promise<std::vector<std::string>> done;
    std::thread runner([&] {
        std::vector<std::string> rounds;
        player.Play(false, false);
        rounds.push_back(bass.TakeCalls());
        for (int frame = 0; frame < 4; ++frame) {
            player.Update();
            rounds.push_back(bass.TakeCalls());
        }
        done.set_value(rounds);
    });
    auto rounds = done.get_future();
    if (rounds.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the player's step never returned";
        std::_Exit(1);
    }
    runner.join();
    EXPECT_EQ(rounds.get(), (std::vector<std::string>{"loop 1 0;play 1;vol 10000",
                                                       "stop 1;loop 2 0;play 2;vol 10000",
                                                       "stop 2;loop 3 0;play 3;vol 10000",
                                                       "stop 3;loop 1 0;play 1;vol 10000",
                                                       "stop 1;loop 2 0;play 2;vol 10000"}));
}

TEST_F(MusicPlayerTest, BassTakesTheBuiltInTrackFromMemoryAndReleasesItsStreams) {
    BassFolder bass;
    {
        CMusicPlayer player;
        const std::vector<std::uint8_t> ogg = sound_test::MakeOggSine(0.5);
        ASSERT_TRUE(player.AddTrackFromStream(sound_test::MemoryStream(ogg)));
        ASSERT_TRUE(player.AddTrackFromFile(L"/music/theme.ogg", 1));
        EXPECT_FALSE(player.AddTrackFromFile(L"/music/missing.mp3", 2));
        EXPECT_TRUE(m_Log.Contains("BASS_StreamCreateFile FAILED with error: 2!"));
        EXPECT_EQ(player.GetTrackCount(), 2u);
        bass.TakeCalls();
    }
    EXPECT_EQ(bass.TakeCalls(), "release 1;release 2;free");
}

// The library's loading: its absence, an incomplete build, a failed start and
// missing plug-ins, each with its log line.
TEST_F(MusicPlayerTest, LibraryLoadingLogsWhatWentWrong) {
    struct Case {
        const char* name;
        const char* build;          // null: no library in the folder
        std::vector<std::string> plugins;
        const char* initError;      // FAKE_BASS_INIT_ERROR, or null
        bool usable;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> all = {"libbasswma.so", "libbassmidi.so", "libbassflac.so", "libbass_aac.so"};
    const Case cases[] = {
        {"no library", nullptr, all, nullptr, false, {"Loading bass library FAILED!"}},
        {"no channel stop", FAKE_BASS_INCOMPLETE, all, nullptr, false, {"Can't use bass library 2041100"}},
        {"start fails", FAKE_BASS_FULL, all, "23", false, {"Using bass library 2041100", "Bass init FAILED with error: 23!"}},
        {"two plug-ins missing",
         FAKE_BASS_FULL,
         {"libbasswma.so", "libbass_aac.so"},
         nullptr,
         true,
         {"Using bass library 2041100", "Bass: FAILED to load bassmidi.dll with error: 2!",
          "Bass: FAILED to load bassflac.dll with error: 2!"}},
        {"no plug-in loader",
         FAKE_BASS_NO_PLUGINS,
         all,
         nullptr,
         true,
         {"Using bass library 2041100", "Bass: no BASS_PluginLoad function found!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Inside the fixture, whose capture made the log manager.
        testing_support::ScopedLogCapture log;
        BassFolder bass(c.build, c.plugins);
        std::optional<testing_support::ScopedEnv> initError;
        if (c.initError) initError.emplace("FAKE_BASS_INIT_ERROR", c.initError);
        CMusicPlayer player;
        EXPECT_EQ(player.UsesBass(), c.usable);
        std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(MusicPlayerTest, LibraryInTheWorkingFolderIsNeverLoaded) {
    BassFolder empty(nullptr);
    testing_support::TempDir working;
    std::filesystem::copy_file(FAKE_BASS_FULL, working.Path() / "libbass.so");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(working.Path());
    {
        CMusicPlayer player;
        EXPECT_FALSE(player.UsesBass());
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(m_Log.Contains("Loading bass library FAILED!"));
}

// Frames until the condition holds (the media graph works in real time);
// false after 30 s, which only a heavily loaded machine comes near.
template <class Condition>
bool FramesUntil(const std::function<void()>& frame, Condition done) {
    return testing_support::WaitUntil(
        [&] {
            if (done()) return true;
            frame();
            return false;
        },
        30s, 5ms);
}

std::size_t CountLinesWith(const testing_support::OgreLogCapture& log, const std::string& text) {
    std::size_t count = 0;
    for (const std::string& line : log.Lines()) count += line.find(text) != std::string::npos;
    return count;
}

TEST_F(MusicPlayerTest, WithoutBassOggAndOtherFilesPlayThroughTheMediaGraphOpenedWhenTheyAreAboutToPlay) {
    BassFolder none(nullptr);
    testing_support::TempDir music;
    const auto wav = music.Path() / "short.wav";
    sound_test::WriteWavSine(wav, 0.3);

    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrackFromFile(wav.wstring(), 2));
    ASSERT_EQ(player.GetTrackCount(), 1u);
    CMusicTrack& track = player.GetTrack(0);
    EXPECT_FALSE(track.m_pShowObject) << "nothing is opened while the tracks are added";
    EXPECT_EQ(track.m_Volume, 0);

    // The start waits for the file without holding the frame; then it plays,
    // ends in real time, and the playlist of one starts it again.
    player.Play(false, false);
    const auto frame = [&] { Frame(player); };
    ASSERT_TRUE(FramesUntil(frame, [&] { return track.IsPlaying(); }));
    ASSERT_TRUE(track.m_pShowObject);
    EXPECT_NEAR(track.GetDuration(), 0.3f, 0.02f);
    ASSERT_TRUE(FramesUntil(frame, [&] { return player.GetCurrentCommand() == MusicCommand::Idle; }));
    EXPECT_FALSE(track.IsPlaying());
    Frame(player);
    EXPECT_EQ(player.GetCurrentCommand(), MusicCommand::WaitForEnd);
    EXPECT_TRUE(track.IsPlaying());

    // Mute and unmute keep the volume set in between.
    player.SetVolume(80);
    player.TogglePause();
    EXPECT_TRUE(track.m_pShowObject->IsMuted());
    player.SetVolume(30);
    player.TogglePause();
    EXPECT_FALSE(track.m_pShowObject->IsMuted());
    track.m_pShowObject->ToggleMute();
    EXPECT_EQ(track.m_pShowObject->GetSavedVolume(), 30);
}

// What the player refuses when a file is added, each logged once by name:
// nothing is opened, so nothing (a pipe without a writer, above all) can
// hold the caller.
TEST_F(MusicPlayerTest, FilesThatAreNotReadableRegularFilesAreRefusedByNameWhenAdded) {
    BassFolder none(nullptr);
    testing_support::TempDir music;
    const auto fifo = music.Path() / "pipe.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(music.Path() / "folder.ogg");
    const struct {
        std::filesystem::path path;
        int kind;
        const char* why;
    } cases[] = {
        {music.Path() / "gone.mp3", 2, "not found"},
        {music.Path() / "gone.ogg", 1, "not found"},
        {fifo, 2, "not a regular file"},
        {music.Path() / "folder.ogg", 1, "not a regular file"},
    };
    CMusicPlayer player;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        EXPECT_FALSE(player.AddTrackFromFile(c.path.wstring(), c.kind)) << c.path;
        EXPECT_EQ(CountLinesWith(m_Log, "Music: " + c.path.string() + " skipped: " + c.why), 1u) << c.path;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(player.GetTrackCount(), 0u);
}

// The media graph of each file, counted while it lives; the graph itself is
// the real one, playing into nothing.
class CountedGraph : public platform::FilterGraph {
public:
    CountedGraph(std::unique_ptr<platform::FilterGraph> graph, std::atomic<int>& live, std::atomic<int>& rendered,
                 std::function<void()> beforeRender)
        : m_Graph(std::move(graph)), m_Live(live), m_Rendered(rendered), m_BeforeRender(std::move(beforeRender)) {
        ++m_Live;
    }
    ~CountedGraph() override { --m_Live; }
    HRESULT RenderFile(const std::wstring& path) override {
        if (m_BeforeRender) m_BeforeRender();
        ++m_Rendered;
        return m_Graph->RenderFile(path);
    }
    platform::MediaControl* QueryMediaControl() override { return m_Graph->QueryMediaControl(); }
    platform::MediaEvent* QueryMediaEvent() override { return m_Graph->QueryMediaEvent(); }
    platform::MediaPosition* QueryMediaPosition() override { return m_Graph->QueryMediaPosition(); }
    platform::BasicAudio* QueryBasicAudio() override { return m_Graph->QueryBasicAudio(); }

private:
    std::unique_ptr<platform::FilterGraph> m_Graph;
    std::atomic<int>& m_Live;
    std::atomic<int>& m_Rendered;
    std::function<void()> m_BeforeRender;
};

class MediaGraphPlaylistTest : public MusicPlayerTest {
protected:
    void SetUp() override {
        MusicPlayerTest::SetUp();
        DirectShowObject::SetDefaultGraphFactory([this](HRESULT& hr) -> std::unique_ptr<platform::FilterGraph> {
            auto graph = platform::CreatePlaybinGraph({"fakesink sync=true", "fakesink"}, hr);
            if (!graph) return nullptr;
            return std::make_unique<CountedGraph>(std::move(graph), m_Live, m_Rendered, m_BeforeRender);
        });
    }
    void TearDown() override {
        DirectShowObject::SetDefaultGraphFactory({});
        MusicPlayerTest::TearDown();
    }

    // Waits until the graphs alive are that many (the played ones are taken
    // apart on the opener's thread).
    bool LiveGraphsBecome(int count) {
        return testing_support::WaitUntil([&] { return m_Live == count; }, 30s, 5ms);
    }

    BassFolder m_None{nullptr};
    testing_support::TempDir m_Music;
    std::atomic<int> m_Live{0};
    std::atomic<int> m_Rendered{0};
    std::function<void()> m_BeforeRender;
};

TEST_F(MediaGraphPlaylistTest, AListOpensOnlyThePlayingFileAndTheNextAndKeepsItsOrder) {
    // Five short files: a WAV, an Ogg Vorbis file, a file nothing decodes, two WAVs.
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 5; ++i) {
        const auto path = m_Music.Path() / ("track" + std::to_string(i) + (i == 1 ? ".ogg" : i == 2 ? ".mp3" : ".wav"));
        if (i == 1) {
            const auto ogg = sound_test::MakeOggSine(0.2);
            testing_support::WriteFile(path, std::string(ogg.begin(), ogg.end()));
        } else if (i == 2) {
            testing_support::WriteFile(path, std::string(4096, 'x'));
        } else {
            sound_test::WriteWavSine(path, 0.2);
        }
        files.push_back(path);
    }
    CMusicPlayer player;
    for (const auto& file : files) ASSERT_TRUE(player.AddTrackFromFile(file.wstring(), file.extension() == ".ogg" ? 1 : 2));
    EXPECT_EQ(m_Rendered, 0) << "adding opens nothing";
    EXPECT_EQ(m_Live, 0);

    // Each file in turn, twice round the list; never more than the playing
    // file, the next one and one being taken apart at a time.
    player.Play(false, false);
    const auto frame = [&] { Frame(player); };
    std::vector<int> order;
    int peak = 0;
    ASSERT_TRUE(FramesUntil(frame, [&] {
        peak = std::max(peak, m_Live.load());
        const int playing = player.GetPlayingIndex();
        if (playing >= 0 && player.GetTrack(playing).IsPlaying() && (order.empty() || order.back() != playing))
            order.push_back(playing);
        return order.size() >= 8;
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4, 0, 1, 3, 4})) << "the file nothing decodes is skipped";
    EXPECT_LE(peak, 3);
    EXPECT_EQ(CountLinesWith(m_Log, "m_pGraphBuilder->RenderFile FAILED: 8004022f (" + files[2].string() + ")"), 1u)
        << "the unplayable file is tried and logged once";
    EXPECT_EQ(player.GetTrack(2).m_OpenState, CMusicTrack::OpenState::Failed);
}

TEST_F(MediaGraphPlaylistTest, AFileThatIsSlowToOpenNeverHoldsTheFrame) {
    const auto wav = m_Music.Path() / "slow.wav";
    sound_test::WriteWavSine(wav, 0.2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_BeforeRender = [released] { released.wait(); };

    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrackFromFile(wav.wstring(), 2));
    const auto start = std::chrono::steady_clock::now();
    player.Play(false, false);
    for (int i = 0; i < 20; ++i) Frame(player);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the frames ran while the file was opening";
    EXPECT_EQ(player.GetPlayingIndex(), -1);
    EXPECT_FALSE(player.GetTrack(0).IsPlaying());

    release.set_value();
    ASSERT_TRUE(FramesUntil([&] { Frame(player); }, [&] { return player.GetTrack(0).IsPlaying(); }));
    EXPECT_EQ(player.GetPlayingIndex(), 0);
}

TEST_F(MediaGraphPlaylistTest, ThePlayerWaitsForAnOpeningAndTakesItsGraphsApartWhenItGoes) {
    const auto wav = m_Music.Path() / "a.wav";
    sound_test::WriteWavSine(wav, 0.2);
    {
        CMusicPlayer player;
        ASSERT_TRUE(player.AddTrackFromFile(wav.wstring(), 2));
        ASSERT_TRUE(player.AddTrackFromFile(wav.wstring(), 2));
        player.Play(false, false);
        ASSERT_TRUE(FramesUntil([&] { Frame(player); }, [&] { return player.GetTrack(0).IsPlaying(); }));
        EXPECT_TRUE(LiveGraphsBecome(2)) << "the playing file and the next";
    }
    // A file still opening when the player goes is taken apart by the
    // opener's thread once it is open.
    EXPECT_TRUE(LiveGraphsBecome(0));
}

// A file that was a regular file when it was added and is a pipe without a
// writer when its turn comes is refused at its opening without waiting on the
// pipe; the list and the player's end go on.
TEST_F(MediaGraphPlaylistTest, AFileThatBecameAPipeIsRefusedWhenItsTurnComes) {
    const auto swapped = m_Music.Path() / "swapped.wav";
    const auto wav = m_Music.Path() / "plain.wav";
    sound_test::WriteWavSine(swapped, 0.2);
    sound_test::WriteWavSine(wav, 0.2);
    auto player = std::make_unique<CMusicPlayer>();
    ASSERT_TRUE(player->AddTrackFromFile(swapped.wstring(), 2));
    ASSERT_TRUE(player->AddTrackFromFile(wav.wstring(), 2));
    std::filesystem::remove(swapped);
    ASSERT_EQ(mkfifo(swapped.c_str(), 0600), 0);

    player->Play(false, false);
    ASSERT_TRUE(FramesUntil([&] { Frame(*player); }, [&] { return player->GetTrack(1).IsPlaying(); }));
    EXPECT_EQ(player->GetTrack(0).m_OpenState, CMusicTrack::OpenState::Failed);
    EXPECT_EQ(CountLinesWith(m_Log, "m_pGraphBuilder->RenderFile FAILED: 80040216 (" + swapped.string() + ")"), 1u);
    const auto start = std::chrono::steady_clock::now();
    player.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(CountLinesWith(m_Log, "it is left to its thread"), 0u);
}

// An opening that blocks for good whatever the file is (here the graph's
// open waits on a pipe nobody writes, as on a hung network mount) does not
// hold the player's end: it gives the opening a short while, then leaves it
// to the opener's thread, which ends by itself once the opening returns.
TEST_F(MediaGraphPlaylistTest, ThePlayersEndWaitsOnlyBrieflyForAnOpeningThatBlocks) {
    const auto wav = m_Music.Path() / "a.wav";
    const auto pipe = m_Music.Path() / "nobody-writes";
    sound_test::WriteWavSine(wav, 0.2);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto blocked = std::make_shared<std::atomic<bool>>(false);
    m_BeforeRender = [pipe, blocked] {
        *blocked = true;
        const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);  // waits for a writer
        if (fd >= 0) ::close(fd);
    };

    auto player = std::make_unique<CMusicPlayer>();
    ASSERT_TRUE(player->AddTrackFromFile(wav.wstring(), 2));
    player->Play(false, false);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return blocked->load(); }, 10s));

    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> gone{false};
    auto end = std::async(std::launch::async, [&] {
        player.reset();
        gone = true;
    });
    const bool endedInTime = testing_support::WaitUntil([&] { return gone.load(); }, 1s);
    const auto took = std::chrono::steady_clock::now() - start;
    // The pipe gets its writer, so the opening returns either way.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    end.wait();
    EXPECT_TRUE(endedInTime) << "the player's end waited "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(CountLinesWith(m_Log, "Music: a file is still being opened; it is left to its thread."), 1u);
    EXPECT_TRUE(LiveGraphsBecome(0)) << "the opened file is taken apart on the opener's thread";
}

TEST_F(MusicPlayerTest, BuiltInTrackLoopsOnTheOggStreamAndMuteSilencesIt) {
    BassFolder none(nullptr);
    ASSERT_EQ(InitDirectSound(0,
                              [](const platform::PcmFormat&, std::string&) -> std::unique_ptr<platform::AudioDevice> {
                                  return std::make_unique<platform::NullAudioDevice>(
                                      platform::SystemClock(), platform::AudioDeviceInfo{"null", "", 2, 44100, 16});
                              }),
              S_OK);
    {
        CMusicPlayer player;
        ASSERT_TRUE(player.AddTrackFromStream(sound_test::MemoryStream(sound_test::MakeOggSine(1.0))));
        CMusicTrack& track = player.GetTrack(0);
        ASSERT_TRUE(track.m_pStream);
        DirectSoundStream* ring = track.m_pStream->GetSoundStream();
        EXPECT_EQ(ring->GetVolume(), 0);

        player.Play(true, false);
        EXPECT_EQ(track.m_pStream->GetState(), COggStream::STATE_LOOPED);
        EXPECT_EQ(ring->GetState(), DirectSoundStream::STATE_PLAYING);
        EXPECT_EQ(ring->GetVolume(), 100);
        EXPECT_EQ(player.GetCurrentCommand(), MusicCommand::Idle);
        EXPECT_NEAR(track.GetDuration(), 1.0f, 0.01f);

        player.TogglePause();
        EXPECT_EQ(platform::AttenuationToGain(ring->GetBuffer()->Attenuation()), 0.0f);
        player.SetVolume(50);
        EXPECT_EQ(platform::AttenuationToGain(ring->GetBuffer()->Attenuation()), 0.0f);
        player.TogglePause();
        EXPECT_EQ(ring->GetVolume(), 50);
        EXPECT_TRUE(track.IsPlaying());
    }
}

}  // namespace
