#include "framework/event_loop.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_native_dialog.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/game_screen.h"
#include "tests/support/allegro_test_env.h"

namespace {

// A loop that records every operation it is given, and lets a test decide
// what each event handler does.
class RecordingLoop : public vell::EventLoop {
 public:
  explicit RecordingLoop(int fps) : vell::EventLoop(fps) {}
  ~RecordingLoop() { al_destroy_user_event_source(&userSource); }

  void listenToUserSource() {
    al_init_user_event_source(&userSource);
    registerSource(&userSource);
  }
  void listenTo(ALLEGRO_EVENT_SOURCE* source) { registerSource(source); }

  void onStart() override {
    calls.push_back("start");
    if (startHook) startHook();
  }
  void update() override { calls.push_back("update"); }
  void onEvent(vell::Event event) override {
    calls.push_back(describe(event));
    if (eventHook) eventHook(event);
  }
  void draw() override {
    calls.push_back("draw");
    if (drawHook) drawHook();
  }
  void onStop() override { calls.push_back("stop"); }

  std::string describe(const vell::Event& event) const {
    if (event.type() == ALLEGRO_EVENT_TIMER) {
      return event.event.timer.source == timer.get() ? "tick" : "other-tick";
    }
    return "event " + std::to_string(event.type());
  }

  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }

  std::vector<std::string> calls;
  std::function<void()> startHook;
  std::function<void(const vell::Event&)> eventHook;
  std::function<void()> drawHook;
  ALLEGRO_EVENT_SOURCE userSource{};
};

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::startAllegro(); }
};

TEST_F(EventLoopTest, FirstUpdateComesWithTheFirstTickAndTheDrawAfterIt) {
  RecordingLoop loop(20);
  double startedAt = 0, firstTickAt = 0;
  loop.startHook = [&] { startedAt = al_get_time(); };
  loop.eventHook = [&](const vell::Event&) {
    if (firstTickAt == 0) firstTickAt = al_get_time();
  };
  loop.drawHook = [&] { loop.running = false; };
  loop.run();
  // Nothing happens before the first tick, one period (50 ms) after the start.
  EXPECT_GE(firstTickAt - startedAt, 0.045);
  // The draw waits until the queue is empty: on a busy machine more ticks may
  // be queued by then, and they come first, without an update of their own.
  ASSERT_GE(loop.calls.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(loop.calls.begin(), loop.calls.begin() + 3),
            (std::vector<std::string>{"start", "update", "tick"}));
  const auto firstDraw = std::find(loop.calls.begin(), loop.calls.end(), "draw");
  ASSERT_NE(firstDraw, loop.calls.end());
  EXPECT_TRUE(std::all_of(loop.calls.begin() + 3, firstDraw,
                          [](const std::string& call) { return call == "tick"; }));
  // The draw stops the loop, but the pass that drew still waits for and
  // handles one more event before the loop sees the flag.
  EXPECT_GE(loop.calls.end() - firstDraw, 3);
  EXPECT_EQ(loop.calls.back(), "stop");
  EXPECT_FALSE(al_get_timer_started(loop.timer.get()));
}

TEST_F(EventLoopTest, ScreenThatStopsInOnStartHandlesNoEvent) {
  RecordingLoop loop(100);
  loop.startHook = [&] { loop.running = false; };
  loop.run();
  EXPECT_EQ(loop.calls, (std::vector<std::string>{"start", "stop"}));
  EXPECT_FALSE(al_get_timer_started(loop.timer.get()));
}

TEST_F(EventLoopTest, HandlerThatStopsWhileADrawIsPendingEndsWithoutIt) {
  RecordingLoop loop(100);
  loop.eventHook = [&](const vell::Event&) { loop.running = false; };
  loop.run();
  EXPECT_EQ(loop.calls, (std::vector<std::string>{"start", "update", "tick", "stop"}));
}

// Waits until the timer has counted `ticks` more, or a minute has gone.
bool waitForTicks(ALLEGRO_TIMER* timer, int64_t ticks) {
  const int64_t until = al_get_timer_count(timer) + ticks;
  const double deadline = al_get_time() + 60;
  while (al_get_timer_count(timer) < until) {
    if (al_get_time() > deadline) return false;
    al_rest(0.001);
  }
  return true;
}

TEST_F(EventLoopTest, TicksQueuedBehindASlowHandlerGiveOneUpdateAndOneDraw) {
  RecordingLoop loop(200);
  bool slept = false;
  bool ticked = false;
  loop.eventHook = [&](const vell::Event&) {
    if (!slept) {
      slept = true;
      // The timer counts a tick before it queues it: one more than the five
      // that must queue up behind this handler.
      ticked = waitForTicks(loop.timer.get(), 6);
    }
  };
  loop.drawHook = [&] { loop.running = false; };
  loop.run();
  ASSERT_TRUE(ticked) << "the timer did not tick six times within a minute";
  std::vector<std::string> untilDraw;
  for (const auto& call : loop.calls) {
    untilDraw.push_back(call);
    if (call == "draw") break;
  }
  int updates = 0, ticks = 0;
  for (const auto& call : untilDraw) {
    updates += call == "update";
    ticks += call == "tick";
  }
  EXPECT_EQ(untilDraw.back(), "draw");
  EXPECT_EQ(updates, 1);
  EXPECT_GE(ticks, 5);
}

TEST_F(EventLoopTest, TickOfAnotherTimerReachesOnEventOnly) {
  RecordingLoop loop(1);
  // Its own first tick an hour away, however long a busy machine keeps this
  // process from running.
  loop.startHook = [&] { al_set_timer_speed(loop.timer.get(), 3600); };
  std::shared_ptr<ALLEGRO_TIMER> other(al_create_timer(0.005), al_destroy_timer);
  loop.listenTo(al_get_timer_event_source(other.get()));
  int otherTicks = 0;
  loop.eventHook = [&](const vell::Event& event) {
    if (loop.describe(event) == "other-tick" && ++otherTicks == 3) loop.running = false;
  };
  al_start_timer(other.get());
  loop.run();
  EXPECT_EQ(loop.count("other-tick"), 3);
  EXPECT_EQ(loop.count("update"), 0);
  EXPECT_EQ(loop.count("draw"), 0);
}

int releasedUserEvents = 0;
void countRelease(ALLEGRO_USER_EVENT*) { ++releasedUserEvents; }

// Emits one event of the given type with a counting destructor, runs a loop
// whose handler copies the event several times and stops, and returns how
// often the loop released it. A copy of the event is handed back for clean-up.
int releasesAfterRun(ALLEGRO_EVENT_TYPE type, ALLEGRO_EVENT* emitted) {
  releasedUserEvents = 0;
  RecordingLoop loop(1);
  loop.listenToUserSource();
  loop.eventHook = [&](const vell::Event& event) {
    if (event.type() != type) return;
    vell::Event copy = event;
    vell::Event another(copy);
    another = copy;
    *emitted = another.event;
    loop.running = false;
  };
  ALLEGRO_EVENT event{};
  event.user.type = type;
  EXPECT_TRUE(al_emit_user_event(&loop.userSource, &event, countRelease));
  loop.run();
  return releasedUserEvents;
}

TEST_F(EventLoopTest, UserEventIsReleasedExactlyOnce) {
  ALLEGRO_EVENT handled{};
  EXPECT_EQ(releasesAfterRun(1024, &handled), 1);
}

TEST_F(EventLoopTest, NativeDialogCloseTypeCountsAsBuiltInAndIsNeverReleased) {
  ALLEGRO_EVENT handled{};
  EXPECT_EQ(releasesAfterRun(ALLEGRO_EVENT_NATIVE_DIALOG_CLOSE, &handled), 0);
  al_unref_user_event(&handled.user);  // the loop left the reference to us
  EXPECT_EQ(releasedUserEvents, 1);
}

// A screen operation that throws ends the loop at once: the event it was
// handling is still released, but the loop neither stops the timer nor calls
// onStop; whoever destroys the screen does that.
TEST_F(EventLoopTest, AnExceptionFromAHandlerEndsTheLoopAndStillReleasesTheEvent) {
  releasedUserEvents = 0;
  RecordingLoop loop(1);
  loop.listenToUserSource();
  loop.eventHook = [](const vell::Event& event) {
    if (event.type() == 1024) throw std::runtime_error("handler failed");
  };
  ALLEGRO_EVENT event{};
  event.user.type = 1024;
  ASSERT_TRUE(al_emit_user_event(&loop.userSource, &event, countRelease));
  EXPECT_THROW(loop.run(), std::runtime_error);
  EXPECT_EQ(releasedUserEvents, 1);
  EXPECT_EQ(loop.count("stop"), 0);
  EXPECT_TRUE(al_get_timer_started(loop.timer.get()));
}

TEST(EventTypes, BuiltInTypesAreExactlyTheLibrarysOwn) {
  const std::vector<int> builtIn{1,  2,  3,  4,  10, 11, 12, 20, 21, 22, 23, 24,
                                 25, 30, 40, 41, 42, 43, 44, 45, 46, 47, 600};
  for (int type = -5; type < 1100; ++type) {
    const bool expected = std::find(builtIn.begin(), builtIn.end(), type) != builtIn.end();
    EXPECT_EQ(vell::isBuiltInEventType(type), expected) << "type " << type;
  }
}

class ClosableScreen : public vell::GameScreen {
 public:
  ClosableScreen() : vell::GameScreen(Display(), 1) {
    al_init_user_event_source(&source);
    registerSource(&source);
  }
  ~ClosableScreen() { al_destroy_user_event_source(&source); }
  ALLEGRO_EVENT_SOURCE source{};
  int events = 0;
  void onEvent(vell::Event event) override {
    ++events;
    vell::GameScreen::onEvent(event);
  }
};

TEST(GameScreen, CloseRequestStopsTheLoopAfterThatEvent) {
  testenv::startAllegroWithInput();
  ClosableScreen screen;
  ALLEGRO_EVENT close{};
  close.type = ALLEGRO_EVENT_DISPLAY_CLOSE;
  ALLEGRO_EVENT other{};
  other.type = ALLEGRO_EVENT_DISPLAY_EXPOSE;
  al_emit_user_event(&screen.source, &other, nullptr);
  al_emit_user_event(&screen.source, &close, nullptr);
  al_emit_user_event(&screen.source, &other, nullptr);
  screen.run();
  EXPECT_EQ(screen.events, 2);
}

}  // namespace
