/*
 * Implements the layout store. Each operation awaits the lock in read or write mode and works on
 * the id-keyed map. Readers receive copies, so callers never hold references into the map.
 */
#include "core/storage.hpp"

#include <utility>

namespace tessaframe::core {

boost::asio::awaitable<void> LayoutStorage::save_snapshot(LayoutSnapshot snapshot) {
  auto guard = co_await lock_.write();
  // The id is copied before the snapshot is moved into the map.
  const Uuid id = snapshot.id;
  snapshots_.insert_or_assign(id, std::move(snapshot));
}

boost::asio::awaitable<std::optional<LayoutSnapshot>> LayoutStorage::get_snapshot(Uuid id) {
  auto guard = co_await lock_.read();
  const auto it = snapshots_.find(id);
  if (it == snapshots_.end()) co_return std::nullopt;
  // The stored snapshot is copied into the result while the read guard is still held.
  co_return it->second;
}

boost::asio::awaitable<std::vector<LayoutSnapshot>> LayoutStorage::list_snapshots() {
  std::vector<LayoutSnapshot> copies;
  {
    auto guard = co_await lock_.read();
    copies.reserve(snapshots_.size());
    // Copies are made under the read lock, but handed back only after the lock is released.
    for (const auto& [id, snapshot] : snapshots_) copies.push_back(snapshot);
  }
  co_return copies;
}

boost::asio::awaitable<void> LayoutStorage::replace_snapshots(
    std::vector<LayoutSnapshot> snapshots) {
  // Built outside the lock so that readers wait only for the swap.
  std::unordered_map<Uuid, LayoutSnapshot> fresh;
  fresh.reserve(snapshots.size());
  for (auto& snapshot : snapshots) {
    const Uuid id = snapshot.id;
    fresh.insert_or_assign(id, std::move(snapshot));
  }
  std::unordered_map<Uuid, LayoutSnapshot> old;
  {
    auto guard = co_await lock_.write();
    // Swapping rather than assigning keeps the freeing of the previous content out of the locked
    // section.
    old.swap(snapshots_);
    snapshots_.swap(fresh);
  }
  // `old` is freed here, after the lock is released.
}

boost::asio::awaitable<bool> LayoutStorage::remove_snapshot(Uuid id) {
  auto guard = co_await lock_.write();
  // erase returns the number of entries removed, which is 0 or 1 for a map with unique keys.
  co_return snapshots_.erase(id) > 0;
}

}  // namespace tessaframe::core
