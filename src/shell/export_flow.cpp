#include "shell/export_flow.hpp"

#include "diagnostics/debug_bundle.hpp"
#include "log/log.hpp"
#include "util/text.hpp"

namespace tessaframe::shell {

namespace {

constexpr std::string_view kLogTarget = "diagnostics";
constexpr std::string_view kPanelTitle = "Export Debug Logs";

void show_message(StatusBar& bar, std::string message, std::string informative) {
  bar.run_alert(Alert{std::move(message), std::move(informative), {"OK"}});
}

}  // namespace

void export_debug_logs_with_save_panel(StatusBar& bar, const ExportBusyTitle& busy,
                                       const BundleExporter& exporter,
                                       std::optional<std::filesystem::path> destination) {
  if (!destination) {
    destination = bar.run_save_panel(SavePanel{std::string(kPanelTitle), "Export",
                                               diagnostics::default_export_filename(), {"zip"}});
    if (!destination) return;
  }
  const std::string path(util::trim(destination->string()));
  if (path.empty()) {
    show_message(bar, std::string(kPanelTitle), "No destination was selected.");
    return;
  }

  const bool show_busy = busy.show && busy.restore;
  if (show_busy) busy.show(kExportingTitle);
  const auto exported = exporter(path);
  if (show_busy) busy.restore();

  if (exported) {
    show_message(bar, "Export Debug Logs Complete", "Saved debug bundle to:\n" + path);
    return;
  }
  TF_LOG(log::Level::Error, kLogTarget, "failed exporting debug bundle",
         log::Field("error", exported.error()), log::Field("destination", path));
  show_message(bar, "Export Debug Logs Failed",
               "Could not export debug logs.\n\n" + exported.error());
}

}  // namespace tessaframe::shell
