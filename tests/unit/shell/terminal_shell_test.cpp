/*
 * Drives TerminalShell through a FakeTerminal, whose input is a pipe preloaded with fixed text and
 * whose output goes to a temporary file. Each test feeds command lines, alert answers or save
 * paths, then reads the output only after the shell is destroyed, once its printer has written
 * everything. The tests cover menu listing and command dispatch, the shell's extra commands,
 * status lines with unprintable text replaced, and menu state read afresh at each listing. They
 * also cover alerts, the save panel, and opening URLs through an injected process runner.
 */
#include "shell/terminal_shell.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "shell_test_support.hpp"
#include "support/posix_compat.hpp"

namespace tessaframe::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A terminal whose input is `input` (then its end) and whose output lands in
// a file the test reads.
class FakeTerminal {
 public:
  // The whole input is written and the write end closed up front, so reads see the text and then
  // end of input.
  explicit FakeTerminal(std::string_view input) {
    int fds[2];
    EXPECT_EQ(tessaframe::testing::pipe_cloexec(fds), 0);
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    input_fd_ = fds[0];
    // tmpfile gives an unnamed file that is removed at fclose, so each case starts with empty
    // output.
    output_ = std::tmpfile();
  }
  ~FakeTerminal() {
    ::close(input_fd_);
    std::fclose(output_);
  }

  TerminalOptions options(ProcessRunner run_process = {}) const {
    TerminalOptions options{
        .input_fd = input_fd_,
        .output_fd = ::fileno(output_),
        .input_is_terminal = true,
    };
    // A runner is set only when one is given, so an empty one leaves the option's default in
    // place.
    if (run_process) options.run_process = std::move(run_process);
    return options;
  }

  // Everything written so far; read after the shell is gone, so that its
  // printer has written every title.
  std::string output() const {
    std::string text;
    // Rewinds to read from the start, since the shell's writes went through the same file's
    // descriptor.
    std::rewind(output_);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, output_)) > 0;) {
      text.append(chunk, n);
    }
    return text;
  }

 private:
  int input_fd_ = -1;
  std::FILE* output_ = nullptr;
};

// A menu shaped like the application's, whose actions say what ran.
std::vector<MenuItem> recording_menu(std::vector<std::string>& ran) {
  // The version line has no command. The export item has both a plain action and an
  // argument_action, which is what lets "export PATH" pass a path.
  return {
      MenuItem{.title = "Version: 9.9.9", .enabled = false},
      MenuItem{
          .title = "Support", .action = [&] { ran.push_back("support"); }, .command = "support"},
      MenuItem{.title = "Export Debug Logs...",
               .action = [&] { ran.push_back("export"); },
               .command = "export",
               .argument_action =
                   [&](std::string_view path) { ran.push_back("export " + std::string(path)); }},
      MenuItem{.title = "About", .action = [&] { ran.push_back("about"); }, .command = "about"},
      MenuItem{.separator = true},
      MenuItem{.title = "Quit",
               .action = [&] { ran.push_back("quit"); },
               .key_equivalent = "q",
               .command = "quit"},
  };
}

TEST(TerminalShellTest, PrintsTheMenuOnceAndRunsTypedCommands) {
  // The input covers case folding ("ABOUT"), trimming ("  support "), a CRLF line, an empty line
  // and an unknown command. It also covers an argument to a command that takes none and a final
  // "export" without a newline, which still runs.
  FakeTerminal terminal(
      "help\n  support \nABOUT\nexport\nexport /tmp/my logs.zip\r\n\nfrobnicate now\nabout "
      "me\nexport");
  std::vector<std::string> ran;
  {
    TerminalShell shell(terminal.options());
    shell.set_menu(recording_menu(ran));
    // The closing brace destroys the shell before the output is read, so every printed line is
    // there.
    shell.run();  // returns at the end of a terminal's input
  }
  // "help", the blank line, "frobnicate now" and "about me" run nothing, and the path keeps its
  // inner space.
  EXPECT_THAT(ran, ElementsAre("support", "about", "export", "export /tmp/my logs.zip", "export"));
  const std::string out = terminal.output();
  // set_menu prints the menu once, with the command to type after each item that has one; a
  // separator prints as ----.
  EXPECT_THAT(out, HasSubstr("menu: Version: 9.9.9\n"
                             "menu: Support  (type \"support\")\n"
                             "menu: Export Debug Logs...  (type \"export\" or \"export PATH\")\n"
                             "menu: About  (type \"about\")\n"
                             "menu: ----\n"
                             "menu: Quit  (type \"quit\")\n"));
  EXPECT_THAT(out, HasSubstr("commands:\n"
                             "  support      Support\n"
                             "  export       Export Debug Logs...\n"
                             "  export PATH  Export Debug Logs... to PATH\n"
                             "  about        About\n"
                             "  quit         Quit\n"
                             "  menu         the menu as it is now\n"
                             "  help         this list\n"));
  // Only the first word of an unknown line is quoted back, followed by every command word.
  EXPECT_THAT(out, HasSubstr("unknown command \"frobnicate\"; type one of: support, export, "
                             "export PATH, about, quit, menu, help\n"));
  EXPECT_THAT(out, HasSubstr("\"about\" takes no argument"));
}

TEST(TerminalShellTest, TheTerminalsOwnCommandsPrintWhatTheyReturn) {
  FakeTerminal terminal("WINDOWS\nwindows all\nhelp\n");
  {
    TerminalOptions options = terminal.options();
    // The command's result goes through the same replacement as titles, so the escape byte before
    // "]0;x" comes out as U+FFFD.
    options.extra_commands = {{.word = "windows", .description = "print the desktop", .run = [] {
                                 return std::string("Live\n  window \"\x1b]0;x\"\n");
                               }}};
    TerminalShell shell(std::move(options));
    shell.run();
  }
  // Extra commands also match in any case. The help list then holds only them and help, with the
  // word column padded to the longest word.
  EXPECT_EQ(terminal.output(),
            "Live\n  window \"\uFFFD]0;x\"\n"
            "\"windows\" takes no argument; type one of: windows, help\n"
            "commands:\n  windows  print the desktop\n  help     this list\n");
}

TEST(TerminalShellTest, EveryTitleIsOneSafeStatusLine) {
  FakeTerminal terminal("");
  {
    TerminalShell shell(terminal.options());
    shell.set_title("TF: Idle");
    // The newline, the escape byte and the lone lead byte \xC3 each become U+FFFD, so one title
    // stays one status line.
    shell.set_title("two\nlines \x1b[2J and \xC3");
    shell.set_menu({MenuItem{.title = "Version: 1"}});
  }
  EXPECT_EQ(terminal.output(),
            "status: TF: Idle\n"
            "status: two\uFFFDlines \uFFFD[2J and \uFFFD\n"
            "menu: Version: 1\n");
}

TEST(TerminalShellTest, EachListingOfTheMenuReadsTitlesAndCheckMarksAfresh) {
  FakeTerminal terminal("");
  // The state callback reads this variable by reference at each call, so edits between listings
  // show up.
  MenuItemState now{.title = "Start at Login", .checked = false};
  {
    TerminalShell shell(terminal.options());
    shell.set_menu({MenuItem{.title = "Start at Login",
                             .action = [] {},
                             .command = "login",
                             .state = [&] { return now; }}});
    // Changed behind the menu's back between two listings.
    now = {.title = "Start at Login (needs approval)", .checked = false};
    // handle_line feeds one line without run; "MENU" below shows that the word matches in any
    // case.
    shell.handle_line("menu");
    now = {.title = "Start at Login", .checked = true};
    shell.handle_line("MENU");
  }
  // The first line comes from set_menu itself, before the first change; [ ] and [x] show the
  // checked flag.
  EXPECT_EQ(terminal.output(),
            "menu: Start at Login [ ]  (type \"login\")\n"
            "menu: Start at Login (needs approval) [ ]  (type \"login\")\n"
            "menu: Start at Login [x]  (type \"login\")\n");
}

TEST(TerminalShellTest, AnAlertReadsItsAnswer) {
  const Alert alert{
      .message_text = "Tessaframe Update Available",
      .informative_text = "Version 2.0 is available.\nYou are running 1.0.",
      .buttons = {"Download", "Remind me later"},
  };
  struct Case {
    std::string_view input;
    long answer;
  };
  // An answer is a button number or a button's first word, in any case and trimmed. An empty line
  // or end of input picks Remind me later (1001). Other answers ask again: "3\nmaybe\nDownload\n"
  // rejects 3 and maybe, then returns 1000.
  const Case cases[] = {
      {"1\n", 1000},
      {"2\n", 1001},
      {"download\n", 1000},
      {" REMIND \n", 1001},
      {"\n", 1001},
      {"", 1001},
      {"3\nmaybe\nDownload\n", 1000},
      {"remind me later\n", 1001} /* not a first word: asked again, then the end */,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    FakeTerminal terminal(c.input);
    long answer = 0;
    {
      TerminalShell shell(terminal.options());
      answer = shell.run_alert(alert);
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_THAT(terminal.output(),
                HasSubstr("alert: Tessaframe Update Available\n"
                          "Version 2.0 is available.\nYou are running 1.0.\n"
                          "buttons:  1) Download  2) Remind me later\n"
                          "answer 1-2 or download, remind (empty: Remind me later): "));
  }
}

TEST(TerminalShellTest, AOneButtonAlertDoesNotWaitForAnAnswer) {
  FakeTerminal terminal("about\n");
  std::vector<std::string> ran;
  {
    TerminalShell shell(terminal.options());
    shell.set_menu(recording_menu(ran));
    // With one button the alert returns 1000 at once without reading input, so "about" is still
    // there for run.
    EXPECT_EQ(shell.run_alert(Alert{.message_text = "Done", .buttons = {"OK"}}), 1000);
    shell.run();
  }
  EXPECT_THAT(ran, ElementsAre("about"));  // the line was left for the menu
  EXPECT_THAT(terminal.output(), HasSubstr("alert: Done\nbuttons:  1) OK\n"));
}

TEST(TerminalShellTest, TheSavePanelAsksForAPathAndShowsTheDefault) {
  // mkdtemp fills in the XXXXXX in place, hence the writable data() buffer; a null return means no
  // directory was made.
  std::string pattern = (fs::temp_directory_path() / "tf-save-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path directory = pattern;
  const fs::path cwd = fs::current_path();
  const SavePanel panel{
      .title = "Export Debug Logs",
      .prompt = "Export",
      .default_file_name = "Tessaframe-debug-20240501T093000Z.zip",
      .allowed_extensions = {"zip"},
  };
  struct Case {
    std::string input;
    std::optional<fs::path> chosen;
  };
  // An empty answer gives the default name in the working directory, and a directory gets the
  // default name appended. A name without an extension gets .zip, an extension matching in another
  // case is kept as typed, and end of input cancels with nullopt.
  const Case cases[] = {
      {"\n", cwd / panel.default_file_name},
      {"logs.zip\n", cwd / "logs.zip"},
      {directory.string() + "\n", directory / panel.default_file_name},
      {"  " + (directory / "bundle").string() + " \n", directory / "bundle.zip"},
      {(directory / "b.ZIP").string() + "\n", directory / "b.ZIP"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    FakeTerminal terminal(c.input);
    std::optional<fs::path> chosen;
    {
      TerminalShell shell(terminal.options());
      chosen = shell.run_save_panel(panel);
    }
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_THAT(terminal.output(),
                HasSubstr("save: Export Debug Logs\nExport to (empty: " +
                          (cwd / panel.default_file_name).string() + "; end of input cancels): "));
  }
  fs::remove_all(directory);
}

TEST(TerminalShellTest, OpeningAUrlRunsTheSystemsOpener) {
  using RunResult = std::expected<util::ProcessOutput, std::string>;
  struct Case {
    std::string_view url;
    RunResult result;
    OpenUrlOutcome outcome;
    bool ran;
  };
  // Exit code 0 gives kOpened, a nonzero exit gives kRefused, and a runner error gives
  // kNoWorkspace. Non-URL text, option-like text and the empty string never reach the runner.
  const Case cases[] = {
      {"https://tessaframe.app/tessaframe/", util::ProcessOutput{0, "", ""},
       OpenUrlOutcome::kOpened, true},
      {"mailto:support@tessaframe.app", util::ProcessOutput{4, "", "no handler"},
       OpenUrlOutcome::kRefused, true},
      {"https://tessaframe.app/", std::unexpected("No such file or directory"),
       OpenUrlOutcome::kNoWorkspace, true},
      {"not a url", util::ProcessOutput{}, OpenUrlOutcome::kInvalidUrl, false},
      {"--help", util::ProcessOutput{}, OpenUrlOutcome::kInvalidUrl, false},
      {"", util::ProcessOutput{}, OpenUrlOutcome::kInvalidUrl, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    FakeTerminal terminal("");
    std::vector<std::vector<std::string>> commands;
    {
      TerminalShell shell(
          terminal.options([&](std::span<const std::string> argv, util::ChildOutput) {
            commands.emplace_back(argv.begin(), argv.end());
            return c.result;
          }));
      EXPECT_EQ(shell.open_url(c.url), c.outcome);
    }
    if (!c.ran) {
      EXPECT_THAT(commands, IsEmpty());
      EXPECT_THAT(terminal.output(), Not(HasSubstr("open:")));
      continue;
    }
#if defined(__APPLE__)
    const std::string opener = "open";
#else
    const std::string opener = "xdg-open";
#endif
    // The opener gets the URL as its only argument, and an "open:" line is printed whenever it
    // ran, whatever the outcome.
    EXPECT_THAT(commands, ElementsAre(ElementsAre(opener, std::string(c.url))));
    EXPECT_EQ(terminal.output(), "open: " + std::string(c.url) + "\n");
  }
}

}  // namespace
}  // namespace tessaframe::shell
