#pragma once
// The one loop of the program: a timer-driven event loop that screens derive from.

#include <allegro5/allegro.h>

#include <memory>

namespace vell {

// Whether the library counts an event type as built in; every other type is a
// user event that carries a reference the loop must release once.
bool isBuiltInEventType(ALLEGRO_EVENT_TYPE type);

// A copy of one library event. Copies never take a reference of their own: the
// loop releases a user event exactly once, after the screen has handled it.
struct Event {
  ALLEGRO_EVENT event{};

  Event() = default;
  explicit Event(const ALLEGRO_EVENT& source) : event(source) {}

  ALLEGRO_EVENT_TYPE type() const { return event.type; }
  const ALLEGRO_KEYBOARD_EVENT& keyboard() const { return event.keyboard; }
  const ALLEGRO_MOUSE_EVENT& mouse() const { return event.mouse; }
};

class EventLoop {
 public:
  explicit EventLoop(int fps);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs until a screen operation clears `running`; draws only when a tick
  // asked for it and no event is waiting.
  void run();

  virtual void onStart() {}
  virtual void update() {}
  virtual void onEvent(Event event) { (void)event; }
  virtual void draw() {}
  virtual void onStop() {}

  bool running = false;
  std::shared_ptr<ALLEGRO_TIMER> timer;
  std::shared_ptr<ALLEGRO_EVENT_QUEUE> queue;

 protected:
  // Not virtual: a screen is always destroyed as its own type.
  ~EventLoop();

  void registerSource(ALLEGRO_EVENT_SOURCE* source);

 private:
  bool isOwnTick(const ALLEGRO_EVENT& event) const;
};

}  // namespace vell
