// The user's music files through the media graph: a WAV file written here, a
// FLAC file and a file with a video stream made by GStreamer's test sources,
// played in real time into sinks that either discard the sound or write what
// a listener would hear to a file that the tests measure.
#include "Project/sound/DirectShowObject.h"
#include "Project/sound/SoundVolume.h"
#include "tests/Project/sound/SoundFixtures.h"
#include "tests/support/OgreLogCapture.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <regex>
#include <thread>

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Polls until the condition holds or the time is up; whether it held.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 30s) {
    return testing_support::WaitUntil(condition, limit, 5ms);
}

std::chrono::duration<double> Since(SteadyClock::time_point start) { return SteadyClock::now() - start; }

double Seconds(std::size_t pcmBytes) { return static_cast<double>(pcmBytes) / sound_test::kPcmFileBytesPerSecond; }

// The RMS of the last seconds of a PCM file.
double TailRms(const std::filesystem::path& pcm, double seconds) {
    const std::vector<std::uint8_t> bytes = sound_test::ReadBytes(pcm);
    // A request longer than the file takes the whole file, which the mute test uses by asking for
    // 10 s. The mask rounds the requested byte count down to a multiple of four, for example 4410
    // to 4408, so that the tail does not begin inside a four-byte group.
    const auto tail = std::min(bytes.size(), static_cast<std::size_t>(seconds * sound_test::kPcmFileBytesPerSecond) & ~3u);
    return sound_test::Rms(sound_test::Samples({bytes.end() - static_cast<std::ptrdiff_t>(tail), bytes.end()}));
}

DirectShowObject::GraphFactory Playbin(platform::MediaSinks sinks) {
    // The sinks are captured by value, so the factory stays usable after the caller's argument is
    // gone.
    return [sinks](HRESULT& hr) { return platform::CreatePlaybinGraph(sinks, hr); };
}

// Plays in real time into nothing.
platform::MediaSinks Discarded() { return {"fakesink sync=true", "fakesink"}; }

// The files, made once for the whole program.
struct MediaFiles {
    // Declared first because the paths below are built from it, and members are initialised in
    // declaration order.
    testing_support::TempDir dir;
    std::filesystem::path secondWav = dir.Path() / "second.wav";  // 1 s, 440 Hz at half level
    std::filesystem::path shortWav = dir.Path() / "short.wav";    // 0.4 s
    std::filesystem::path flac = dir.Path() / "tone.flac";        // 0.8 s
    std::filesystem::path video = dir.Path() / "clip.avi";        // 0.6 s of sound and pictures
    std::filesystem::path text = dir.Path() / "notes.mp3";        // a text file
    std::filesystem::path missing = dir.Path() / "gone.wav";
    // Turns true only when both GStreamer runs succeed; SetUp checks it before each test.
    bool made = false;

    MediaFiles() {
        sound_test::WriteWavSine(secondWav, 1.0);
        sound_test::WriteWavSine(shortWav, 0.4);
        // The name says music but the content is text, so a refusal has to come from the content
        // and not from the extension.
        testing_support::WriteFile(text, "Shopping list: bread, milk.\n");
        // The lengths follow from the buffers: 8 × 4410 samples at 44100 Hz are 0.8 s of FLAC, and
        // 6 × 4410 are 0.6 s for the AVI, matched by 6 pictures at 10 per second. The queues give
        // sound and pictures their own threads, so the muxer waiting for one does not stall the
        // other. When the first run fails, the second is not tried.
        made = sound_test::RunGstLaunch({"audiotestsrc", "num-buffers=8", "samplesperbuffer=4410", "!",
                                         "audio/x-raw,rate=44100,channels=2", "!", "flacenc", "!", "filesink",
                                         "location=" + flac.string()}) &&
               sound_test::RunGstLaunch({"audiotestsrc", "num-buffers=6", "samplesperbuffer=4410", "!",
                                         "audio/x-raw,rate=44100,channels=2", "!", "queue", "!", "avimux", "name=mux",
                                         "!", "filesink", "location=" + video.string(), "videotestsrc",
                                         "num-buffers=6", "!", "video/x-raw,width=64,height=48,framerate=10/1", "!",
                                         "jpegenc", "!", "queue", "!", "mux."});
    }
};

class DirectShowTest : public ::testing::Test {
protected:
    // Made on the heap when the suite starts and deleted when it ends, so the temporary folder is
    // removed then and not at some point of static destruction.
    static void SetUpTestSuite() { s_Files = new MediaFiles; }
    static void TearDownTestSuite() {
        delete s_Files;
        s_Files = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to play
    // fixtures that were not made.
    void SetUp() override { ASSERT_TRUE(s_Files->made) << "gst-launch-1.0 could not make the fixtures"; }

    const MediaFiles& Files() const { return *s_Files; }

    // A ready object on the sinks with the file opened.
    std::unique_ptr<DirectShowObject> Open(const std::filesystem::path& file, platform::MediaSinks sinks) {
        auto object = std::make_unique<DirectShowObject>(Playbin(std::move(sinks)));
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. The object is
        // therefore returned even when a step failed, and the test is already marked as failed.
        EXPECT_TRUE(object->Init());
        EXPECT_TRUE(object->RenderFile(file.wstring()));
        return object;
    }
    // The same, heard through a file below the test's folder; pictures go
    // where they go by default.
    std::unique_ptr<DirectShowObject> OpenHeard(const std::filesystem::path& file) {
        platform::MediaSinks sinks;
        sinks.audio = m_Heard.Sink();
        return Open(file, sinks);
    }

    static double Position(DirectShowObject& object) {
        // A value no real position has, so a query that fails without writing cannot satisfy the
        // waits for a position above some limit.
        double seconds = -1.0;
        EXPECT_EQ(object.GetCurrentPosition(seconds), S_OK);
        return seconds;
    }
    std::size_t HeardBytes() const { return m_Heard.Bytes(); }

    static MediaFiles* s_Files;
    testing_support::ScopedLogCapture m_Log{testing_support::ScopedLogCapture::LogSource::OwnManager};
    testing_support::TempDir m_Dir;
    // Has to stay below m_Dir, whose path it is built from; it is also destroyed before the
    // folder.
    sound_test::HeardFile m_Heard{m_Dir.Path() / "heard.pcm"};
};

MediaFiles* DirectShowTest::s_Files = nullptr;

TEST_F(DirectShowTest, FilePlayedOnceEndsRewoundAndStopped) {
    struct Case {
        std::filesystem::path file;
        double seconds;
    };
    for (const Case& c : {Case{Files().secondWav, 1.0}, Case{Files().flac, 0.8}}) {
        SCOPED_TRACE(c.file.filename());
        // Both cases write to the same heard file, so the bytes of the first would otherwise count
        // towards the second.
        m_Heard.Clear();
        auto object = OpenHeard(c.file);
        EXPECT_EQ(object->GetState(), DirectShowObject::STATE_STOPPED);
        const auto start = SteadyClock::now();
        object->Play(false);
        // Asked to play is playing, before the graph gets there.
        EXPECT_TRUE(object->IsRunning());
        ASSERT_TRUE(WaitFor([&] { return !object->IsRunning(); }));
        // Shows that the file ran in real time: at least 0.8 s for the WAV and 0.64 s for the
        // FLAC. There is no upper bound but the 30 s of the wait, so a slow machine does not fail
        // the test.
        EXPECT_GE(Since(start).count(), 0.8 * c.seconds);
        EXPECT_EQ(object->GetState(), DirectShowObject::STATE_STOPPED);
        // The end of a file played once also rewinds it; without that the position would stand
        // near the file's duration.
        EXPECT_LT(Position(*object), 0.05);
        double duration = 0.0;
        EXPECT_EQ(object->GetDuration(duration), S_OK);
        EXPECT_NEAR(duration, c.seconds, 0.05);

        // The whole file was heard once, and nothing after it.
        const std::size_t heard = HeardBytes();
        EXPECT_NEAR(Seconds(heard), c.seconds, 0.1);
        // Silence has an RMS of 0 and the half-level sine of the WAV about 11585, so 5000
        // separates sound from silence without depending on the exact level.
        EXPECT_GT(TailRms(m_Heard.Path(), c.seconds), 5000.0);
        // Nothing more comes for a while: the time is the thing tested here.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(HeardBytes(), heard);
    }
}

TEST_F(DirectShowTest, LoopedFileStartsOverAndKeepsRunning) {
    auto object = OpenHeard(Files().shortWav);
    object->Play(true);
    // Two and a half passes of the 0.4 s file.
    ASSERT_TRUE(WaitFor([&] { return Seconds(HeardBytes()) >= 1.0; }));
    EXPECT_TRUE(object->IsRunning());
    EXPECT_EQ(object->GetState(), DirectShowObject::STATE_RUNNING);
    EXPECT_FALSE(object->HasEnded());
    // The position is that within the current pass. Counted through all passes it would be about
    // 1.0 by now, while one pass ends at 0.4.
    EXPECT_LE(Position(*object), 0.45);
    // By now the sound of these last 0.3 s comes from a repeated pass, so the loop carries on with
    // sound and not with silence.
    EXPECT_GT(TailRms(m_Heard.Path(), 0.3), 5000.0);

    EXPECT_TRUE(object->Stop());
    EXPECT_EQ(object->GetState(), DirectShowObject::STATE_STOPPED);
    // Stopping by hand rewinds just as reaching the end does.
    EXPECT_LT(Position(*object), 0.05);
}

TEST_F(DirectShowTest, StartingARunningObjectStartsOverFromTheBeginning) {
    auto object = Open(Files().secondWav, Discarded());
    object->Play(false);
    // The restart has to come well into the file, or starting over could not be told from carrying
    // on.
    ASSERT_TRUE(WaitFor([&] { return Position(*object) > 0.5; }));
    const auto restart = SteadyClock::now();
    object->Play(false);
    EXPECT_TRUE(object->IsRunning());
    // A start that merely carried on would report more than 0.5 here.
    EXPECT_LT(Position(*object), 0.3);
    // A whole second again from the restart, not the half left before it.
    ASSERT_TRUE(WaitFor([&] { return !object->IsRunning(); }));
    EXPECT_GE(Since(restart).count(), 0.8);
}

TEST_F(DirectShowTest, VolumesConvertBothWaysAndMuteKeepsTheVolumeSetMeanwhile) {
    struct Case {
        int percent;
        long attenuation;
        double linear;  // the factor the graph applies
        int back;       // the percentage the mute reads back
    };
    // Attenuations are in hundredths of a decibel and fit 5000 × log10(percent / 100): 50 gives
    // -1505, and 10^(-1505 / 2000) is 0.17681. At 1 percent the result is already -10000, the same
    // floor as 0 percent. That floor counts as a factor of 0, so both rows read back as 0.
    const Case cases[] = {
        {100, 0, 1.0, 100}, {50, -1505, 0.17681, 50}, {30, -2614, 0.04932, 30}, {1, -10000, 0.0, 0}, {0, -10000, 0.0, 0},
    };
    auto object = Open(Files().shortWav, Discarded());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(VolumeToAttenuation(c.percent), c.attenuation);
        EXPECT_NEAR(platform::AttenuationToLinearVolume(c.attenuation), c.linear, 1e-4);
        EXPECT_EQ(platform::LinearVolumeToAttenuation(platform::AttenuationToLinearVolume(c.attenuation)),
                  c.attenuation);
        EXPECT_TRUE(object->SetVolume(c.percent));
        object->ToggleMute();
        EXPECT_TRUE(object->IsMuted());
        // Checked while muted, when the saved volume is the one an unmute will bring back.
        EXPECT_EQ(object->GetSavedVolume(), c.back);
        // Unmutes again so that the next row starts from an unmuted object; toggling has no
        // absolute form.
        object->ToggleMute();
        EXPECT_FALSE(object->IsMuted());
    }
}

TEST_F(DirectShowTest, MutedFileIsSilentAndUnmuteAppliesTheVolumeSetWhileMuted) {
    auto object = OpenHeard(Files().shortWav);
    EXPECT_TRUE(object->SetVolume(100));
    object->ToggleMute();
    // While muted this changes only the saved volume. The silence measured below shows that it
    // does not reach the graph.
    EXPECT_TRUE(object->SetVolume(50));
    EXPECT_EQ(object->GetSavedVolume(), 50);
    // Looped, because the 0.4 s file would otherwise end before the 0.6 s of silence are
    // collected.
    object->Play(true);
    ASSERT_TRUE(WaitFor([&] { return Seconds(HeardBytes()) >= 0.6; }));
    // Asking for 10 s covers all that was heard so far, and the value is exactly 0, so not even
    // the first samples slipped through before the mute took effect.
    EXPECT_EQ(TailRms(m_Heard.Path(), 10.0), 0.0);

    object->ToggleMute();
    const double mutedUntil = Seconds(HeardBytes());
    // One second is waited for but only the last 0.4 s are measured. That leaves about 0.6 s for
    // sound already on its way when the mute was lifted.
    ASSERT_TRUE(WaitFor([&] { return Seconds(HeardBytes()) >= mutedUntil + 1.0; }));
    // Half level as a 440 Hz sine at 0.5 has an RMS of 11585; volume 50 is
    // -15.05 dB, a factor of 0.1768.
    EXPECT_NEAR(TailRms(m_Heard.Path(), 0.4), 11585.0 * 0.1768, 11585.0 * 0.1768 * 0.1);
}

TEST_F(DirectShowTest, UnplayableFilesAreRefusedWithTheirResult) {
    struct Case {
        std::filesystem::path file;
        const char* line;
    };
    // The two results must stay distinct: one for a file that exists but cannot be decoded, the
    // other for a file that is not there.
    const Case cases[] = {
        {Files().text, "m_pGraphBuilder->RenderFile FAILED: 8004022f"},
        {Files().missing, "m_pGraphBuilder->RenderFile FAILED: 80040216"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename());
        // A fresh object for each file, so the first refusal cannot influence the second.
        DirectShowObject object(Playbin(Discarded()));
        ASSERT_TRUE(object.Init());
        EXPECT_FALSE(object.RenderFile(c.file.wstring()));
        // The file by name.
        EXPECT_TRUE(m_Log.Contains(std::string(c.line) + " (" + c.file.string() + ")\n"));
    }
}

// A graph whose completion events the test scripts, recording the calls made on it.
class ScriptedGraph : public platform::FilterGraph,
                      public platform::MediaControl,
                      public platform::MediaPosition,
                      public platform::MediaEvent {
public:
    HRESULT RenderFile(const std::wstring&) override { return S_OK; }
    // One object stands behind all these interfaces, so the pointers returned stay valid as long
    // as the graph and are not separate objects to free.
    platform::MediaControl* QueryMediaControl() override { return this; }
    platform::MediaEvent* QueryMediaEvent() override { return this; }
    platform::MediaPosition* QueryMediaPosition() override { return this; }
    // A graph without audio control: Init must still succeed, and only setting the volume fails.
    platform::BasicAudio* QueryBasicAudio() override { return nullptr; }

    HRESULT Run() override { return Record("run"); }
    HRESULT Stop() override { return Record("stop"); }
    // The position is cut to whole seconds for the record, so 0.0 and 0.7 would both read "seek
    // 0".
    HRESULT put_CurrentPosition(double seconds) override { return Record("seek " + std::to_string(int(seconds))); }
    // This query and the next are not recorded, so asking for position or duration does not
    // disturb the list of calls a test compares.
    HRESULT get_CurrentPosition(double* seconds) override { return *seconds = 0.0, S_OK; }
    HRESULT get_Duration(double* seconds) override { return *seconds = 0.0, S_OK; }
    // Ignores the timeout asked for and waits at most 20 ms, then returns E_ABORT when nothing was
    // posted. Events are handed out one per call in the order posted, and one posted before the
    // wait began is not lost, because the queue is checked first.
    HRESULT WaitForCompletion(long, long* eventCode) override {
        std::unique_lock lock(m_Mutex);
        if (!m_Changed.wait_for(lock, 20ms, [this] { return !m_Events.empty(); })) return platform::E_ABORT;
        *eventCode = m_Events.front();
        m_Events.pop_front();
        return S_OK;
    }

    void Post(long eventCode) {
        {
            std::lock_guard lock(m_Mutex);
            m_Events.push_back(eventCode);
        }
        // Notified after the lock is released, so the woken thread can take the mutex at once.
        m_Changed.notify_all();
    }
    std::vector<std::string> Calls() {
        // A copy made under the lock, since the object's worker may be recording calls at the same
        // moment.
        std::lock_guard lock(m_Mutex);
        return m_Calls;
    }

private:
    HRESULT Record(std::string call) {
        // The mutex is not recursive, so this must not be called from code that already holds it.
        std::lock_guard lock(m_Mutex);
        m_Calls.push_back(std::move(call));
        return S_OK;
    }
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<long> m_Events;
    std::vector<std::string> m_Calls;
};

TEST_F(DirectShowTest, PlaybackErrorEndsTheWorkerAndTheNextStartBringsANewOne) {
    // The raw pointer is kept to post events and read the calls. Ownership passes to the object
    // through the factory, so it is valid only while the object lives, and the factory must run
    // only once, or two owners would delete the same graph.
    auto* graph = new ScriptedGraph;
    DirectShowObject object([graph](HRESULT& hr) {
        hr = S_OK;
        return std::unique_ptr<platform::FilterGraph>(graph);
    });
    ASSERT_TRUE(object.Init());
    EXPECT_TRUE(m_Log.Contains("m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: 80004005\n"));
    EXPECT_FALSE(object.SetVolume(40));

    object.Play(false);
    graph->Post(platform::EC_ERRORABORT);
    // Broken off: no longer playing, so a player waiting for its end goes on.
    ASSERT_TRUE(WaitFor([&] { return object.HasEnded(); }));
    EXPECT_EQ(object.ExitCode(), 0);
    EXPECT_FALSE(object.IsRunning());

    object.Play(false);
    // The new start clears the ended state left by the error, which shows that a new worker has
    // taken over.
    EXPECT_FALSE(object.HasEnded());
    graph->Post(platform::EC_COMPLETE);
    ASSERT_TRUE(WaitFor([&] { return !object.IsRunning(); }));
    // The first run, broken off by the error, is stopped but not rewound; the single seek belongs
    // to the second run, which completed.
    EXPECT_EQ(graph->Calls(), (std::vector<std::string>{"run", "stop", "run", "stop", "seek 0"}));
}

TEST_F(DirectShowTest, MissingGraphIsLogged) {
    DirectShowObject object([](HRESULT& hr) {
        // The factory reports failure in two ways, a null graph and the result code; the code is
        // what appears in the log line.
        hr = platform::REGDB_E_CLASSNOTREG;
        return std::unique_ptr<platform::FilterGraph>();
    });
    EXPECT_FALSE(object.Init());
    EXPECT_TRUE(m_Log.Contains("CoCreateInstance(CLSID_FilterGraph) FAILED: 80040154\n"));
    EXPECT_EQ(object.GetState(), DirectShowObject::STATE_NONE);
    // Without a graph, starting and stopping must do nothing: no running state comes up, and Stop
    // reports false.
    object.Play(false);
    EXPECT_FALSE(object.IsRunning());
    EXPECT_FALSE(object.Stop());
}

// Counts the top-level windows of the display.
int TopLevelWindows() {
    const std::string tree = testing_support::RunProgramOutput({"xwininfo", "-root", "-children"});
    std::smatch match;
    // Matches both "1 child:" and "3 children:". Output that fits neither this nor "no children",
    // such as that of a missing tool, gives -1, which the caller rejects before comparing.
    if (std::regex_search(tree, match, std::regex(R"((\d+) child(ren)?[.:])"))) return std::stoi(match[1]);
    return tree.find("no children") != std::string::npos ? 0 : -1;
}

TEST_F(DirectShowTest, VideoFilePlaysItsSoundWithoutOpeningAWindow) {
    // A display of its own, so windows of other programs cannot change the count.
    testing_support::PrivateXServer display;
    const int before = TopLevelWindows();
    ASSERT_GE(before, 0);
    auto object = OpenHeard(Files().video);
    object->Play(false);
    // The count is taken in the middle of the 0.6 s clip, when a window for the pictures would be
    // open, and again after the end.
    ASSERT_TRUE(WaitFor([&] { return Position(*object) > 0.2; }));
    EXPECT_EQ(TopLevelWindows(), before);
    ASSERT_TRUE(WaitFor([&] { return !object->IsRunning(); }));
    EXPECT_NEAR(Seconds(HeardBytes()), 0.6, 0.1);
    EXPECT_GT(TailRms(m_Heard.Path(), 0.5), 5000.0);
    EXPECT_EQ(TopLevelWindows(), before);
}

TEST_F(DirectShowTest, DestroyedWhilePlayingReturnsPromptly) {
    auto object = Open(Files().shortWav, Discarded());
    // Looped, so playback would never end by itself and the destructor has to end it.
    object->Play(true);
    ASSERT_TRUE(WaitFor([&] { return Position(*object) > 0.1; }));
    const auto start = SteadyClock::now();
    object.reset();
    EXPECT_LT(Since(start).count(), 2.0);
}

}  // namespace
