// What names a wrench, and the phrase file that adds the words of a language.
#include "platform/ax/wrench_phrases.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/platform/ax/ax_test_fixture.hpp"

namespace tessaframe::platform::testing {
namespace {

using ax::WrenchMatch;

// Built-in phrases match in any ASCII case. Extra phrases add other languages: the FENSTER row
// shows they are matched ignoring case, and the Japanese row shows they match inside longer
// non-ASCII text.
TEST(WrenchMatchTest, TextsAndIdentifiersAgainstEveryPhrase) {
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    std::string text;  // the description; the other texts are empty
    std::string identifier;
    bool by_text, by_identifier;
  };
  const Case cases[] = {
      {"built-in, any ASCII case", {}, "Show PLUG-IN Window", "", true, false},
      {"another language without its phrase", {}, "Plug-In-Fenster anzeigen", "", false, false},
      {"its phrase, in another case",
       {"plug-in-FENSTER"},
       "Plug-In-Fenster anzeigen",
       "",
       true,
       false},
      {"a phrase beyond ASCII",
       {"プラグインウィンドウ"},
       "プラグインウィンドウを表示",
       "",
       true,
       false},
      // Identifiers are compared on letters and digits alone.
      {"identifier in camel case", {}, "", "showPlugInWindow", false, true},
      {"identifier with separators", {}, "", "device.plugin_window.toggle", false, true},
      {"identifier naming an extra phrase",
       {"Device Editor"},
       "",
       "DeviceEditorToggle",
       false,
       true},
      {"identifier naming nothing", {}, "", "TrackActivator", false, false},
      // Punctuation alone folds to nothing and must not name every identifier.
      {"a phrase of punctuation", {"---"}, "", "TrackActivator", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // extra_phrases counts the phrases as given, including one made only of punctuation, which can
    // never name an identifier.
    const WrenchMatch match(c.extra);
    // Only the second text, the description, is set; the other three are empty.
    EXPECT_EQ(match.texts_name_wrench("", c.text, "", ""), c.by_text);
    EXPECT_EQ(match.identifier_names_wrench(c.identifier), c.by_identifier);
    EXPECT_EQ(match.extra_phrases(), c.extra.size());
  }
}

// parse_wrench_phrases returns one phrase per line. It trims spaces, tabs and carriage returns,
// drops blank lines and a leading byte-order mark, and replaces invalid UTF-8 with U+FFFD.
TEST(WrenchMatchTest, PhraseFileTextIsOnePhrasePerLine) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> phrases;
  };
  const Case cases[] = {
      {"lines, trimmed, blanks skipped",
       "  Plug-In-Fenster \n\n\t\nAfficher la fenêtre du plug-in",
       {"Plug-In-Fenster", "Afficher la fenêtre du plug-in"}},
      {"Windows line ends", "one\r\ntwo\r\n", {"one", "two"}},
      {"a byte-order mark first", "\xEF\xBB\xBFplug-in-fenster\n", {"plug-in-fenster"}},
      {"invalid UTF-8 replaced", "bad \xFF byte", {"bad \xEF\xBF\xBD byte"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ax::parse_wrench_phrases(c.text), c.phrases);
  }
}

// The file is read when it appears, read again when it changes, and
// forgotten when it goes; only its first 16 KiB count, in whole lines.
TEST(WrenchRecognitionTest, FollowsThePhraseFile) {
  // recognition keeps the file's path, and match() reflects the file's current contents at each
  // call, as the steps below show.
  const TempFile file("tf_wrench_phrases");
  ax::WrenchRecognition recognition(file.path());
  const auto recognizes = [&](std::string_view text) {
    return recognition.match().texts_name_wrench("", text, "", "");
  };
  EXPECT_FALSE(recognizes("Plug-In-Fenster anzeigen")) << "no file yet";
  // Built-in English phrases match whether or not the file exists.
  EXPECT_TRUE(recognizes("Show plug-in window"));

  file.write("plug-in-fenster\n");
  EXPECT_TRUE(recognizes("Plug-In-Fenster anzeigen"));

  file.write("afficher la fenêtre du plug-in\n");
  // A rewritten file replaces the earlier phrases instead of adding to them.
  EXPECT_FALSE(recognizes("Plug-In-Fenster anzeigen")) << "read again when it changed";
  EXPECT_TRUE(recognizes("Afficher la fenêtre du plug-in"));

  // Filler brings the text to just under kWrenchPhraseFileMaxBytes, so the next line straddles the
  // limit and the one after lies wholly beyond it.
  std::string long_file = "plug-in-fenster\n";
  while (long_file.size() < ax::kWrenchPhraseFileMaxBytes - 4) long_file += "filler line\n";
  long_file += "fenêtre du plug-in\n";  // crosses the limit
  long_file += "ventana del plug-in\n";
  file.write(long_file);
  EXPECT_TRUE(recognizes("Plug-In-Fenster anzeigen"));
  // A line cut by the limit is dropped entirely rather than kept as a fragment.
  EXPECT_FALSE(recognizes("Afficher la fenêtre du plug-in")) << "a line cut by the limit";
  EXPECT_FALSE(recognizes("Mostrar ventana del plug-in")) << "past the limit";

  std::filesystem::remove(file.path());
  EXPECT_FALSE(recognizes("Plug-In-Fenster anzeigen")) << "forgotten once gone";
  // Once the file is removed, no extra phrases remain.
  EXPECT_EQ(recognition.match().extra_phrases(), 0u);
}

// Where the README tells users to put it.
TEST(WrenchRecognitionTest, TheDefaultFileIsInTheConfigurationFolder) {
  // The path ends in Application Support/Tessaframe/wrench_phrases.txt.
  const std::filesystem::path file = ax::default_wrench_phrase_file();
  EXPECT_EQ(file.filename(), "wrench_phrases.txt");
  EXPECT_EQ(file.parent_path().filename(), "Tessaframe");
  EXPECT_EQ(file.parent_path().parent_path().filename(), "Application Support");
}

}  // namespace
}  // namespace tessaframe::platform::testing
