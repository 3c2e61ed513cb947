/*
 * Drives the status bar from a terminal: typed lines come in through LineReader, are split into a
 * command word and an argument, and go to the built-in words, the extra terminal commands or the
 * menu items, in that order. All output goes through TerminalOutput, so it stays in order with
 * status titles posted from other threads. Alerts and the save panel print a prompt and then read
 * from the same reader run() uses, so the next typed lines answer them. Outside text passes
 * through printable() before it is shown. open_url hands a checked URL to the system opener
 * through the injected process runner.
 */
#include "shell/terminal_shell.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "log/log.hpp"
#include "shell/log_targets.hpp"
#include "shell/url_text.hpp"
#include "util/text.hpp"

namespace tessaframe::shell {

namespace {

// Lists the menu again; offered once there is a menu.
constexpr std::string_view kMenuWord = "menu";

#if defined(__APPLE__)
// The opener gets the URL as its only argument; its exit status decides between kOpened and
// kRefused.
constexpr std::string_view kUrlOpener = "open";
#else
constexpr std::string_view kUrlOpener = "xdg-open";
#endif

// The first word of a line (up to white space) and the rest, trimmed.
std::pair<std::string_view, std::string_view> split_command(std::string_view line) {
  // The word ends at the first Unicode white space, not only ASCII: "export  /tmp/a b" gives
  // {"export", "/tmp/a b"}, and a blank line gives an empty word.
  line = util::trim(line);
  std::size_t end = 0;
  while (end < line.size()) {
    std::size_t length = 1;
    // decode_utf8 reads the character at `end`, and `length` says how many bytes to step past it.
    if (util::is_unicode_whitespace(util::decode_utf8(line, end, length))) break;
    end += length;
  }
  return {line.substr(0, end), util::trim(line.substr(end))};
}

std::string first_word(std::string_view text) {
  // Alert answers use this, so a button "Remind me later" is chosen by typing "remind".
  return util::ascii_lower(split_command(text).first);
}

// Each line of `text` made printable and ended with a newline; nothing for
// empty text.
std::string printable_lines(std::string_view text) {
  std::string out;
  // "a\nb\n" gives "a\nb\n": the text after the last newline is empty, so no blank line is added.
  // "a\n\nb" gives "a\n\nb\n", so inner blank lines are kept.
  while (!text.empty()) {
    const auto newline = text.find('\n');
    out += printable(text.substr(0, newline)) + "\n";
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return out;
}

std::string command_usage(const MenuItem& item) {
  // For command "export" with argument_name "PATH" this gives "export" or "export PATH", both
  // quoted.
  std::string usage = "\"" + item.command + "\"";
  if (item.argument_action) usage += " or \"" + item.command + " " + item.argument_name + "\"";
  return usage;
}

// A typed path as the save panel would return it: absolute, inside a
// directory when a directory was named, with an allowed extension.
std::filesystem::path destination_from(std::string_view answer, const SavePanel& panel,
                                       const std::filesystem::path& working_directory) {
  // An empty answer means the default name. A relative answer is resolved against the directory
  // the prompt showed, not read later from the process.
  std::filesystem::path path = answer.empty() ? std::filesystem::path(panel.default_file_name)
                                              : std::filesystem::path(std::string(answer));
  if (path.is_relative()) path = working_directory / path;
  std::error_code error;
  // The error_code overload does not throw, so a path that does not exist just counts as not a
  // directory.
  if (std::filesystem::is_directory(path, error)) path /= panel.default_file_name;
  // Extensions are compared case-insensitively and stored without the dot: with {"csv"},
  // "Data.CSV" is kept, while "report.txt" becomes "report.txt.csv".
  if (!panel.allowed_extensions.empty()) {
    const std::string extension = util::ascii_lower(path.extension().string());
    const bool allowed = std::ranges::any_of(panel.allowed_extensions, [&](const std::string& e) {
      return extension == "." + util::ascii_lower(e);
    });
    if (!allowed) path += "." + panel.allowed_extensions.front();
  }
  return path;
}

}  // namespace

TerminalShell::TerminalShell(TerminalOptions options)
    : options_(std::move(options)),
      input_is_terminal_(options_.input_is_terminal.value_or(::isatty(options_.input_fd) == 1)),
      input_(options_.input_fd),
      output_(options_.output_fd) {}

void TerminalShell::set_title(std::string title) { output_.post_title(std::move(title)); }

void TerminalShell::set_menu(std::vector<MenuItem> items) {
  menu_ = std::move(items);
  print_menu();
}

void TerminalShell::print_menu() {
  std::string text;
  for (const auto& item : menu_) {
    if (item.separator) {
      text += "menu: ----\n";
      continue;
    }
    // Read now, as a Mac reads it each time the menu opens: the system may
    // have changed it since the last listing.
    const MenuItemState shown = shown_state(item);
    text += "menu: " + printable(shown.title);
    // Only items that have a state get a check box, so a plain item shows no "[ ]".
    if (item.state) text += shown.checked ? " [x]" : " [ ]";
    if (!item.command.empty()) text += "  (type " + command_usage(item) + ")";
    text += '\n';
  }
  print(text);
}

// For a menu with "export" (argument PATH) and no extra commands, the list is "export, export
// PATH, menu, help".
std::string TerminalShell::command_list() const {
  std::string list;
  for (const auto& item : menu_) {
    if (item.command.empty()) continue;
    list += item.command + ", ";
    if (item.argument_action) list += item.command + " " + item.argument_name + ", ";
  }
  for (const auto& command : options_.extra_commands) list += command.word + ", ";
  if (!menu_.empty()) list += std::string(kMenuWord) + ", ";
  return list + "help";
}

void TerminalShell::print_help() {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& item : menu_) {
    if (item.command.empty()) continue;
    rows.emplace_back(item.command, printable(item.title));
    if (item.argument_action) {
      rows.emplace_back(item.command + " " + item.argument_name,
                        item.argument_name == "PATH" ? printable(item.title) + " to PATH"
                                                     : printable(item.title));
    }
  }
  for (const auto& command : options_.extra_commands) {
    rows.emplace_back(command.word, command.description);
  }
  if (!menu_.empty()) rows.emplace_back(kMenuWord, "the menu as it is now");
  rows.emplace_back("help", "this list");
  std::size_t width = 0;
  // The width is in bytes, so a non-ASCII command word would shift its own column.
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string text = "commands:\n";
  for (const auto& [usage, what] : rows) {
    // Two spaces after the longest usage: with "export PATH" (11) as the widest, "help" is
    // followed by 11 - 4 + 2 = 9 spaces.
    text += "  " + usage + std::string(width - usage.size() + 2, ' ') + what + "\n";
  }
  print(text);
}

void TerminalShell::handle_line(std::string_view line) {
  const auto [word_text, argument] = split_command(line);
  if (word_text.empty()) return;
  const std::string word = util::ascii_lower(word_text);
  // "help" with an argument is not taken as help. It falls through and ends up as an unknown
  // command unless an extra command or menu item has that word.
  if (word == "help" && argument.empty()) {
    print_help();
    return;
  }
  // "menu" is only built in once a menu is set; before that the word falls through like any other.
  if (word == kMenuWord && argument.empty() && !menu_.empty()) {
    print_menu();
    return;
  }
  // Extra commands are searched before menu items, so one with the same word as a menu item hides
  // that item.
  const auto extra = std::ranges::find_if(options_.extra_commands,
                                          [&](const TerminalCommand& c) { return c.word == word; });
  if (extra != options_.extra_commands.end()) {
    if (!argument.empty()) {
      print("\"" + extra->word + "\" takes no argument; type one of: " + command_list() + "\n");
    } else if (extra->run) {
      print(printable_lines(extra->run()));
    }
    return;
  }
  const auto item = std::ranges::find_if(menu_, [&](const MenuItem& m) {
    // The typed word is lowercased but item.command is compared as is, so only lowercase commands
    // can match.
    return !m.separator && !m.command.empty() && m.command == word;
  });
  if (item == menu_.end()) {
    print("unknown command \"" + printable(word_text) + "\"; type one of: " + command_list() +
          "\n");
    return;
  }
  // Whether an item is enabled is checked before its argument, so a disabled item says "not
  // available" even for a wrong argument.
  if (!item->enabled) {
    print(printable(item->title) + " is not available now\n");
    return;
  }
  if (argument.empty()) {
    // An item without an action does nothing and prints nothing.
    if (item->action) item->action();
    return;
  }
  if (!item->argument_action) {
    print("\"" + item->command + "\" takes no argument; type one of: " + command_list() + "\n");
    return;
  }
  item->argument_action(argument);
}

long TerminalShell::present_alert(const Alert& alert) {
  std::string text = "alert: " + printable(alert.message_text) + "\n";
  text += printable_lines(alert.informative_text);
  // An alert with no buttons is shown with a single "OK".
  const std::vector<std::string> buttons =
      alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
  text += "buttons:";
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    text += "  " + std::to_string(i + 1) + ") " + printable(buttons[i]);
  }
  text += "\n";
  print(text);
  const long last = kAlertFirstButton + static_cast<long>(buttons.size()) - 1;
  // A single button needs no choice, so nothing is read from the input.
  if (buttons.size() == 1) return kAlertFirstButton;

  std::string words;
  for (const auto& button : buttons) {
    if (!words.empty()) words += ", ";
    words += printable(first_word(button));
  }
  const std::string range = "1-" + std::to_string(buttons.size());
  // For buttons "Download" and "Remind me later" this prints "answer 1-2 or download, remind
  // (empty: Remind me later): ".
  print("answer " + range + " or " + words + " (empty: " + printable(buttons.back()) + "): ");
  for (;;) {
    const auto line = input_.read_line();
    if (!line) {
      print("\n");
      // The newline ends the unanswered prompt line before the last button is chosen.
      return last;
    }
    const std::string answer = util::ascii_lower(util::trim(*line));
    if (answer.empty()) return last;
    // Buttons are tried in order, so if two share a first word, that word chooses the earlier one.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (answer == std::to_string(i + 1) || answer == first_word(buttons[i])) {
        // With three buttons, "2" or the second button's first word returns kAlertFirstButton + 1.
        return kAlertFirstButton + static_cast<long>(i);
      }
    }
    print("please answer " + range + " or " + words + ": ");
  }
}

std::optional<std::filesystem::path> TerminalShell::present_save_panel(const SavePanel& panel) {
  std::error_code error;
  std::filesystem::path working_directory = std::filesystem::current_path(error);
  // If the working directory cannot be read, "." is used, and the suggestion and answers stay
  // relative to it.
  if (error) working_directory = ".";
  const std::filesystem::path suggestion = working_directory / panel.default_file_name;
  std::string text;
  if (!panel.title.empty()) text += "save: " + printable(panel.title) + "\n";
  text += printable(panel.prompt.empty() ? std::string("Save") : panel.prompt) +
          " to (empty: " + printable(suggestion.string()) + "; end of input cancels): ";
  print(text);
  const auto line = input_.read_line();
  if (!line) {
    print("\ncancelled\n");
    return std::nullopt;
  }
  return destination_from(util::trim(*line), panel, working_directory);
}

OpenUrlOutcome TerminalShell::open_url(std::string_view url) {
  // Checked before anything is printed or run. The raw URL printed next then holds only URL
  // characters, and it cannot start with "-", so the opener cannot read it as an option.
  if (!is_url_text(url)) return OpenUrlOutcome::kInvalidUrl;
  print("open: " + std::string(url) + "\n");
  const std::vector<std::string> argv = {std::string(kUrlOpener), std::string(url)};
  const auto ran = options_.run_process(argv, util::ChildOutput::kCapture);
  if (!ran) {
    TF_LOG(log::Level::Debug, kTerminalShellLog, "URL opener did not start", {"error", ran.error()});
    // An opener that could not be started is reported as kNoWorkspace; one that ran and exited
    // non-zero is reported as kRefused.
    return OpenUrlOutcome::kNoWorkspace;
  }
  if (ran->exit_code != 0) {
    TF_LOG(log::Level::Debug, kTerminalShellLog, "URL opener failed", {"exit_code", ran->exit_code},
           {"stderr", util::trim(util::sanitize_utf8(ran->standard_error))});
    return OpenUrlOutcome::kRefused;
  }
  return OpenUrlOutcome::kOpened;
}

void TerminalShell::run() {
  for (;;) {
    const auto line = input_.read_line();
    if (!line) break;
    // Each line is handled fully before the next is read; a modal inside an action reads its
    // answer from this same reader.
    handle_line(*line);
  }
  // From a terminal, the end of input means the person is done. Started with
  // its input closed or redirected (`tessaframe-helper </dev/null &`), the
  // helper keeps serving until it is told otherwise.
  if (input_is_terminal_) return;
  // pause() returns only after a caught signal, so this loop sleeps until something such as
  // terminate() ends the process.
  for (;;) ::pause();
}

void TerminalShell::terminate() {
  output_.flush_titles();
  // _Exit runs no destructors and flushes no stdio buffers, so the titles and the C streams are
  // flushed first.
  std::fflush(nullptr);
  // Nothing the server holds needs a goodbye.
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace tessaframe::shell
