/*
 * Runs the program's loop. A timer ticking fps times a second feeds one queue along with every
 * other registered source, and each event, ticks included, goes to the screen's onEvent. A tick of
 * the loop's own timer calls update and marks a redraw, which happens only once the queue is
 * empty. The queue's reference to a user event is given back after its pass.
 */
#include "framework/event_loop.h"

#include <allegro5/allegro_native_dialog.h>

#include "framework/resources.h"

namespace vell {

// The list decides which events get released. A user type listed here would never be released, and
// a built-in type missing here would be handed to al_unref_user_event.
bool isBuiltInEventType(ALLEGRO_EVENT_TYPE type) {
  switch (type) {
    case ALLEGRO_EVENT_JOYSTICK_AXIS:
    case ALLEGRO_EVENT_JOYSTICK_BUTTON_DOWN:
    case ALLEGRO_EVENT_JOYSTICK_BUTTON_UP:
    case ALLEGRO_EVENT_JOYSTICK_CONFIGURATION:
    case ALLEGRO_EVENT_KEY_DOWN:
    case ALLEGRO_EVENT_KEY_CHAR:
    case ALLEGRO_EVENT_KEY_UP:
    case ALLEGRO_EVENT_MOUSE_AXES:
    case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
    case ALLEGRO_EVENT_MOUSE_BUTTON_UP:
    case ALLEGRO_EVENT_MOUSE_ENTER_DISPLAY:
    case ALLEGRO_EVENT_MOUSE_LEAVE_DISPLAY:
    case ALLEGRO_EVENT_MOUSE_WARPED:
    case ALLEGRO_EVENT_TIMER:
    case ALLEGRO_EVENT_DISPLAY_EXPOSE:
    case ALLEGRO_EVENT_DISPLAY_RESIZE:
    case ALLEGRO_EVENT_DISPLAY_CLOSE:
    case ALLEGRO_EVENT_DISPLAY_LOST:
    case ALLEGRO_EVENT_DISPLAY_FOUND:
    case ALLEGRO_EVENT_DISPLAY_SWITCH_IN:
    case ALLEGRO_EVENT_DISPLAY_SWITCH_OUT:
    case ALLEGRO_EVENT_DISPLAY_ORIENTATION:
    case ALLEGRO_EVENT_NATIVE_DIALOG_CLOSE:
      return true;
    default:
      return false;
  }
}

namespace {

// Owns the queue's reference of the event being handled and gives it back on
// every way out of the pass, an exception from a screen included.
class UserEventRelease {
 public:
  explicit UserEventRelease(ALLEGRO_EVENT& event) : event_(event) {}
  UserEventRelease(const UserEventRelease&) = delete;
  UserEventRelease& operator=(const UserEventRelease&) = delete;
  ~UserEventRelease() {
    if (!isBuiltInEventType(event_.type)) al_unref_user_event(&event_.user);
  }

 private:
  ALLEGRO_EVENT& event_;
};

}  // namespace

// The timer period is 1.0 / fps seconds, so fps 60 gives a tick about every 16.7 ms. Its source is
// registered here, so every screen gets ticks without registering it.
EventLoop::EventLoop(int fps)
    : timer(al_create_timer(1.0 / fps), al_destroy_timer),
      queue(al_create_event_queue(), al_destroy_event_queue) {
  registerSource(al_get_timer_event_source(timer.get()));
}

EventLoop::~EventLoop() {
  // The queue goes first: destroying it detaches the timer's source.
  queue.reset();
  timer.reset();
}

void EventLoop::registerSource(ALLEGRO_EVENT_SOURCE* source) {
  // The wrapper borrows the source through noDelete, so letting go of it never destroys the
  // source.
  std::shared_ptr<ALLEGRO_EVENT_SOURCE> borrowed(source, noDelete<ALLEGRO_EVENT_SOURCE>);
  al_register_event_source(queue.get(), borrowed.get());
}

bool EventLoop::isOwnTick(const ALLEGRO_EVENT& event) const {
  if (event.type != ALLEGRO_EVENT_TIMER) return false;
  // Only ticks of this loop's own timer count. A tick from another timer registered through
  // registerSource reaches onEvent without calling update.
  std::shared_ptr<ALLEGRO_TIMER> source(event.timer.source, noDelete<ALLEGRO_TIMER>);
  return source.get() == timer.get();
}

void EventLoop::run() {
  // Set before onStart, so a start hook that clears it still starts the timer but never enters the
  // loop body.
  running = true;
  onStart();
  al_start_timer(timer.get());
  bool redraw = false;
  while (running) {
    // Waiting for an empty queue lets a pile-up of events be handled before a frame is drawn.
    if (redraw && al_is_event_queue_empty(queue.get())) {
      draw();
      redraw = false;
    }
    ALLEGRO_EVENT raw;
    al_wait_for_event(queue.get(), &raw);
    // Made after the wait, so its destructor runs at the end of each pass, after onEvent, even
    // when a screen throws.
    UserEventRelease release(raw);
    // Ticks that arrive while a redraw is pending skip update. With three ticks queued, the first
    // calls update and sets redraw, and the next two only reach onEvent; one draw follows once the
    // queue empties.
    if (isOwnTick(raw) && !redraw) {
      update();
      redraw = true;
    }
    onEvent(Event(raw));
  }
  al_stop_timer(timer.get());
  onStop();
}

}  // namespace vell
