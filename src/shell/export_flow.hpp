// "Export Debug Logs...": asks where to save (unless the terminal shell was
// given a path), runs the export, and tells the user how it went. Main
// thread: the export blocks it for up to about 10 s, so the status title
// says "TF: Exporting…" meanwhile.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/status_bar.hpp"
#include "shell/status_title.hpp"

namespace tessaframe::shell {

inline constexpr std::string_view kExportingTitle = "TF: Exporting\u2026";

// How the flow marks the status title busy while the export blocks the main
// thread. `show` must go through the application's counted title setter, so
// that the revert of an older transient title cannot replace the busy title
// meanwhile; `restore` returns the title to its resting state afterwards.
// Without both functions the title is left alone.
struct ExportBusyTitle {
  std::function<void(std::string_view title)> show;
  std::function<void()> restore;
};

// The busy title over the application's status title: shown as a title of
// its own (so a pending revert of an older transient title no longer applies),
// then back to the idle title unless a newer title came meanwhile (a
// set_status during the export keeps its text). `title` must outlive the
// result.
ExportBusyTitle busy_title_over(StatusTitle& title);

using BundleExporter =
    std::function<std::expected<void, std::string>(const std::filesystem::path& destination)>;

// With no `destination`, runs the save panel (title "Export Debug Logs",
// prompt "Export", the default bundle name, zip only); cancelling it ends the
// flow silently. A destination that is blank after trimming gets the "No
// destination was selected." alert. Otherwise exports to the trimmed path
// and shows the success alert, or logs ERROR "failed exporting debug bundle"
// (fields error, destination) and shows the failure alert. `exporter` must
// not be empty.
void export_debug_logs_with_save_panel(StatusBar& bar, const ExportBusyTitle& busy,
                                       const BundleExporter& exporter,
                                       std::optional<std::filesystem::path> destination = std::nullopt);

}  // namespace tessaframe::shell
