#include "platform/ax/recall_fast.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "core/music_app.hpp"
#include "platform/ax/discovery.hpp"
#include "platform/ax/geometry.hpp"
#include "platform/ax/stall_guard.hpp"

namespace tessaframe::platform::ax {

namespace {

struct ListedWindow {
  ax::CfOwned element{};
  WindowState state{};
};

ListedWindow read_listed(ax::Api& api, ax::CfOwned element) {
  const WindowState state = read_window_state(api, element.get());
  return {std::move(element), state};
}

// One application's windows as one phase sees them. The guard is declared
// first so that it outlives every handle made through it.
struct AppWindows {
  std::unique_ptr<StallGuard> guard;
  AxResult<ax::CfOwned> app = ax::CfOwned{};
  std::vector<ListedWindow> windows;

  ax::Api& api() { return *guard; }

  void list() {
    windows.clear();
    for (ax::CfOwned& element : attribute_ax_elements(api(), app->get(), ax::attr::kWindows)) {
      windows.push_back(read_listed(api(), std::move(element)));
    }
  }

  // The window the written routine would find, by the same rules.
  std::optional<std::size_t> find(std::string_view title, std::optional<std::uint32_t> ordinal) const {
    std::vector<std::optional<std::string>> titles;
    titles.reserve(windows.size());
    for (const ListedWindow& w : windows) titles.push_back(w.state.title);
    return ordinal ? choose_for_title_ordinal(titles, title, *ordinal)
                   : choose_for_title(titles, title);
  }
};

// The listings of one phase, one per application name as asked.
class Listings {
 public:
  explicit Listings(ax::Api& system) : system_(system) {}

  AppWindows& of(const std::string& app_name) {
    auto it = apps_.find(app_name);
    if (it != apps_.end()) return *it->second;
    auto entry = std::make_unique<AppWindows>();
    entry->guard = std::make_unique<StallGuard>(system_);
    entry->app = app_element_by_name(*entry->guard, app_name);
    if (entry->app) entry->list();
    return *apps_.emplace(app_name, std::move(entry)).first->second;
  }

 private:
  ax::Api& system_;
  std::map<std::string, std::unique_ptr<AppWindows>, std::less<>> apps_;
};

AxError no_such_window(std::string_view title) {
  return AxError::not_found("window not found: " + std::string(title));
}

// One placement under way.
struct Placing {
  std::size_t index = 0;  // into the placements and the results
  AppWindows* apps = nullptr;
  ax::CfOwned element{};
  Bounds target{};
  AttemptLog log{};
  std::optional<bool> minimized{};
  // The size the window last reported, read with its position: a move by
  // position only reports it without a read of its own.
  std::optional<ax::Size> size_seen{};
  bool found_again = false;  // a fresh listing was taken for it once
  bool gone = false;         // the fresh listing no longer had it
  bool verified = false;
};

// Reads the window's state again (one call); an element that went away is
// looked for once in a fresh listing of its application, and the next
// attempt writes to what that finds.
WindowState read_back(Placing& p, const WindowPlacement& asked) {
  const WindowState now = read_window_state(p.apps->api(), p.element.get());
  if (now.error == ax::kErrorInvalidElement && !p.found_again) {
    p.found_again = true;
    p.apps->list();
    if (const auto i = p.apps->find(asked.window.title, asked.window.ordinal)) {
      p.element = p.apps->windows[*i].element;
    } else {
      p.gone = true;
    }
  }
  p.minimized = now.minimized;
  p.size_seen = now.size;
  return now;
}

}  // namespace

std::vector<AxResult<bool>> FastRecall::close_live_windows(std::span<const std::string> titles) {
  std::vector<AxResult<bool>> out;
  if (titles.empty()) return out;
  if (auto gate = ensure_ax_permission(system_); !gate) {
    out.emplace_back(std::unexpected(std::move(gate.error())));
    return out;
  }
  Listings listings(system_);
  AppWindows& live = listings.of(std::string(core::kLiveLookupName));
  if (!live.app) {
    out.emplace_back(std::unexpected(live.app.error()));
    return out;
  }
  ax::Api& api = live.api();
  for (std::size_t k = 0; k < titles.size(); ++k) {
    if (k > 0) {
      // Which windows are still there: a window a close was answered for
      // may still be going, and must not be chosen again. One call; only a
      // window not seen before is read.
      std::vector<ListedWindow> now;
      for (ax::CfOwned& element : attribute_ax_elements(api, live.app->get(), ax::attr::kWindows)) {
        ListedWindow* known = nullptr;
        for (ListedWindow& w : live.windows) {
          if (w.element && api.equal(w.element.get(), element.get())) known = &w;
        }
        now.push_back(known != nullptr ? std::move(*known) : read_listed(api, std::move(element)));
      }
      live.windows = std::move(now);
    }
    const auto chosen = live.find(titles[k], std::nullopt);
    if (!chosen) {
      out.emplace_back(false);
      continue;
    }
    out.emplace_back(close_window(api, live.app->get(), live.windows[*chosen].element.get()));
  }
  return out;
}

std::vector<AxResult<std::optional<Rect>>> FastRecall::frames(std::span<const WindowKey> windows) {
  std::vector<AxResult<std::optional<Rect>>> out;
  if (auto gate = ensure_ax_permission(system_); !gate) {
    out.assign(windows.size(), std::unexpected(gate.error()));
    return out;
  }
  Listings listings(system_);
  for (const WindowKey& key : windows) {
    AppWindows& apps = listings.of(key.app_name);
    if (!apps.app) {
      out.emplace_back(std::unexpected(apps.app.error()));
      continue;
    }
    const auto i = apps.find(key.title, key.ordinal);
    if (!i) {
      out.emplace_back(std::unexpected(no_such_window(key.title)));
      continue;
    }
    const ListedWindow& w = apps.windows[*i];
    const auto frame = as_rect(w.state.position, w.state.position ? w.state.size : std::nullopt);
    // 0 x 0 is what an unreadable size looks like in a listing: not a size.
    if (frame && frame->width == 0 && frame->height == 0) {
      out.emplace_back(std::optional<Rect>{});
    } else {
      out.emplace_back(frame);
    }
  }
  return out;
}

std::vector<PlacementResult> FastRecall::place(std::span<const WindowPlacement> placements) {
  std::vector<PlacementResult> out(placements.size());
  if (auto gate = ensure_ax_permission(system_); !gate) {
    for (PlacementResult& r : out) {
      r.bounds = std::unexpected(gate.error());
      r.visibility = std::unexpected(gate.error());
    }
    return out;
  }
  Listings listings(system_);
  std::vector<Placing> pending;
  // Windows whose restore from the Dock was asked for, read back together.
  std::vector<std::pair<AppWindows*, ax::Ref>> restoring;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const WindowPlacement& asked = placements[i];
    AppWindows& apps = listings.of(asked.window.app_name);
    if (!apps.app) {
      out[i] = {std::unexpected(apps.app.error()), std::unexpected(apps.app.error())};
      continue;
    }
    const auto found = apps.find(asked.window.title, asked.window.ordinal);
    if (!found) {
      out[i] = {std::unexpected(no_such_window(asked.window.title)),
                std::unexpected(no_such_window(asked.window.title))};
      continue;
    }
    const ListedWindow& w = apps.windows[*found];
    Placing p{.index = i,
              .apps = &apps,
              .element = w.element,
              .minimized = w.state.minimized,
              .size_seen = w.state.size};
    p.target = asked.position_only
                   ? Bounds{static_cast<double>(asked.x), static_cast<double>(asked.y), std::nullopt}
                   : target_bounds(asked.x, asked.y, asked.width, asked.height);
    // Already where it belongs, and not minimized (a minimized window is
    // restored and placed, as the written routine does): read, not written.
    if (p.minimized != true && within(w.state.position, w.state.size, p.target, kStrictTolerance)) {
      p.verified = true;
      p.log.last_position = w.state.position;
      p.log.last_size = p.target.size ? w.state.size : std::nullopt;
      out[i].bounds = as_rect(p.log.last_position, p.size_seen);
    } else if (p.minimized == true) {
      // A minimized window takes no bounds; best effort, as written.
      if (set_window_bool_attr(apps.api(), p.element.get(), ax::attr::kMinimized, false)) {
        p.minimized = false;
        restoring.emplace_back(&apps, p.element.get());
      }
    }
    pending.push_back(std::move(p));
  }

  // One wait for all restores, each window read through its own
  // application's guard (geometry.hpp: wait_until_restored).
  if (!restoring.empty()) {
    const auto deadline = system_.now() + kRestoreWait;
    for (;;) {
      std::erase_if(restoring, [](const auto& r) {
        return attribute_bool(r.first->api(), r.second) != std::optional<bool>(true);
      });
      if (restoring.empty() || system_.now() >= deadline) break;
      system_.sleep_for(kRestorePoll);
    }
  }

  // The bounds attempts, all windows at once: their settle pauses overlap.
  for (int attempt = 1; attempt <= kBoundsAttempts; ++attempt) {
    bool any = false;
    bool any_size = false;
    for (Placing& p : pending) {
      if (p.verified) continue;
      any = true;
      any_size = any_size || p.target.size.has_value();
      write_size_stage(p.apps->api(), p.element.get(), p.target, p.log);
    }
    if (!any) break;
    if (any_size) system_.sleep_for(kAfterSizeWrite);
    for (Placing& p : pending) {
      if (!p.verified) write_position_stage(p.apps->api(), p.element.get(), p.target, p.log);
    }
    bool left = false;
    for (Placing& p : pending) {
      if (p.verified) continue;
      const WindowState now = read_back(p, placements[p.index]);
      // A target without a size never looks at the size, as written.
      p.log.last_position = now.position;
      p.log.last_size = p.target.size ? now.size : std::nullopt;
      p.verified = within(p.log.last_position, p.log.last_size, p.target, kStrictTolerance);
      left = left || !p.verified;
    }
    if (left && attempt < kBoundsAttempts) system_.sleep_for(kBetweenAttempts);
  }

  for (Placing& p : pending) {
    const WindowPlacement& asked = placements[p.index];
    PlacementResult& result = out[p.index];
    if (p.verified) {
      result.bounds = as_rect(p.log.last_position, p.size_seen);
    } else {
      // What the failure reports: the bounds read once more, as written.
      const WindowState now = read_back(p, asked);
      result.bounds = std::unexpected(bounds_failure(p.target, p.log, now.position, now.size));
    }
    // Visibility after the bounds: placing a window shows it.
    if (p.gone) {
      result.visibility = std::unexpected(no_such_window(asked.window.title));
    } else if (p.minimized && *p.minimized == asked.visible) {
      result.visibility = set_window_bool_attr(p.apps->api(), p.element.get(),
                                               ax::attr::kMinimized, !asked.visible);
    }
  }
  return out;
}

}  // namespace tessaframe::platform::ax
