/*
 * Tests two ways of archiving a debug bundle folder. zip_with_ditto runs a ditto program with
 * fixed arguments and turns its exit status or launch failure into an error string.
 * zip_with_libzip, built off Apple only, writes the archive through libzip loaded at run time,
 * optionally from a given list of library names. On failure it returns a prefixed error and leaves
 * no archive behind. The archives are read back with read_zip.
 */
#include "diagnostics/zip_writer.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "unit/diagnostics/bundle_test_support.hpp"

namespace tessaframe::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::FakeProgram;
using testing::TempDir;

// The destination holds a space and must reach ditto as one argument. -c -k make a zip archive and
// --keepParent keeps the folder name as its top level.
TEST(ZipWithDittoTest, RunsDittoWithTheFixedArgumentsAndReportsItsExitCode) {
  TempDir dir;
  const auto root = dir / "stage/Tessaframe-debug";
  const auto destination = dir / "out dir/bundle.zip";

  const FakeProgram ditto(dir.path(), "ditto", "exit 0");
  ASSERT_TRUE(zip_with_ditto(root, destination, ditto.path().string()).has_value());
  const std::vector<std::vector<std::string>> expected = {
      {"-c", "-k", "--sequesterRsrc", "--keepParent", root.string(), destination.string()}};
  EXPECT_EQ(ditto.runs(), expected);

  // A nonzero exit is reported with its code, death by signal as −1, and a missing program as a
  // launch failure.
  const FakeProgram failing(dir.path(), "ditto-fails", "exit 3");
  EXPECT_EQ(zip_with_ditto(root, destination, failing.path().string()).error(),
            "ditto failed creating debug bundle (exit code 3)");
  const FakeProgram killed(dir.path(), "ditto-killed", "kill -KILL $$");
  EXPECT_EQ(zip_with_ditto(root, destination, killed.path().string()).error(),
            "ditto failed creating debug bundle (exit code -1)");
  EXPECT_EQ(zip_with_ditto(root, destination, (dir / "no-ditto").string()).error(),
            "failed to execute ditto for debug bundle");
}

#if !defined(__APPLE__)  // the product has no libzip writer there
// The archive starts at the folder itself, with a trailing-slash entry for every directory. The
// symlink to a file outside the root must not be followed or stored.
TEST(ZipWithLibzipTest, KeepsTheFolderAsTopLevelDeflatesFilesAndLeavesLinksOut) {
  TempDir dir;
  const auto root = dir / "Tessaframe-debug";
  testing::write_text(root / "manifest.json", "{}\n");
  testing::write_text(root / "helper/logs/empty.jsonl", "");
  testing::write_text(root / "notes/a.txt", std::string(5000, 'a'));
  testing::write_text(dir / "outside.txt", "must not be archived");
  fs::create_symlink(dir / "outside.txt", root / "link.txt");

  ASSERT_TRUE(zip_with_libzip(root, dir / "out.zip").has_value());
  const auto entries = testing::read_zip(dir / "out.zip");
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Tessaframe-debug/", "Tessaframe-debug/helper/",
                       "Tessaframe-debug/helper/logs/", "Tessaframe-debug/helper/logs/empty.jsonl",
                       "Tessaframe-debug/manifest.json", "Tessaframe-debug/notes/",
                       "Tessaframe-debug/notes/a.txt"}));
  // The 5,000-byte file must come back unchanged and be stored with deflate. The empty file still
  // gets an entry.
  EXPECT_EQ(entries.at("Tessaframe-debug/notes/a.txt").content, std::string(5000, 'a'));
  EXPECT_EQ(entries.at("Tessaframe-debug/notes/a.txt").method, ZIP_CM_DEFLATE);
  EXPECT_EQ(entries.at("Tessaframe-debug/helper/logs/empty.jsonl").content, "");
}

// An existing destination is refused rather than overwritten. A missing root fails without
// creating the new archive.
TEST(ZipWithLibzipTest, NamesTheZipWriterWhenItFails) {
  TempDir dir;
  const auto root = dir / "Tessaframe-debug";
  testing::write_text(root / "manifest.json", "{}\n");
  testing::write_text(dir / "exists.zip", "x");

  const auto existing = zip_with_libzip(root, dir / "exists.zip");
  ASSERT_FALSE(existing.has_value());
  EXPECT_TRUE(existing.error().starts_with("zip writer failed creating debug bundle: "))
      << existing.error();
  const auto missing_root = zip_with_libzip(dir / "absent", dir / "new.zip");
  ASSERT_FALSE(missing_root.has_value());
  EXPECT_TRUE(missing_root.error().starts_with("zip writer failed creating debug bundle: "))
      << missing_root.error();
  EXPECT_FALSE(fs::exists(dir / "new.zip"));
}

// libzip is opened on first use: a host without it (or with something else
// under its name) gets an error reply and no file, never a crash.
TEST(ZipWithLibzipTest, FailsCleanlyWhenLibzipCannotBeLoaded) {
  TempDir dir;
  const auto root = dir / "Tessaframe-debug";
  testing::write_text(root / "manifest.json", "{}\n");

  // Library names are tried in order: one absent, one present but without zip_open, both, or none
  // at all.
  const std::array<const char*, 1> absent{"libtessaframe-no-such-zip.so"};
  const std::array<const char*, 1> not_libzip{"libc.so.6"};
  const std::array<const char*, 2> absent_then_not_libzip{"libtessaframe-no-such-zip.so",
                                                          "libc.so.6"};
  const struct {
    std::span<const char* const> names;
    std::string reason;  // part of the error after the fixed prefix
  } cases[] = {
      {absent, "libtessaframe-no-such-zip.so"},
      {not_libzip, "libc.so.6 has no zip_open"},
      {absent_then_not_libzip, "libc.so.6 has no zip_open"},
      {{}, "no library name to try"},
  };
  // Every case reuses out.zip; that works only because a failed load never creates it.
  for (const auto& c : cases) {
    const auto destination = dir / "out.zip";
    const auto zipped = zip_with_libzip(root, destination, c.names);
    ASSERT_FALSE(zipped.has_value()) << c.reason;
    EXPECT_TRUE(zipped.error().starts_with(
        "zip writer failed creating debug bundle: libzip could not be loaded ("))
        << zipped.error();
    // The reason names the last library that failed, so "absent then libc" reports libc's missing
    // symbol.
    EXPECT_NE(zipped.error().find(c.reason), std::string::npos) << zipped.error();
    EXPECT_FALSE(fs::exists(destination)) << c.reason;
  }
}
#endif

}  // namespace
}  // namespace tessaframe::diagnostics
