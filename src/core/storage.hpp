// The in-memory store of layouts, keyed by snapshot id. Each operation takes
// the asynchronous lock once (a waiting command suspends; no worker thread
// blocks), works on the map and releases the lock before it returns.
// Readers get copies. None of the operations can fail.
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async_rw_lock.hpp"
#include "core/models.hpp"
#include "core/uuid.hpp"

namespace tessaframe::core {

class LayoutStorage {
 public:
  // Inserts under snapshot.id, replacing any snapshot with that id.
  boost::asio::awaitable<void> save_snapshot(LayoutSnapshot snapshot);
  boost::asio::awaitable<std::optional<LayoutSnapshot>> get_snapshot(Uuid id);
  // Copies of all snapshots, in the map's (unspecified) order.
  boost::asio::awaitable<std::vector<LayoutSnapshot>> list_snapshots();
  // Removes everything, then inserts in order (of several with one id the last wins).
  boost::asio::awaitable<void> replace_snapshots(std::vector<LayoutSnapshot> snapshots);
  // Whether a snapshot was there.
  boost::asio::awaitable<bool> remove_snapshot(Uuid id);

 private:
  AsyncRwLock lock_;
  std::unordered_map<Uuid, LayoutSnapshot> snapshots_;
};

}  // namespace tessaframe::core
