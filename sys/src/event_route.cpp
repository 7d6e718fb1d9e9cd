// The event routes (see event_route.h).
#include "event_route.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace sys::detail {
namespace {

std::mutex g_routesMutex;
std::vector<std::pair<int, EventRoute>> g_routes;  // guarded by g_routesMutex
int g_nextRoute = 1;                               // guarded by g_routesMutex

bool isRouted(int id) {
  std::lock_guard lock(g_routesMutex);
  return std::any_of(g_routes.begin(), g_routes.end(), [id](const auto& route) { return route.first == id; });
}

}  // namespace

int addEventRoute(EventRoute route) {
  std::lock_guard lock(g_routesMutex);
  const int id = g_nextRoute++;
  g_routes.emplace_back(id, std::move(route));
  return id;
}

void removeEventRoute(int id) {
  std::lock_guard lock(g_routesMutex);
  g_routes.erase(std::remove_if(g_routes.begin(), g_routes.end(), [id](const auto& route) { return route.first == id; }),
                 g_routes.end());
}

bool routeEvent(const SDL_Event& event) {
  std::vector<std::pair<int, EventRoute>> routes;
  {
    std::lock_guard lock(g_routesMutex);
    if (g_routes.empty()) return false;
    routes = g_routes;
  }
  // A route that an earlier one removed (its window closed) is not called.
  for (auto it = routes.rbegin(); it != routes.rend(); ++it)
    if (isRouted(it->first) && it->second(event)) return true;
  return false;
}

}  // namespace sys::detail
