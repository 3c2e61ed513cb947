/*
 * Runs the launch-time update check as a chain: the installed version comes from the UpdateCheck's
 * version source, curl fetches the manifest through its process runner, the manifest's trimmed
 * version is compared with the installed one, and only a newer version with a download URL reaches
 * the alert. Each stage returns an expected holding an optional. That keeps three outcomes apart
 * on the way up: a hard error as text, which the caller logs once; a non-offer as nullopt, already
 * logged; and a result.
 */
#include "shell/update_check.hpp"

#include <cstdlib>
#include <utility>

#include "core/app_version.hpp"
#include "log/log.hpp"
#include "shell/log_targets.hpp"
#include "shell/menu_bar_helpers.hpp"
#include "shell/release_version.hpp"
#include "shell/url_text.hpp"
#include "util/text.hpp"

namespace tessaframe::shell {

std::string update_manifest_url() {
  const char* value = std::getenv(std::string(kUpdateUrlEnvVar).c_str());
  // An empty variable counts as unset and gives the default without a warning.
  if (value == nullptr || *value == '\0') return std::string(kDefaultManifestUrl);
  const std::string_view url = util::trim(value);
  // is_web_url refuses text starting with "-", so a value that passes cannot be taken by curl as
  // an option. The trimmed view points into the environment, so it is copied before returning.
  if (is_web_url(url)) return std::string(url);
  TF_LOG(log::Level::Warn, kUpdateCheckLog,
         "ignoring VELLORAN_UPDATE_URL that is not an http or https URL",
         {"url", util::sanitize_utf8(value)});
  return std::string(kDefaultManifestUrl);
}

UpdateCheck default_update_check() {
  return UpdateCheck{
      .app_version = [] { return core::current_app_version(); },
      .run_process = system_process_runner(),
      .manifest_url = update_manifest_url(),
  };
}

std::vector<std::string> curl_arguments(std::string_view current_version, std::string_view url) {
  // --fail makes curl exit non-zero on an HTTP error status, which fetch_release_manifest treats
  // as a logged non-offer. The two time limits keep the check on the main thread to a few seconds,
  // and the URL goes last as the only positional argument.
  return {"curl",
          "--silent",
          "--show-error",
          "--location",
          "--fail",
          "--max-time",
          "4",
          "--connect-timeout",
          "2",
          "--header",
          "Accept: application/json",
          "--user-agent",
          "Tessaframe/" + std::string(current_version),
          std::string(url)};
}

std::expected<std::optional<core::ReleaseManifest>, std::string> fetch_release_manifest(
    std::string_view current_version, const UpdateCheck& check) {
  const auto argv = curl_arguments(current_version, check.manifest_url);
  auto ran = check.run_process(argv, util::ChildOutput::kCapture);
  if (!ran) return std::unexpected("failed to execute curl for update check: " + ran.error());
  if (ran->exit_code != 0) {
    const std::string error_text = util::sanitize_utf8(ran->standard_error);
    TF_LOG(log::Level::Warn, kUpdateCheckLog, "update check request failed",
           {"exit_code", ran->exit_code}, {"stderr", util::trim(error_text)});
    // A failed request is logged here and returned as nullopt, not as an error, so the caller does
    // not log it a second time.
    return std::nullopt;
  }
  auto manifest = core::read_release_manifest(ran->standard_output);
  if (!manifest) {
    return std::unexpected("failed to parse update manifest JSON: " + manifest.error().message);
  }
  return std::move(*manifest);
}

std::expected<std::optional<AvailableUpdate>, std::string> fetch_available_update(
    std::string_view current_version, const UpdateCheck& check) {
  auto fetched = fetch_release_manifest(current_version, check);
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  // The request failed and was already logged: nothing to offer.
  if (!*fetched) return std::nullopt;
  const core::ReleaseManifest& manifest = **fetched;

  const std::string_view latest = util::trim(manifest.version);
  if (latest.empty()) {
    TF_LOG(log::Level::Warn, kUpdateCheckLog, "update manifest is missing a version");
    return std::nullopt;
  }
  // An equal or older version offers nothing and is not logged.
  if (!is_newer_version(latest, current_version)) return std::nullopt;
  auto download_url = choose_download_url(manifest);
  if (!download_url) {
    TF_LOG(log::Level::Warn, kUpdateCheckLog,
           "new version found but download URL was missing in manifest");
    return std::nullopt;
  }
  return AvailableUpdate{.version = std::string(latest), .download_url = std::move(*download_url)};
}

void show_available_update_prompt(StatusBar& bar, const AvailableUpdate& update,
                                  std::string_view current_version) {
  // The answer is only compared with kAlertFirstButton. "Remind me later" is the last button, so
  // in the terminal shell an empty line or the end of input picks it and opens nothing.
  const long answer = bar.run_alert(Alert{
      .message_text = std::string(kUpdateAlertTitle),
      .informative_text = "Version " + update.version + " is available.\nYou are running " +
                          std::string(current_version) + ".",
      .buttons = {std::string(kDownloadButton), std::string(kRemindLaterButton)},
  });
  if (answer == kAlertFirstButton) open_url(bar, update.download_url);
}

void maybe_prompt_for_available_update(StatusBar& bar, const UpdateCheck& check) {
  // The version is read first; without it curl is never run, since the user agent and the
  // comparison both need it.
  const auto current = check.app_version();
  if (!current) {
    TF_LOG(log::Level::Error, kUpdateCheckLog, "local app version is unavailable; update check aborted",
           {"error", current.error()});
    return;
  }
  const auto update = fetch_available_update(*current, check);
  if (!update) {
    TF_LOG(log::Level::Warn, kUpdateCheckLog, "update check failed", {"error", update.error()});
    return;
  }
  // No newer version, or a stage that already logged why: end quietly.
  if (!*update) return;
  TF_LOG(log::Level::Info, kUpdateCheckLog, "new helper update available", {"current_version", *current},
         {"latest_version", (*update)->version});
  show_available_update_prompt(bar, **update, *current);
}

}  // namespace tessaframe::shell
