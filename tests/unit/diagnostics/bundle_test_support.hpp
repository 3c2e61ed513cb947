// Fixtures shared by the debug-bundle tests: a private temporary directory,
// a clock the test drives, stand-in programs written as small scripts, the
// environment changed for one test, and reading a zip back with libzip.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/export_clock.hpp"

namespace tessaframe::diagnostics::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tf-bundle-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& tail) const { return path_ / tail; }

 private:
  fs::path path_;
};

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// 2024-05-01T09:30:00.250Z: a fixed wall time, so names derived from it are known.
inline util::Timestamp fixed_wall_time() {
  using namespace std::chrono;
  return util::Timestamp(sys_days(2024y / May / 1) + 9h + 30min + 250ms);
}

// Time moves only when the code under test sleeps. `on_sleep` runs after each
// sleep with the number of sleeps so far: the device's side of a handshake
// or a fault injected mid-export.
class FakeClock final : public ExportClock {
 public:
  util::Timestamp wall_now() override { return wall; }
  std::chrono::steady_clock::time_point monotonic_now() override { return monotonic; }
  void sleep_for(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    wall += duration;
    monotonic += duration;
    if (on_sleep) on_sleep(sleeps.size());
  }
  // Back to the fixed wall time, no sleeps and no hook.
  void reset() {
    wall = fixed_wall_time();
    monotonic = {};
    sleeps.clear();
    on_sleep = nullptr;
  }
  std::chrono::milliseconds slept() const {
    std::chrono::milliseconds total{0};
    for (auto d : sleeps) total += d;
    return total;
  }

  util::Timestamp wall = fixed_wall_time();
  std::chrono::steady_clock::time_point monotonic{};
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void(std::size_t)> on_sleep;
};

// An executable shell script standing in for a system tool. Each run appends
// its arguments, one per line, and a line "--end--" to `args_log()`; then
// `body` runs.
class FakeProgram {
 public:
  FakeProgram(const fs::path& directory, std::string_view name, std::string_view body)
      : path_(directory / name), log_(directory / (std::string(name) + ".args")) {
    {
      std::ofstream out(path_, std::ios::trunc);
      out << "#!/bin/sh\n"
          << "printf '%s\\n' \"$@\" >> '" << log_.string() << "'\n"
          << "echo --end-- >> '" << log_.string() << "'\n"
          << body << "\n";
    }
    fs::permissions(path_, fs::perms::owner_all);
  }
  const fs::path& path() const { return path_; }

  // One vector of arguments per run, in order.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> result(1);
    std::istringstream in(read_text(log_));
    for (std::string line; std::getline(in, line);) {
      if (line == "--end--") {
        result.emplace_back();
      } else {
        result.back().push_back(line);
      }
    }
    result.pop_back();
    return result;
  }

 private:
  fs::path path_;
  fs::path log_;
};

// Sets (or with nullopt removes) one environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct ZipEntry {
  std::string content;
  std::uint16_t method = 0;  // ZIP_CM_*
  bool is_directory = false;
};

// Every entry of the archive by name; fails the test when it cannot be read.
inline std::map<std::string, ZipEntry> read_zip(const fs::path& path) {
  std::map<std::string, ZipEntry> entries;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "cannot open " << path << ": libzip error " << error;
    return entries;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      ADD_FAILURE() << "cannot stat entry " << i;
      continue;
    }
    ZipEntry entry;
    entry.method = stat.comp_method;
    const std::string name = stat.name;
    entry.is_directory = name.ends_with('/');
    if (!entry.is_directory) {
      zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
      if (file == nullptr) {
        ADD_FAILURE() << "cannot open entry " << name;
        continue;
      }
      entry.content.resize(stat.size);
      const zip_int64_t n = zip_fread(file, entry.content.data(), stat.size);
      if (n != static_cast<zip_int64_t>(stat.size)) ADD_FAILURE() << "short read of " << name;
      zip_fclose(file);
    }
    entries.emplace(name, std::move(entry));
  }
  zip_close(archive);
  return entries;
}

// The names of `directory`'s entries, sorted.
inline std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tessaframe::diagnostics::testing
