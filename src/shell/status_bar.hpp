// The menu-bar boundary: the status item, its menu, modal alerts, the save
// panel, opening URLs and the run loop. `main` picks one implementation at
// start-up (AppKit on macOS, the terminal shell elsewhere) and hands it to the
// menu-bar application; nothing else knows which one runs.
//
// Threads: set_title may be called from any thread and never waits (the
// title is hopped to the main thread; titles are applied in the order they
// were asked for). Everything else belongs to the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaframe::shell {

// How an item whose state the system keeps looks right now.
struct MenuItemState {
  std::string title{};
  bool checked = false;
};

// One entry of the status item's menu, top to bottom.
struct MenuItem {
  std::string title{};
  // Runs on the main thread when chosen; empty for a label without action.
  std::function<void()> action{};
  bool enabled = true;
  // "q" for Quit; empty for none.
  std::string key_equivalent{};
  bool separator = false;
  // Front ends without a pointer (the terminal shell) choose the item by
  // typing this word ("export"); empty: not offered there. The AppKit menu
  // ignores both members below.
  std::string command{};
  // What the word followed by an argument does ("export PATH" runs it with
  // "PATH"); empty when the item takes no argument.
  std::function<void(std::string_view argument)> argument_action{};
  // How the terminal names that argument in its usage lines.
  std::string argument_name = "PATH";
  // For an item whose state the system may change behind the helper's back
  // ("Start at Login", switched in System Settings): its title and check
  // mark as they are now. Read every time the menu opens or is listed, never
  // kept from the last time. Empty: `title` and no check mark.
  std::function<MenuItemState()> state{};
};

// What the menu shows for `item` now: its state, read afresh, or its title.
inline MenuItemState shown_state(const MenuItem& item) {
  if (item.state) return item.state();
  return MenuItemState{.title = item.title};
}

struct Alert {
  std::string message_text{};
  std::string informative_text{};
  // Left to right as the system lays them out; the first is the default.
  std::vector<std::string> buttons{};
};

// What run_alert answers: the first button is 1000, the second 1001, ...
inline constexpr long kAlertFirstButton = 1000;

struct SavePanel {
  std::string title{};
  std::string prompt{};
  std::string default_file_name{};
  // Without the dot: {"zip"}.
  std::vector<std::string> allowed_extensions{};
};

// Why open_url did not hand the URL to the system; each has its own log line.
enum class OpenUrlOutcome { kOpened, kInvalidUrl, kNoWorkspace, kRefused };

class StatusBar {
 public:
  virtual ~StatusBar() = default;

  // Any thread, never waits.
  virtual void set_title(std::string title) = 0;

  // Main thread, once, before run().
  virtual void set_menu(std::vector<MenuItem> items) = 0;

  // Main thread; modal: returns when the user has chosen a button. Brings
  // the application to the front first (activate_for_modal).
  long run_alert(const Alert& alert) {
    activate_for_modal();
    return present_alert(alert);
  }

  // Main thread; modal. The chosen destination, or nullopt when cancelled.
  // Brings the application to the front first (activate_for_modal).
  std::optional<std::filesystem::path> run_save_panel(const SavePanel& panel) {
    activate_for_modal();
    return present_save_panel(panel);
  }

  // Main thread: hands the URL to the system's default handler.
  virtual OpenUrlOutcome open_url(std::string_view url) = 0;

  // Main thread: serves the menu until terminate() (normally never returns).
  virtual void run() = 0;

  // Ends the process (the menu's Quit).
  [[noreturn]] virtual void terminate() = 0;

 protected:
  // Main thread: makes this application the active one, so that the modal
  // window that follows opens in front of other applications' windows and
  // takes the keyboard. A menu-bar application is an accessory application,
  // never active by itself: its panel would open behind the music
  // application's windows. Called before every alert and save panel.
  virtual void activate_for_modal() = 0;
  virtual long present_alert(const Alert& alert) = 0;
  virtual std::optional<std::filesystem::path> present_save_panel(const SavePanel& panel) = 0;
};

}  // namespace tessaframe::shell
