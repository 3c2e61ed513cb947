/*
 * Walks one debug-log export from choosing a destination to the closing alert. busy_title_over
 * makes a show/restore pair that share one version counter: show keeps the value the status title
 * returns, and restore hands it back to revert_if_current. The export flow finds its path, wraps
 * the blocking exporter call in that pair when both halves are set, and then reports the outcome.
 */
#include "shell/export_flow.hpp"

#include <cstdint>
#include <memory>

#include "diagnostics/debug_bundle.hpp"
#include "log/log.hpp"
#include "shell/log_targets.hpp"
#include "shell/menu_bar_helpers.hpp"
#include "util/text.hpp"

namespace tessaframe::shell {

namespace {

constexpr std::string_view kPanelTitle = "Export Debug Logs";

}  // namespace

ExportBusyTitle busy_title_over(StatusTitle& title) {
  // Both run on the main thread, one after the other.
  auto version = std::make_shared<std::uint64_t>(0);
  return ExportBusyTitle{
      [&title, version](std::string_view text) { *version = title.set_menu_bar_title(text); },
      [&title, version] { title.revert_if_current(*version); },
  };
}

void export_debug_logs_with_save_panel(StatusBar& bar, const ExportBusyTitle& busy,
                                       const BundleExporter& exporter,
                                       std::optional<std::filesystem::path> destination) {
  if (!destination) {
    destination = bar.run_save_panel(SavePanel{std::string(kPanelTitle), "Export",
                                               diagnostics::default_export_filename(), {"zip"}});
    if (!destination) return;
  }
  // Trimming turns a whitespace-only path, from the panel or the terminal, into an empty string,
  // so the check below catches it.
  const std::string path(util::trim(destination->string()));
  if (path.empty()) {
    show_message_alert(bar, kPanelTitle, "No destination was selected.");
    return;
  }

  // Decided once, so restore runs only when show ran; if either function is empty, the title is
  // never touched.
  const bool show_busy = busy.show && busy.restore;
  if (show_busy) busy.show(kExportingTitle);
  const auto exported = exporter(path);
  // Restored before any alert, since the alert blocks until it is closed and the busy title would
  // otherwise stay up meanwhile.
  if (show_busy) busy.restore();

  if (exported) {
    show_message_alert(bar, "Export Debug Logs Complete", "Saved debug bundle to:\n" + path);
    return;
  }
  TF_LOG(log::Level::Error, kExportLog, "failed exporting debug bundle",
         log::Field("error", exported.error()), log::Field("destination", path));
  show_message_alert(bar, "Export Debug Logs Failed",
                     "Could not export debug logs.\n\n" + exported.error());
}

}  // namespace tessaframe::shell
