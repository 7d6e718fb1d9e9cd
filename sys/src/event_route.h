// SDL events for the windows the system layer draws itself (dialogs, the
// edit box): whoever pumps SDL's events offers each one to the routes first,
// newest route first; a route that takes an event keeps it from the window
// messages.
//
// Routes are added, removed and called on the thread that pumps the events.
#pragma once

#include <SDL.h>

#include <functional>

namespace sys::detail {

// True when the route took the event.
using EventRoute = std::function<bool(const SDL_Event& event)>;

int addEventRoute(EventRoute route);
void removeEventRoute(int id);
// Offers event to the routes; true when one took it.
bool routeEvent(const SDL_Event& event);

}  // namespace sys::detail
