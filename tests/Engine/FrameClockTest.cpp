#include "Engine/FrameClock.h"
#include "Engine/ScenePart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A frame clock on a timer that the test moves by hand.
class FrameClockTest : public ::testing::Test {
protected:
    void TearDown() override { DestroyFrameClock(); }

    FrameClock& Create(std::uint32_t startMs) {
        m_Ms = startMs;
        return CreateFrameClock([this]() { return m_Ms; });
    }

    std::uint32_t m_Ms = 0;
};

struct StepCase {
    const char* name;
    std::uint32_t startMs;                  // timer when the clock is made
    std::vector<std::uint32_t> frames;      // timer at each step
    float expectedTime;
    float expectedLastDelta;
};

TEST_F(FrameClockTest, StepsAddOnlyAcceptedDeltas) {
    const StepCase cases[] = {
        {"first frame measures from creation", 1000, {1016}, 0.016f, 0.016f},
        {"start-up longer than a second adds nothing", 1000, {2500}, 0.0f, 0.0f},
        {"steady frames", 0, {20, 40, 60}, 0.06f, 0.02f},
        {"two-second stall is dropped", 0, {20, 2020}, 0.02f, 0.0f},
        {"frame after a stall measures from the rejection", 0, {20, 2020, 2050}, 0.05f, 0.03f},
        {"timer stepping backwards is dropped", 5000, {5020, 4000}, 0.02f, 0.0f},
        {"exactly one second is accepted", 0, {1000}, 1.0f, 1.0f},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameClock& clock = Create(c.startMs);
        EXPECT_EQ(clock.GetTime(), 0.0f);
        EXPECT_EQ(clock.GetFrameDelta(), 0.0f);
        EXPECT_EQ(clock.GetSpeed(), 1.0f);
        for (std::uint32_t ms : c.frames) {
            m_Ms = ms;
            clock.Step();
            EXPECT_GE(clock.GetTime(), 0.0f);
        }
        EXPECT_NEAR(clock.GetTime(), c.expectedTime, 1e-4f);
        EXPECT_NEAR(clock.GetFrameDelta(), c.expectedLastDelta, 1e-4f);
        EXPECT_FLOAT_EQ(clock.GetLastTimerReading(), c.frames.back() * 0.001f);
        DestroyFrameClock();
    }
}

TEST_F(FrameClockTest, ResynchroniseDropsBlockedTime) {
    FrameClock& clock = Create(0);
    m_Ms = 30;
    clock.Step();
    m_Ms = 900;  // a long load between frames
    clock.Resynchronise();
    EXPECT_EQ(clock.GetFrameDelta(), 0.0f);
    m_Ms = 920;
    clock.Step();
    EXPECT_NEAR(clock.GetTime(), 0.05f, 1e-5f);
    EXPECT_NEAR(clock.GetFrameDelta(), 0.02f, 1e-5f);
}

TEST_F(FrameClockTest, ProcessWideClockIsMadeOnceAndCleared) {
    EXPECT_EQ(GetFrameClock(), nullptr);
    FrameClock& first = Create(0);
    FrameClock& second = CreateFrameClock([]() { return 12345u; });
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(GetFrameClock(), &first);
    DestroyFrameClock();
    EXPECT_EQ(GetFrameClock(), nullptr);
}

TEST_F(FrameClockTest, AnimationClockMadeBeforeTheFrameClockStartsOnFirstAdvance) {
    AnimationClock early;
    EXPECT_FALSE(early.IsStarted());
    EXPECT_EQ(early.Advance(), 0.0f);  // no frame clock yet: nothing to read

    FrameClock& clock = Create(0);
    m_Ms = 100;
    clock.Step();
    // Created before any frame: the first advance starts it at the current time.
    EXPECT_EQ(early.Advance(), 0.0f);
    EXPECT_TRUE(early.IsStarted());
    m_Ms = 150;
    clock.Step();
    EXPECT_NEAR(early.Advance(), 0.05f, 1e-5f);
}

TEST_F(FrameClockTest, AnimationClockAccumulatesScaledFrameTime) {
    FrameClock& clock = Create(0);
    AnimationClock animation;  // made in the same frame as the clock
    EXPECT_TRUE(animation.IsStarted());
    EXPECT_EQ(animation.Advance(), 0.0f);

    m_Ms = 100;
    clock.Step();
    EXPECT_NEAR(animation.Advance(), 0.1f, 1e-5f);

    animation.SetSpeed(2.0f);
    m_Ms = 200;
    clock.Step();
    m_Ms = 300;
    clock.Step();  // two frames between advances count both
    EXPECT_NEAR(animation.Advance(), 0.5f, 1e-5f);

    animation.Restart();
    EXPECT_EQ(animation.GetTotal(), 0.0f);
    m_Ms = 350;
    clock.Step();
    EXPECT_NEAR(animation.Advance(), 0.1f, 1e-5f);

    // A stalled frame adds nothing to the animation either.
    m_Ms = 5000;
    clock.Step();
    EXPECT_NEAR(animation.Advance(), 0.1f, 1e-5f);
}

TEST_F(FrameClockTest, AnimationClockPausesKeepingItsSpeedAndRestartsFromAGivenTotal) {
    FrameClock& clock = Create(0);
    AnimationClock animation;
    animation.SetSpeed(2.0f);
    animation.Restart(-1.0f);  // counts up from a wait
    m_Ms = 100;
    clock.Step();
    EXPECT_NEAR(animation.Advance(), -0.8f, 1e-5f);

    animation.Pause();
    animation.Pause();  // a second pause must not lose the kept speed
    EXPECT_TRUE(animation.IsPaused());
    m_Ms = 600;
    clock.Step();
    EXPECT_NEAR(animation.Advance(), -0.8f, 1e-5f);

    // Time while paused is not counted after the resume either.
    m_Ms = 900;
    clock.Step();
    animation.Resume();
    EXPECT_FALSE(animation.IsPaused());
    EXPECT_EQ(animation.GetSpeed(), 2.0f);
    m_Ms = 1000;
    clock.Step();
    EXPECT_NEAR(animation.Advance(), -0.6f, 1e-5f);

    // A speed written while paused gives way to the kept one.
    animation.Pause();
    animation.SetSpeed(5.0f);
    animation.Resume();
    EXPECT_EQ(animation.GetSpeed(), 2.0f);
}

// A part's clock read through the frame's record moves exactly as it would by
// the frame clock: the record's time is the frame clock's time of the frame.
TEST_F(FrameClockTest, AFramesRecordMovesClocksAsTheFrameClockWould) {
    FrameClock& clock = Create(0);
    AnimationClock byFrameClock;
    AnimationClock byRecord;
    AnimationClock scene;
    byFrameClock.SetSpeed(2.0f);
    byRecord.SetSpeed(2.0f);
    scene.SetSpeed(0.5f);
    for (std::uint32_t ms : {100u, 250u, 250u, 900u, 5000u, 5100u}) {
        m_Ms = ms;
        clock.Step();
        SceneFrame frame;
        frame.time = clock.GetTime();
        frame.sceneClock = &scene;
        EXPECT_FLOAT_EQ(frame.Advance(byRecord), byFrameClock.Advance()) << ms;
        // The scene clock moves once a frame however often it is asked.
        const float first = frame.SceneTime();
        EXPECT_FLOAT_EQ(frame.SceneTime(), first) << ms;
        EXPECT_NEAR(first, clock.GetTime() * 0.5f, 1e-5f) << ms;
    }

    // A restart at the record's time counts from there, as a restart by the
    // frame clock does.
    byRecord.RestartAt(clock.GetTime(), 1.0f);
    byFrameClock.Restart(1.0f);
    m_Ms = 5300;
    clock.Step();
    SceneFrame frame;
    frame.time = clock.GetTime();
    EXPECT_FLOAT_EQ(frame.Advance(byRecord), byFrameClock.Advance());
    EXPECT_NEAR(byRecord.GetTotal(), 1.4f, 1e-5f);
}

TEST_F(FrameClockTest, AFrameWithoutTimeLeavesClocksWhereTheyAre) {
    AnimationClock early;
    SceneFrame frame;  // before the frame clock exists
    EXPECT_EQ(frame.Advance(early), 0.0f);
    EXPECT_FALSE(early.IsStarted());
    EXPECT_EQ(frame.SceneTime(), 0.0f);  // and no scene clock either

    // A clock made before the frame clock starts at the first frame's time.
    FrameClock& clock = Create(0);
    m_Ms = 400;
    clock.Step();
    frame.time = clock.GetTime();
    EXPECT_EQ(frame.Advance(early), 0.0f);
    EXPECT_TRUE(early.IsStarted());
    EXPECT_EQ(early.GetLastTime(), clock.GetTime());
}

}  // namespace
