// The StatusBar of hosts without a menu bar: a terminal on standard input and
// output, usable by a person and by a test.
//
// - Every title the status item takes is one line "status: <title>".
// - The menu is printed when it is set, one item a line ("menu: ..."), with
//   the word that chooses each item, and again on "menu"; an item's title and
//   check mark ("[x]", "[ ]") are read afresh for each listing. Typed lines
//   choose the items: "support", "export", "export PATH", "about", "quit",
//   and the terminal's own commands (TerminalOptions::extra_commands); "help"
//   lists them; anything else says what is accepted. Words are matched ASCII
//   case-insensitively.
// - An alert prints "alert: <message text>", its informative text and its
//   buttons; with more than one button it reads the answer: a button's
//   number or its first word chooses it; an empty line or the end of input
//   chooses the last button.
// - The save panel asks for a path, showing the default file name; an empty
//   answer takes the default name in the working directory, the end of
//   input cancels.
// - open_url prints "open: <url>" and runs the system's opener (xdg-open;
//   open on macOS).
// - At the end of input run() returns when the input is a terminal (the
//   person is done) and otherwise keeps serving until quit.
//
// Threads: set_title from any thread; everything else on the main thread.
// Text from outside (titles, alert texts) is shown through printable().
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/process_runner.hpp"
#include "shell/status_bar.hpp"
#include "shell/terminal_io.hpp"

namespace tessaframe::shell {

// A command of the terminal only, such as "windows" (the simulated desktop):
// typing `word` prints what `run` returns.
struct TerminalCommand {
  std::string word{};
  std::string description{};
  std::function<std::string()> run{};
};

struct TerminalOptions {
  int input_fd = STDIN_FILENO;
  int output_fd = STDOUT_FILENO;
  // Whether the input is a person's terminal; nullopt: ask isatty().
  std::optional<bool> input_is_terminal{};
  // Runs the URL opener.
  ProcessRunner run_process = system_process_runner();
  // Listed after the menu's commands.
  std::vector<TerminalCommand> extra_commands{};
};

class TerminalShell final : public StatusBar {
 public:
  explicit TerminalShell(TerminalOptions options = {});
  ~TerminalShell() override = default;

  void set_title(std::string title) override;
  void set_menu(std::vector<MenuItem> items) override;
  OpenUrlOutcome open_url(std::string_view url) override;
  void run() override;
  // Writes the titles still waiting, then ends the process with status 0.
  [[noreturn]] void terminate() override;

  // One typed line, as run() handles it.
  void handle_line(std::string_view line);

 protected:
  // The terminal is in front when someone types into it: nothing to do.
  void activate_for_modal() override {}
  long present_alert(const Alert& alert) override;
  std::optional<std::filesystem::path> present_save_panel(const SavePanel& panel) override;

 private:
  void print(std::string_view text) { output_.write(text); }
  void print_help();
  void print_menu();
  std::string command_list() const;

  TerminalOptions options_;
  bool input_is_terminal_;
  LineReader input_;
  std::vector<MenuItem> menu_;
  // Last: its printer thread stops before the rest goes.
  TerminalOutput output_;
};

}  // namespace tessaframe::shell
