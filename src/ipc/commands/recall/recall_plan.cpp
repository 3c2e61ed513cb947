#include "ipc/commands/recall/recall_plan.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/window_id.hpp"
#include "ipc/commands/recall/identity_keys.hpp"
#include "util/text.hpp"

namespace tessaframe::ipc::commands {
namespace {

// Whether the music application owns the window: by the application named in
// its id, or by its stored application name.
bool belongs_to_live(const core::LayoutWindowState& window) {
  const auto id = core::decode_window_id(window.window_id);
  return (id && is_live_app_name(id->app_name)) || is_live_app_name(window.app_name);
}

std::string metadata_details(const std::vector<core::LayoutWindowState>& restore_list,
                             const std::vector<std::size_t>& plugins) {
  std::string details;
  for (std::size_t n = 0; n < plugins.size(); ++n) {
    const core::LayoutWindowState& window = restore_list[plugins[n]];
    const auto problem = validate_plugin_window_metadata(window);
    if (!problem) continue;
    if (!details.empty()) details += " | ";
    details += '#';
    details += std::to_string(n);
    details += " title='";
    details += window.title;
    details += "': ";
    details += *problem;
  }
  return details;
}

// Members of a duplicate group in the order the device reopens them: by
// instance key (trimmed, ASCII lower-cased, absent as empty), ties in layout order.
void sort_by_instance_key(std::vector<std::size_t>& members,
                          const std::vector<core::LayoutWindowState>& restore_list) {
  std::vector<std::pair<std::string, std::size_t>> keyed;
  keyed.reserve(members.size());
  for (const std::size_t index : members) {
    const auto& key = restore_list[index].plugin_instance_key;
    keyed.emplace_back(key ? util::ascii_lower(util::trim(*key)) : std::string(), index);
  }
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, std::size_t>::first);
  for (std::size_t i = 0; i < keyed.size(); ++i) members[i] = keyed[i].second;
}

}  // namespace

std::expected<RecallPlan, std::string> plan_recall(const core::LayoutSnapshot& layout,
                                                   std::span<const core::WindowInfo> open_windows) {
  RecallPlan plan;
  plan.restore_list.reserve(layout.windows.size());
  for (const auto& window : layout.windows) {
    if (belongs_to_live(window)) plan.restore_list.push_back(window);
  }
  const auto& restore_list = plan.restore_list;

  // The plug-in list, as positions in the restore list.
  std::vector<std::size_t> plugins;
  plugins.reserve(restore_list.size());
  for (std::size_t i = 0; i < restore_list.size(); ++i) {
    if (is_plugin_window_title(restore_list[i].title)) plugins.push_back(i);
  }

  if (std::string details = metadata_details(restore_list, plugins); !details.empty()) {
    return std::unexpected(std::move(details));
  }

  // Groups by title key, each in plug-in list order, and the keys in order of
  // first appearance. Pointers into an unordered_map survive rehashing.
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  groups.reserve(plugins.size());
  std::vector<std::pair<const std::string, std::vector<std::size_t>>*> key_order;
  key_order.reserve(plugins.size());
  for (const std::size_t index : plugins) {
    auto [it, inserted] =
        groups.try_emplace(normalize_plugin_window_title_key(restore_list[index].title));
    if (inserted) key_order.push_back(&*it);
    it->second.push_back(index);
  }

  for (auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    plan.duplicate_keys.insert(key);
    sort_by_instance_key(members, restore_list);
  }

  // Open plug-in windows by title key, titles in listing order.
  std::unordered_map<std::string, std::vector<std::string_view>> live_groups;
  live_groups.reserve(open_windows.size());
  for (const auto& window : open_windows) {
    if (!is_live_plugin_window(window)) continue;
    live_groups[normalize_plugin_window_title_key(window.title)].push_back(window.title);
  }

  for (const auto& [key, titles] : live_groups) {
    std::size_t to_close = titles.size();
    if (!plan.duplicate_keys.contains(key)) {
      const auto group = groups.find(key);
      const std::size_t expected = group == groups.end() ? 0 : group->second.size();
      to_close = titles.size() > expected ? titles.size() - expected : 0;
    }
    // The first ones in listing order go; the last ones stay to be placed.
    for (std::size_t i = 0; i < to_close; ++i) plan.close_list.emplace_back(titles[i]);
  }
  std::ranges::sort(plan.close_list);

  for (const auto* entry : key_order) {
    const auto& [key, members] = *entry;
    if (plan.duplicate_keys.contains(key)) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        core::LayoutWindowState& copy = plan.open_plan.emplace_back(restore_list[members[i]]);
        copy.title_instance_ordinal = static_cast<std::uint32_t>(i);
      }
    } else if (!live_groups.contains(key)) {
      plan.open_plan.push_back(restore_list[members.front()]);
    }
  }
  return plan;
}

}  // namespace tessaframe::ipc::commands
