#include "platform/macos/native/appkit_status_bar.hpp"

#include <array>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "platform/macos/native/menu_plan.hpp"
#include "platform/macos/native/objc_support.hpp"

namespace tessaframe::platform::macos::native {

namespace {

using objc::send;

constexpr std::string_view kLogTarget = "platform::macos::native";
constexpr const char* kControllerClassName = "TessaframeMenuController";
constexpr objc::Integer kActivationPolicyAccessory = 1;
constexpr double kVariableStatusItemLength = -1.0;
constexpr objc::Integer kModalResponseOk = 1;

// The controller's actions, by slot. Written once by set_menu and read by
// the actions, all on the main thread.
std::array<std::function<void()>, kControllerActions.size()> g_actions;

template <std::size_t Slot>
void controller_action(id /*self*/, SEL /*cmd*/, id /*sender*/) {
  // An exception must not unwind through AppKit's frames.
  try {
    if (g_actions[Slot]) g_actions[Slot]();
  } catch (const std::exception& e) {
    TF_LOG(log::Level::Error, kLogTarget, "menu action failed", {"error", e.what()});
  } catch (...) {
    TF_LOG(log::Level::Error, kLogTarget, "menu action failed", {"error", "unknown exception"});
  }
}

// The items whose title and check mark the system may change behind our
// back, with what reads them. Written once by set_menu, read each time the
// menu opens, all on the main thread. The menu keeps the items.
struct RefreshedItem {
  id entry = nullptr;
  std::function<shell::MenuItemState()> state{};
};
std::vector<RefreshedItem> g_refreshed;

void show_state(const RefreshedItem& item) {
  const shell::MenuItemState shown = item.state();
  const objc::Owned title = objc::make_string(shown.title);
  send<void(id)>(item.entry, "setTitle:", title.get());
  // NSControlStateValueOn / Off.
  send<void(objc::Integer)>(item.entry,
                            "setState:", shown.checked ? objc::Integer{1} : objc::Integer{0});
}

// NSMenuDelegate's menuNeedsUpdate:, sent each time the menu is about to
// open: a change made in System Settings since the last opening shows.
void menu_needs_update(id /*self*/, SEL /*cmd*/, id /*menu*/) {
  try {
    const objc::AutoreleasePool pool;
    for (const RefreshedItem& item : g_refreshed) show_state(item);
  } catch (const std::exception& e) {
    TF_LOG(log::Level::Error, kLogTarget, "menu refresh failed", {"error", e.what()});
  } catch (...) {
    TF_LOG(log::Level::Error, kLogTarget, "menu refresh failed", {"error", "unknown exception"});
  }
}

template <std::size_t... Slots>
constexpr std::array<void (*)(id, SEL, id), sizeof...(Slots)> action_functions(
    std::index_sequence<Slots...>) {
  return {&controller_action<Slots>...};
}

Class controller_class() {
  static Class cls = [] {
    Class declared =
        objc_allocateClassPair(objc::require_class("NSObject"), kControllerClassName, 0);
    if (declared == nullptr) {
      objc::fatal("failed to declare the menu controller class", kControllerClassName);
    }
    const auto functions = action_functions(std::make_index_sequence<kControllerActions.size()>());
    for (std::size_t i = 0; i < kControllerActions.size(); ++i) {
      const std::string name(kControllerActions[i]);
      // "v@:@": returns nothing; self, the selector, the sender.
      if (!class_addMethod(declared, objc::selector(name.c_str()),
                           reinterpret_cast<IMP>(functions[i]), "v@:@")) {
        objc::fatal("failed to add a menu controller action", name);
      }
    }
    if (!class_addMethod(declared, objc::selector("menuNeedsUpdate:"),
                         reinterpret_cast<IMP>(&menu_needs_update), "v@:@")) {
      objc::fatal("failed to add the menu controller's delegate method", "menuNeedsUpdate:");
    }
    objc_registerClassPair(declared);
    return declared;
  }();
  return cls;
}

class AppKitStatusBar final : public shell::StatusBar {
 public:
  explicit AppKitStatusBar(std::string_view initial_title) {
    // Never drained: what start-up autoreleases lives as long as the process.
    (void)send<id()>(objc::class_named("NSAutoreleasePool"), "new");
    app_ = send<id()>(objc::class_named("NSApplication"), "sharedApplication");
    send<BOOL(objc::Integer)>(app_, "setActivationPolicy:", kActivationPolicyAccessory);
    id bar = send<id()>(objc::class_named("NSStatusBar"), "systemStatusBar");
    item_ = send<id(double)>(bar, "statusItemWithLength:", kVariableStatusItemLength);
    (void)send<id()>(item_, "retain");
    title_target_ = title_target(item_);
    const objc::Owned title = objc::make_string(initial_title);
    send<void(id)>(title_target_, "setTitle:", title.get());
  }

  // The item's button carries its title (the item's own setTitle: is
  // deprecated); the item itself where a system has no button to give.
  // The button lives as long as the item, which lives for the process.
  static id title_target(id item) {
    if (send<BOOL(SEL)>(item, "respondsToSelector:", objc::selector("button"))) {
      if (id button = send<id()>(item, "button"); button != nullptr) return button;
    }
    return item;
  }

  void set_title(std::string title) override {
    const objc::AutoreleasePool pool;
    const objc::Owned text = objc::make_string(title);
    // AppKit belongs to the main thread: hop there and do not wait (it may
    // be inside a modal alert). The hop retains the text until it runs.
    send<void(SEL, id, BOOL)>(title_target_, "performSelectorOnMainThread:withObject:waitUntilDone:",
                              objc::selector("setTitle:"), text.get(), static_cast<BOOL>(false));
  }

  void set_menu(std::vector<shell::MenuItem> items) override {
    const objc::AutoreleasePool pool;
    g_refreshed.clear();
    id controller = send<id()>(reinterpret_cast<id>(controller_class()), "new");
    (void)send<id()>(controller, "retain");
    id menu = send<id()>(objc::class_named("NSMenu"), "new");
    // Enabled states are ours to set; AppKit would otherwise recompute them.
    send<void(BOOL)>(menu, "setAutoenablesItems:", static_cast<BOOL>(false));

    const std::vector<MenuEntry> plan = plan_menu(items);
    for (std::size_t i = 0; i < items.size(); ++i) {
      shell::MenuItem& item = items[i];
      if (plan[i].kind == MenuEntryKind::Separator) {
        send<void(id)>(menu,
                       "addItem:", send<id()>(objc::class_named("NSMenuItem"), "separatorItem"));
        continue;
      }
      SEL action = nullptr;
      id target = nullptr;
      bool enabled = item.enabled;
      switch (plan[i].kind) {
        case MenuEntryKind::Quit:
          action = objc::selector("terminate:");
          target = app_;
          break;
        case MenuEntryKind::ControllerAction: {
          const std::string name(kControllerActions[plan[i].slot]);
          action = objc::selector(name.c_str());
          target = controller;
          g_actions[plan[i].slot] = std::move(item.action);
          break;
        }
        case MenuEntryKind::Unassigned:
          TF_LOG(log::Level::Error, kLogTarget, "menu item has no action to run",
                 {"title", item.title});
          enabled = false;
          break;
        default:
          break;
      }
      const objc::Owned title = objc::make_string(item.title);
      const objc::Owned key = objc::make_string(item.key_equivalent);
      const objc::Owned entry(send<id(id, SEL, id)>(
          send<id()>(objc::class_named("NSMenuItem"), "alloc"),
          "initWithTitle:action:keyEquivalent:", title.get(), action, key.get()));
      if (target != nullptr) send<void(id)>(entry.get(), "setTarget:", target);
      send<void(BOOL)>(entry.get(), "setEnabled:", static_cast<BOOL>(enabled));
      if (item.state) {
        // Shown as built, and read again each time the menu opens.
        g_refreshed.push_back({.entry = entry.get(), .state = std::move(item.state)});
        show_state(g_refreshed.back());
      }
      send<void(id)>(menu, "addItem:", entry.get());
    }
    // The delegate is not retained by the menu; the controller lives for the
    // process (retained above).
    send<void(id)>(menu, "setDelegate:", controller);
    send<void(id)>(item_, "setMenu:", menu);
  }

  void activate_for_modal() override {
    // `activate` where the application responds to it (macOS 14 and later);
    // the older call, deprecated there, on 13.x. Both bring an accessory
    // application forward for its panel.
    if (send<BOOL(SEL)>(app_, "respondsToSelector:", objc::selector("activate"))) {
      send<void()>(app_, "activate");
      return;
    }
    send<void(BOOL)>(app_, "activateIgnoringOtherApps:", static_cast<BOOL>(true));
  }

  long present_alert(const shell::Alert& alert) override {
    const objc::AutoreleasePool pool;
    const objc::Owned panel(send<id()>(send<id()>(objc::class_named("NSAlert"), "alloc"), "init"));
    const objc::Owned message = objc::make_string(alert.message_text);
    const objc::Owned informative = objc::make_string(alert.informative_text);
    send<void(id)>(panel.get(), "setMessageText:", message.get());
    send<void(id)>(panel.get(), "setInformativeText:", informative.get());
    for (const std::string& button : alert.buttons) {
      const objc::Owned text = objc::make_string(button);
      (void)send<id(id)>(panel.get(), "addButtonWithTitle:", text.get());
    }
    return send<objc::Integer()>(panel.get(), "runModal");
  }

  // Content types where the panel takes them (setAllowedFileTypes: is
  // deprecated); the extensions themselves where it does not, or where an
  // extension names no type. Autoreleased objects: the caller holds a pool.
  static void restrict_file_types(id panel, const std::vector<std::string>& extensions) {
    id array_class = objc::class_named("NSArray");
    id ut_type = objc::class_named("UTType");
    if (ut_type != nullptr &&
        send<BOOL(SEL)>(panel, "respondsToSelector:", objc::selector("setAllowedContentTypes:"))) {
      id types = send<id()>(array_class, "array");
      bool every = true;
      for (const std::string& extension : extensions) {
        const objc::Owned text = objc::make_string(extension);
        id type = send<id(id)>(ut_type, "typeWithFilenameExtension:", text.get());
        if (type == nullptr) {
          every = false;
          break;
        }
        types = send<id(id)>(types, "arrayByAddingObject:", type);
      }
      if (every) {
        send<void(id)>(panel, "setAllowedContentTypes:", types);
        return;
      }
    }
    id types = send<id()>(array_class, "array");
    for (const std::string& extension : extensions) {
      const objc::Owned text = objc::make_string(extension);
      types = send<id(id)>(types, "arrayByAddingObject:", text.get());
    }
    send<void(id)>(panel, "setAllowedFileTypes:", types);
  }

  std::optional<std::filesystem::path> present_save_panel(const shell::SavePanel& spec) override {
    const objc::AutoreleasePool pool;
    id panel = send<id()>(objc::class_named("NSSavePanel"), "savePanel");
    if (panel == nullptr) return std::nullopt;
    const objc::Owned title = objc::make_string(spec.title);
    const objc::Owned prompt = objc::make_string(spec.prompt);
    const objc::Owned name = objc::make_string(spec.default_file_name);
    send<void(id)>(panel, "setTitle:", title.get());
    send<void(id)>(panel, "setPrompt:", prompt.get());
    send<void(BOOL)>(panel, "setCanCreateDirectories:", static_cast<BOOL>(true));
    send<void(BOOL)>(panel, "setCanSelectHiddenExtension:", static_cast<BOOL>(true));
    send<void(id)>(panel, "setNameFieldStringValue:", name.get());
    if (!spec.allowed_extensions.empty()) {
      restrict_file_types(panel, spec.allowed_extensions);
      send<void(BOOL)>(panel, "setAllowsOtherFileTypes:", static_cast<BOOL>(false));
    }
    if (send<objc::Integer()>(panel, "runModal") != kModalResponseOk) return std::nullopt;
    id url = send<id()>(panel, "URL");
    if (url == nullptr) return std::nullopt;
    const std::string path = objc::to_string(send<id()>(url, "path"));
    if (path.empty()) return std::nullopt;
    return std::filesystem::path(path);
  }

  shell::OpenUrlOutcome open_url(std::string_view text) override {
    const objc::AutoreleasePool pool;
    const objc::Owned string = objc::make_string(text);
    id url = send<id(id)>(objc::class_named("NSURL"), "URLWithString:", string.get());
    if (url == nullptr) return shell::OpenUrlOutcome::kInvalidUrl;
    id workspace = send<id()>(objc::class_named("NSWorkspace"), "sharedWorkspace");
    if (workspace == nullptr) return shell::OpenUrlOutcome::kNoWorkspace;
    if (!send<BOOL(id)>(workspace, "openURL:", url)) return shell::OpenUrlOutcome::kRefused;
    return shell::OpenUrlOutcome::kOpened;
  }

  void run() override { send<void()>(app_, "run"); }

  [[noreturn]] void terminate() override {
    send<void(id)>(app_, "terminate:", nullptr);
    // terminate: ends the process itself; this is only reached if something
    // cancelled it.
    std::_Exit(EXIT_SUCCESS);
  }

 private:
  id app_ = nullptr;
  id item_ = nullptr;
  id title_target_ = nullptr;  // the item's button, or the item (title_target)
};

}  // namespace

std::unique_ptr<shell::StatusBar> make_appkit_status_bar(std::string_view initial_title) {
  return std::make_unique<AppKitStatusBar>(initial_title);
}

}  // namespace tessaframe::platform::macos::native
