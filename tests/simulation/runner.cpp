/*
 * Plays a schedule of commands and world events through the helper's command dispatcher on a
 * simulated desktop, twice: once with the written recall routine and once with recalls asking for
 * the fast strategy. A Run owns one io_context that runs every connection's coroutine and every
 * blocking-pool task. TaskExecutor reports each task's start and end back to the Run, which
 * charges virtual time to the request, counts tasks toward pending events and fires the events
 * that come due. Each reply is checked by the oracle, against a model of the stored layouts, and
 * for previews followed by recalls, and the first failure of a play is kept. The two plays' recall
 * and preview replies are then compared up to where the plays may part, and the final desktop only
 * if they never part. reduce shrinks a failing schedule by rerunning it without one step at a
 * time.
 */
#include "simulation/runner.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/blocking_pool.hpp"
#include "core/commands.hpp"
#include "core/models.hpp"
#include "core/registry.hpp"
#include "core/storage.hpp"
#include "ipc/commands/app_state.hpp"
#include "ipc/commands/dispatcher.hpp"
#include "log/log.hpp"
#include "platform/ax/operations.hpp"
#include "platform/ax/stall_guard.hpp"
#include "platform/ax/trust_cache.hpp"
#include "platform/ax/window_controller.hpp"
#include "simulation/oracle.hpp"
#include "simulation/trace_text.hpp"
#include "simulation/world.hpp"

namespace tessaframe::simulation {

namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Sent as the layout id when a step refers to a known layout but no layout id has been learnt yet.
constexpr const char* kUnknownLayout = "00000000-0000-4000-8000-000000000000";
// Parting point of a play that met nothing timing-dependent; parting returns it only when both
// orders also match entirely, and only then is the final desktop compared.
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

class Run;

// Stands in for the blocking pool's threads: a task is posted to the run's
// one io_context, and the run hears when it starts and ends, to charge its
// virtual time to the connection and let due events happen between tasks.
struct TaskExecutor {
  // The run to report to, and the connection whose request the task's time and changes are charged
  // to.
  Run* run = nullptr;
  std::uint32_t connection = 0;

  asio::execution_context& query(asio::execution::context_t) const noexcept;
  // Tells asio that execute does not run the function inline; execute posts it, so it runs later
  // as a handler of the run's io_context.
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  TaskExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }
  template <typename F>
  void execute(F f) const;
  // Executors compare equal only for the same run and connection, so tasks of different
  // connections are not treated as interchangeable.
  friend bool operator==(const TaskExecutor& a, const TaskExecutor& b) noexcept {
    return a.run == b.run && a.connection == b.connection;
  }
};

// One request in flight. It lives in send's coroutine frame, and its connection's current points
// at it while dispatch runs, so task_ended and fire can add to its observation.
struct Request {
  Observation seen;
  std::string command;
  bool changes_windows = false;
  bool changes_store = false;
  // Summed over all the request's tasks and copied into seen.task_time once the reply is in.
  milliseconds task_time{0};
};

// Each connection has its own pool whose executor carries the connection index, so work is charged
// per connection, while storage, registry and trust are shared with the others.
struct Connection {
  std::uint32_t index = 0;
  std::unique_ptr<core::BlockingPool> pool;
  ipc::commands::AppState state;
  std::deque<Step> queue;
  // True while a drain coroutine works through the queue; play spawns a new drain only when it is
  // false.
  bool busy = false;
  Request* current = nullptr;
  // Counts this connection's requests to number their ids, as in c1-3 for connection 1's third
  // request.
  std::size_t sent = 0;
};

struct PendingEvent {
  // Counts down by one at the end of each window task of any connection; the event fires when it
  // reaches zero.
  std::uint32_t tasks_left = 0;
  Event event;
  std::size_t step = 0;  // its index in the schedule
};

// A request of one of these commands marks every other connection's current request as disturbed
// whenever one of its tasks ends.
bool changes_windows(const std::string& command) {
  return command == "recall" || command == "open_plugin_window" ||
         command == "enforce_wrench_state" || command == "focus";
}

bool changes_store(const std::string& command) {
  return command == "snapshot" || command == "restore_snapshot" ||
         command == "restore_state_blob" || command == "delete_snapshot";
}

// What one play leaves for the comparison of the two.
struct Play {
  RunResult result;
  // Each recall's and preview's reply in the order they came, by request id,
  // "bounds_read" left out; with the length of `order` when it came.
  std::vector<std::pair<std::size_t, std::string>> recall_replies;
  // The open windows at the end, sorted.
  std::vector<std::string> desktop;
  // Set when the play met something that may make the strategies differ,
  // with the length of `order` then: the plays may part from there on.
  std::optional<std::string> timing_dependent;
  // Stays kNever when nothing timing-dependent was met during the play.
  std::size_t parts_at = kNever;
  // Where the world's events and the commands that touch windows or layouts
  // began and ended, in order. The steps are taken after a count of the
  // runtime's handlers and events come due after a count of window tasks;
  // the strategies split a recall into different numbers of both, so the
  // two plays are compared only where this order is the same.
  std::vector<std::string> order;
};

// Commands that read or drive windows through the application.
bool uses_windows(const std::string& command) {
  return changes_windows(command) || command == "preview_recall" || command == "snapshot" ||
         command == "list_windows";
}

// Commands whose order against each other decides what the others see.
bool ordered(const std::string& command) {
  return uses_windows(command) || changes_store(command);
}

// For example, a window titled Mixer at 10,20 of 300 by 200 that is minimized reads "\"Mixer\" at
// 10,20 300x200 minimized".
std::string window_text(const WindowView& w) {
  return "\"" + w.title + "\" at " + std::to_string(w.bounds.x) + "," + std::to_string(w.bounds.y) +
         " " + std::to_string(w.bounds.width) + "x" + std::to_string(w.bounds.height) +
         (w.minimized ? " minimized" : "");
}

class Run {
 public:
  // All connections share the world's desktop through one AX layer, one store, one registry, one
  // trust cache and one wrench lock; a schedule asking for zero connections still gets one.
  Run(const Schedule& schedule, bool trace, core::RecallStrategy strategy)
      : schedule_(schedule), world_(schedule.scene), tracing_(trace), strategy_(strategy) {
    const auto desktop = world_.desktop();
    platform::ax::set_messaging_timeout_at_start(*desktop);
    ax_ = std::make_shared<platform::ax::AxLayerOperations>(desktop);
    storage_ = std::make_shared<core::LayoutStorage>();
    registry_ = std::make_shared<core::WindowRegistry>();
    // The trust cache reads the desktop's virtual clock, so its timing follows the simulation and
    // not the wall clock.
    trust_ = std::make_shared<platform::ax::TrustCache>(desktop, [desktop] { return desktop->now(); });
    const auto wrench_lock = std::make_shared<core::AsyncRwLock>();
    for (std::uint32_t i = 0; i < std::max<std::uint32_t>(1, schedule.connections); ++i) {
      auto c = std::make_unique<Connection>();
      c->index = i;
      c->pool = std::make_unique<core::BlockingPool>(asio::any_io_executor(TaskExecutor{this, i}));
      c->state = {.controller = std::make_shared<platform::ax::MacOsWindowController>(ax_, *c->pool),
                  .storage = storage_,
                  .registry = registry_,
                  .ax = ax_,
                  .blocking = c->pool.get(),
                  .displays = world_.displays(),
                  .status = nullptr,
                  .trust = trust_,
                  .description = nullptr,
                  .wrench_lock = wrench_lock};
      connections_.push_back(std::move(c));
    }
  }

  asio::io_context& io() { return io_; }

  // Schedules each step in order, lets up to step.gap ready handlers run after it, then runs
  // everything left to completion before building the play's result.
  Play play() {
    if (tracing_) {
      line("scene " + std::to_string(schedule_.connections) + " connection(s); " +
           describe_scene(schedule_.scene));
    }
    for (std::size_t index = 0; index < schedule_.steps.size(); ++index) {
      const Step& step = schedule_.steps[index];
      if (step.kind == Step::Kind::Event) {
        // An event with after_tasks zero fires at once; otherwise it waits for that many window
        // tasks to end.
        if (step.after_tasks == 0) {
          fire(step.event, index);
        } else {
          pending_.push_back({step.after_tasks, step.event, index});
        }
      } else {
        // Steps name connections modulo the connection count, so with two connections
        // step.connection 5 goes to c1.
        Connection& c = *connections_[step.connection % connections_.size()];
        c.queue.push_back(step);
        // A drain already running takes the new step from the queue itself, so a second drain is
        // not spawned.
        if (!c.busy) {
          c.busy = true;
          asio::co_spawn(io_, drain(c), [this](std::exception_ptr e) { crashed(e); });
        }
      }
      // The io_context stops once it runs out of ready handlers, so it must be restarted before
      // polling again; polling stops early when nothing is ready.
      io_.restart();
      for (std::uint32_t i = 0; i < step.gap; ++i) {
        if (io_.poll_one() == 0) break;
      }
    }
    io_.restart();
    io_.run();
    for (const auto& c : connections_) {
      // A connection still busy or holding steps after run returns never got a reply to some
      // request.
      if (c->busy || !c->queue.empty()) {
        fail("one_reply_per_request",
             "connection c" + std::to_string(c->index) + " still waits for a reply at the end");
      }
    }
    for (const PendingEvent& p : pending_) {
      // Events that never came due are only traced, not treated as a failure.
      if (tracing_) line(std::string("! ") + event_name(p.event.kind) + " never came due");
    }
    observe();
    if (!world_.settled()) timing_dependent("a press was still taking effect at the end");
    Play out;
    for (const WindowView& w : world_.windows()) {
      if (w.open) out.desktop.push_back(window_text(w));
    }
    // Sorted so compare_plays can binary_search one play's desktop for the other's windows.
    std::sort(out.desktop.begin(), out.desktop.end());
    out.result.trace = std::move(trace_);
    out.result.failure = std::move(failure_);
    out.recall_replies = std::move(recall_replies_);
    out.order = std::move(order_);
    out.timing_dependent = std::move(timing_dependent_);
    out.parts_at = parts_at_;
    return out;
  }

  // Records the counters at the start of a task so task_ended can take differences.
  void task_started(std::uint32_t) {
    task_began_ = world_.desktop()->elapsed();
    calls_before_task_ = world_.desktop()->application_calls();
    changes_before_task_ = world_.desktop()->application_changes();
    latency_of_task_ = world_.latency();
  }

  void task_ended(std::uint32_t connection) {
    // What an application that answers each call late adds is the
    // application's doing, not the helper's waiting: the budget is checked
    // without it. (A call that runs into the messaging timeout costs the
    // timeout, which the budget allows once.)
    const std::size_t calls = world_.desktop()->application_calls() - calls_before_task_;
    // For example, with a latency of 300 ms, 4 calls and 1500 ms elapsed, slow is 1200 ms and the
    // task is charged 300 ms; latency is capped at 1000 ms per call.
    const milliseconds slow = std::min(latency_of_task_, milliseconds(1000)) *
                              static_cast<std::int64_t>(calls);
    const auto spent =
        duration_cast<milliseconds>(world_.desktop()->elapsed() - task_began_) - slow;
    // Indexed by connection number, and summed by tasks_of_others.
    ++tasks_by_connection_[connection];
    Request* own = connections_[connection]->current;
    if (own) {
      own->seen.changes_sent += world_.desktop()->application_changes() - changes_before_task_;
      own->task_time += spent;
      own->seen.longest_task = std::max(own->seen.longest_task, spent);
    }
    for (const auto& c : connections_) {
      // Only a task of a window-changing request disturbs the others, and only requests currently
      // in flight on other connections.
      if (c->index != connection && c->current && own && own->changes_windows) {
        c->current->seen.disturbed = true;
      }
    }
    observe();
    // Every pending event counts this task, whichever connection ran it.
    for (PendingEvent& p : pending_) {
      if (p.tasks_left > 0) --p.tasks_left;
    }
    std::vector<PendingEvent> due;
    // Due events are taken out before any fires, and fire in the order they were scheduled.
    std::erase_if(pending_, [&](const PendingEvent& p) {
      if (p.tasks_left > 0) return false;
      due.push_back(p);
      return true;
    });
    for (const PendingEvent& p : due) fire(p.event, p.step);
  }

 private:
  // Each trace line starts with the desktop's virtual time in milliseconds.
  void line(const std::string& text) {
    if (!tracing_) return;
    trace_ += "[" + std::to_string(duration_cast<milliseconds>(world_.desktop()->elapsed()).count()) +
              " ms] " + text + "\n";
  }

  void fail(std::string check, std::string detail) {
    if (tracing_) line("FAILED " + check + ": " + detail);
    // Every failure is traced, but only the first one is kept as the play's result.
    if (!failure_) failure_ = Failure{std::move(check), std::move(detail)};
  }

  void crashed(std::exception_ptr e) {
    // A null exception_ptr means the drain coroutine finished normally.
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      fail("no_crash", std::string("exception escaped a command: ") + x.what());
    } catch (...) {
      fail("no_crash", "unknown exception escaped a command");
    }
  }

  void observe() {
    world_.observe();
    const std::size_t presses = world_.wrench_presses();
    // last_press_ restarts whenever the press count changes, and quiet measures from there.
    if (presses != presses_seen_) {
      presses_seen_ = presses;
      last_press_ = world_.desktop()->elapsed();
    }
  }

  // A recall's or preview's reply as the plays compare it: without the
  // frames read back, in which the strategies may differ, and without the
  // layout's id, which the helper draws afresh in each play for a captured
  // layout (the request names the same layout in both).
  void record_recall(const std::string& request, const json& reply) {
    std::string text;
    if (reply.value("status", "") == "ok") {
      // data is a copy, so erasing fields here leaves the reply that the checks see unchanged.
      json data = reply["data"];
      data.erase("snapshot_id");
      if (data.contains("outcomes")) {
        for (json& o : data["outcomes"]) o.erase("bounds_read");
      }
      text = "ok " + data.dump();
    } else {
      // Error messages go through compared_names_ so both plays label names alike; a missing code
      // reads "?".
      text = "error " + reply["error"].value("code", "?") + ": " +
             compared_names_.labelled(reply["error"].value("message", ""));
    }
    // Stored with the current length of order_, which replies_before compares against the parting
    // point.
    recall_replies_.emplace_back(order_.size(), request + " " + text);
  }

  void timing_dependent(std::string why) {
    // Only the first reason and the order length at that moment are kept; later reasons leave the
    // parting point where it is.
    if (timing_dependent_) return;
    timing_dependent_ = std::move(why);
    parts_at_ = order_.size();
  }

  void fire(const Event& e, std::size_t step) {
    ++events_fired_;
    // Events enter order_ by their step index, so the two plays' orders line up step for step.
    order_.push_back("! step " + std::to_string(step));
    for (const auto& c : connections_) {
      // Any one window-using request in flight makes the event timing-dependent; one reason is
      // enough.
      if (c->current && uses_windows(c->current->command)) {
        timing_dependent(std::string(event_name(e.kind)) + " landed during a " + c->current->command);
        break;
      }
    }
    const std::string what = world_.apply(e);
    if (tracing_) line("! " + what);
    for (const auto& c : connections_) {
      // Every request in flight counts as disturbed by the event, whatever it touches.
      if (c->current) c->current->seen.disturbed = true;
    }
    observe();
  }

  // Quiet: nothing in the switch table, trust and the application in place,
  // and no press of the past still able to open or close a window.
  bool quiet() {
    observe();
    const auto since_press = world_.desktop()->elapsed() - last_press_;
    // For example, with a longest open delay of 3 s and the last press at 10 s, the desktop is
    // quiet only after 15 s, and only if no fault is active.
    return !world_.faults_active() &&
           (presses_seen_ == 0 || since_press > world_.longest_open_delay() + std::chrono::seconds(2));
  }

  // A plain string passes through; an object picks known layout k modulo their count, so with
  // known ids [A, B], {"known": 5} gives B.
  std::string resolve_layout(const json& ref) {
    if (!ref.is_object()) return ref.get<std::string>();
    if (known_layouts_.empty()) return kUnknownLayout;
    return known_layouts_[ref.at("known").get<std::size_t>() % known_layouts_.size()];
  }

  void learn_layout(const std::string& id) {
    // Ids are kept once each, in the order first seen, so a "known" index picks the same layout in
    // both plays while both learn ids in the same order.
    if (std::find(known_layouts_.begin(), known_layouts_.end(), id) == known_layouts_.end()) {
      known_layouts_.push_back(id);
    }
  }

  // Keyed by the id's text so the map can be compared entry by entry with model_.
  asio::awaitable<std::map<std::string, core::LayoutSnapshot>> stored() {
    std::map<std::string, core::LayoutSnapshot> out;
    for (core::LayoutSnapshot& s : co_await storage_->list_snapshots()) {
      std::string id = s.id.to_string();
      out.emplace(std::move(id), std::move(s));
    }
    co_return out;
  }

  asio::awaitable<json> send(Connection& c, json envelope) {
    Request r;
    r.command = envelope.at("command").get<std::string>();
    r.changes_windows = changes_windows(r.command);
    r.changes_store = changes_store(r.command);
    if (envelope.contains("payload")) {
      json& payload = envelope["payload"];
      // Resolving here means the traced envelope and the oracle see the concrete id the helper
      // received.
      if (payload.contains("snapshot_id")) payload["snapshot_id"] = resolve_layout(payload["snapshot_id"]);
      // A layout pushed in a request becomes one that later steps can name.
      if (payload.contains("snapshot")) learn_layout(payload["snapshot"]["id"].get<std::string>());
    }
    const bool recall_like = r.command == "recall" || r.command == "preview_recall";
    // Only the second play adds this field, and only to recall and preview requests that carry a
    // payload.
    if (recall_like && strategy_ == core::RecallStrategy::Fast && envelope.contains("payload")) {
      envelope["payload"]["strategy"] = "fast";
    }
    const std::string request_id = "c" + std::to_string(c.index) + "-" + std::to_string(++c.sent);
    envelope["request_id"] = request_id;
    // The begin of each ordered command is logged; one starting while another ordered command is
    // in flight makes the play timing-dependent from here on.
    if (ordered(r.command)) {
      order_.push_back("> " + request_id);
      for (const auto& other : connections_) {
        if (other->current && ordered(other->current->command)) {
          timing_dependent(r.command + " began while a " + other->current->command + " ran");
          break;
        }
      }
    }
    // Faults that count calls or time, or a press still taking effect, can make the two strategies
    // see different desktops.
    if (uses_windows(r.command)) {
      observe();
      if (world_.call_dependent_faults()) {
        timing_dependent(r.command + " met faults that count calls or time");
      } else if (!world_.settled()) {
        timing_dependent(r.command + " began while a press was still taking effect");
      }
    }
    r.seen.envelope = envelope;
    // The layout is read as stored before dispatch, so the oracle checks the recall against what
    // it was asked to apply.
    if (r.command == "recall") {
      if (const auto id = core::Uuid::parse(envelope["payload"].value("snapshot_id", ""))) {
        r.seen.layout = co_await storage_->get_snapshot(*id);
      }
    }
    r.seen.before = world_.windows();
    r.seen.displays_before = world_.active_displays();
    r.seen.presses_before = world_.wrench_presses();
    const bool quiet_before = quiet();
    if (tracing_) line("c" + std::to_string(c.index) + " > " + names_.request_text(envelope));

    json reply;
    // The helper's own parser is used, so a refusal here means the runner built an invalid
    // envelope, and the request is not dispatched.
    auto parsed = core::parse_command_envelope(envelope.dump());
    if (!parsed) {
      fail("envelope", "the runner built an envelope the helper refuses: " + parsed.error().message);
      co_return json();
    }
    // Counted before dispatch so an overlapping command's check_store sees this one in flight.
    if (r.changes_store) {
      ++store_in_flight_;
      ++store_commands_;
    }
    // Set only for the span of dispatch, so tasks, events and other connections can reach this
    // request's observation.
    c.current = &r;
    const ipc::commands::ResponseEnvelope response =
        co_await ipc::commands::dispatch_command(c.state, std::move(*parsed));
    c.current = nullptr;
    if (ordered(r.command)) order_.push_back("< " + request_id);
    if (r.changes_store) --store_in_flight_;
    const auto text = response.to_json_text();
    if (!text) {
      fail("reply_serialises", text.error());
      co_return json();
    }
    reply = json::parse(*text);
    if (tracing_) line("c" + std::to_string(c.index) + " < " + names_.reply_text(reply));
    // Replies after the play turned timing-dependent are not recorded, since they would not be
    // compared.
    if (recall_like && !timing_dependent_) record_recall(request_id + " " + r.command, reply);
    // Setting TF_SIM_DESKTOP appends the simulated desktop's own description after each traced
    // reply.
    if (tracing_ && std::getenv("TF_SIM_DESKTOP")) trace_ += world_.desktop()->describe();

    observe();
    r.seen.after = world_.windows();
    r.seen.displays_after = world_.active_displays();
    if (r.command == "recall") r.seen.areas_after = world_.displays()->display_areas();
    r.seen.presses_after = world_.wrench_presses();
    if (r.command == "open_plugin_window") {
      const json& payload = envelope["payload"];
      if (payload.contains("wrench_position_index")) {
        r.seen.target_wrench_on = world_.wrench_on(payload["wrench_position_index"].get<std::size_t>());
      }
    }
    // Quiet counts only if it held both at the start and at the end of the request.
    r.seen.quiet = quiet_before && quiet();
    r.seen.quiet_before = quiet_before;
    r.seen.task_time = r.task_time;
    // The reply must echo the request id this runner assigned.
    if (reply.value("request_id", json()) != request_id) {
      fail("one_reply_per_request", "reply to " + request_id + " carries request_id " +
                                        reply.value("request_id", json()).dump());
    }
    if (auto failed = check_reply(r.seen, reply)) fail(failed->check, failed->detail);
    // Runs for every command, so a command that is not meant to touch the store fails if the store
    // changed anyway.
    co_await check_store(r, reply);
    co_return reply;
  }

  // Stored layouts change only through the commands that change them, and
  // only as their replies say.
  asio::awaitable<void> check_store(const Request& r, const json& reply) {
    auto now = co_await stored();
    const bool ok = reply.value("status", "") == "ok";
    if (ok && r.command == "snapshot") learn_layout(reply["data"]["snapshot"]["id"].get<std::string>());
    const json& payload = r.seen.envelope.contains("payload") ? r.seen.envelope["payload"] : json();
    std::vector<std::string> blob_ids;
    if (ok && r.command == "restore_state_blob") {
      // The blob's layout ids are learnt even when the store check below is skipped.
      const json blob = json::parse(payload["state_json"].get<std::string>());
      for (const auto& [scope, content] : blob["scopes"].items()) {
        for (const auto& [key, snapshot] : content["snapshots"].items()) {
          blob_ids.push_back(snapshot["id"].get<std::string>());
          learn_layout(blob_ids.back());
        }
      }
    }
    // For example, if A and B overlap, A ends with B in flight and sets store_unsettled_; B then
    // ends with nothing in flight, clears it and also skips; the next command is checked against
    // the store as B left it.
    if (store_in_flight_ > 0 || store_unsettled_) {
      // Another command that changes the store overlapped this one: its
      // change may or may not be in. Start afresh once none is under way.
      store_unsettled_ = store_in_flight_ > 0;
      model_ = std::move(now);
      co_return;
    }
    // A failed reply leaves expected equal to the model, so any change to the store after it is
    // reported.
    auto expected = model_;
    std::string id;
    if (ok && r.command == "snapshot") {
      id = reply["data"]["snapshot"]["id"].get<std::string>();
      // A new layout is accepted as stored under the returned id; if it is absent, the comparison
      // below reports the difference.
      if (now.contains(id)) expected[id] = now[id];
    } else if (ok && r.command == "restore_snapshot") {
      id = payload["snapshot"]["id"].get<std::string>();
      if (now.contains(id)) {
        const core::LayoutSnapshot& stored_one = now[id];
        // Only the name and the number of windows are compared with what was pushed.
        if (stored_one.name != payload["snapshot"]["name"].get<std::string>() ||
            stored_one.windows.size() != payload["snapshot"]["windows"].size()) {
          fail("store_changes_only_by_command", "layout " + id + " is not stored as pushed");
        }
        expected[id] = now[id];
      }
    } else if (ok && r.command == "restore_state_blob") {
      // A restored blob replaces the whole store, so only the blob's layouts are expected.
      expected.clear();
      for (const std::string& blob_id : blob_ids) {
        if (now.contains(blob_id)) expected[blob_id] = now[blob_id];
      }
    } else if (ok && r.command == "delete_snapshot") {
      id = payload["snapshot_id"].get<std::string>();
      // The reply's deleted flag must match whether the model held the layout before the command.
      if (reply["data"]["deleted"].get<bool>() != model_.contains(id)) {
        fail("store_changes_only_by_command", "delete_snapshot says deleted=" +
                                                  reply["data"]["deleted"].dump() +
                                                  " for a layout the store " +
                                                  (model_.contains(id) ? "held" : "did not hold"));
      }
      expected.erase(id);
    }
    // Lists each missing, changed and unexpected id in one failure.
    if (now != expected) {
      std::string detail = "after " + r.command + " (" + reply.value("status", "") + "):";
      for (const auto& [key, value] : expected) {
        if (!now.contains(key)) detail += " missing " + key + ";";
        else if (now[key] != value) detail += " changed " + key + ";";
      }
      for (const auto& [key, value] : now) {
        if (!expected.contains(key)) detail += " unexpected " + key + ";";
      }
      fail("store_changes_only_by_command", detail);
    }
    // The model follows the store even after a failure, so later commands are checked only for
    // their own changes.
    model_ = std::move(now);
  }

  asio::awaitable<void> drain(Connection& c) {
    while (!c.queue.empty()) {
      Step step = std::move(c.queue.front());
      c.queue.pop_front();
      // A plain step is sent as it is; a preview pair sends a preview and then a recall of the
      // same resolved layout.
      if (!step.preview_pair) {
        co_await send(c, std::move(step.command));
        continue;
      }
      // The pair is checked only when nothing could come between the two.
      json preview = step.command;
      preview["command"] = "preview_recall";
      preview["payload"]["snapshot_id"] = resolve_layout(preview["payload"]["snapshot_id"]);
      json recall = step.command;
      recall["payload"]["snapshot_id"] = preview["payload"]["snapshot_id"];
      const std::size_t events_before = events_fired_;
      // Commands started plus those still in flight, so a store command that starts between the
      // two requests changes this sum.
      const std::size_t store_commands_before = store_commands_ + store_in_flight_;
      const std::size_t tasks_before = tasks_of_others(c);
      const bool quiet_before = quiet();
      const json foretold = co_await send(c, std::move(preview));
      const json done = co_await send(c, std::move(recall));
      // The pair is compared only if the desktop was quiet before and after, and no event, no
      // other connection's task and no store command came between.
      if (quiet_before && quiet() && events_fired_ == events_before &&
          tasks_of_others(c) == tasks_before &&
          store_commands_ + store_in_flight_ == store_commands_before) {
        if (auto failed = check_preview_foretells(foretold, done)) fail(failed->check, failed->detail);
      }
    }
    // Cleared only once the queue is empty, so play spawns a new drain for the next step sent to
    // this connection.
    c.busy = false;
  }

  std::size_t tasks_of_others(const Connection& c) const {
    // Total tasks ended on every other connection, used to tell whether anything ran between a
    // preview and its recall.
    std::size_t tasks = 0;
    for (std::size_t i = 0; i < tasks_by_connection_.size(); ++i) {
      if (i != c.index) tasks += tasks_by_connection_[i];
    }
    return tasks;
  }

  const Schedule& schedule_;
  World world_;
  asio::io_context io_;
  std::shared_ptr<platform::ax::AxLayerOperations> ax_;
  std::shared_ptr<core::LayoutStorage> storage_;
  std::shared_ptr<core::WindowRegistry> registry_;
  std::shared_ptr<platform::ax::TrustCache> trust_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<PendingEvent> pending_;
  std::vector<std::string> known_layouts_;
  // The stored layouts as the checks expect them, compared with the store after each command.
  std::map<std::string, core::LayoutSnapshot> model_;
  std::size_t store_in_flight_ = 0;
  std::size_t store_commands_ = 0;  // started, in all
  // Set when a store command ended while another was still in flight, so the next check is skipped
  // as well.
  bool store_unsettled_ = false;
  std::size_t presses_seen_ = 0;
  // Virtual time of the last change in the press count.
  std::chrono::steady_clock::duration last_press_{};
  std::chrono::steady_clock::duration task_began_{};
  std::size_t calls_before_task_ = 0;
  std::size_t changes_before_task_ = 0;
  milliseconds latency_of_task_{0};
  std::size_t events_fired_ = 0;
  // Holds a count for connections 0 to 3.
  std::vector<std::size_t> tasks_by_connection_ = std::vector<std::size_t>(4, 0);
  bool tracing_ = true;
  core::RecallStrategy strategy_ = core::RecallStrategy::Written;
  std::vector<std::pair<std::size_t, std::string>> recall_replies_;
  std::optional<std::string> timing_dependent_;
  std::size_t parts_at_ = kNever;
  std::vector<std::string> order_;
  TraceText names_;
  // Labels of its own for error texts: the trace's follow every request.
  TraceText compared_names_;
  std::string trace_;
  std::optional<Failure> failure_;

  friend struct TaskExecutor;
};

// All tasks run on the run's own io_context, which asio reports as the executor's context.
asio::execution_context& TaskExecutor::query(asio::execution::context_t) const noexcept {
  return run->io();
}

template <typename F>
void TaskExecutor::execute(F f) const {
  // Wrapping the function lets the run charge the task's time and fire due events between tasks,
  // not within one.
  asio::post(run->io(), [run = run, connection = connection, f = std::move(f)]() mutable {
    run->task_started(connection);
    std::move(f)();
    run->task_ended(connection);
  });
}

// Where the two plays may part: the first point either met something that
// depends on timing or on the count of calls, or the first difference in the
// order of commands and events. Up to there they did the same things to the
// same desktop.
std::size_t parting(const Play& written, const Play& fast) {
  // Starts at the earlier point where either play turned timing-dependent.
  std::size_t at = std::min(written.parts_at, fast.parts_at);
  const auto [w, f] = std::mismatch(written.order.begin(), written.order.end(),
                                    fast.order.begin(), fast.order.end());
  if (w != written.order.end() || f != fast.order.end()) {
    // One past the first differing entry, so replies recorded while order held exactly that many
    // entries still count; if entries 0 to 4 match and 5 differs, replies recorded at lengths 0 to
    // 5 are compared.
    at = std::min<std::size_t>(at, static_cast<std::size_t>(w - written.order.begin()) + 1);
  }
  return at;
}

std::vector<std::string> replies_before(const Play& play, std::size_t at) {
  std::vector<std::string> out;
  for (const auto& [when, text] : play.recall_replies) {
    // Replies recorded at or after the parting point are left out.
    if (when < at) out.push_back(text);
  }
  return out;
}

// The first difference between the two plays before they may part, if any;
// the final desktop only when they never may.
std::optional<Failure> compare_plays(const Play& written, const Play& fast, std::size_t at) {
  const std::vector<std::string> a = replies_before(written, at);
  const std::vector<std::string> b = replies_before(fast, at);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    // An entry present in only one play counts as a difference and is shown against "(none)".
    if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
    return Failure{"strategies_agree", "recall reply " + std::to_string(i) + " differs: written " +
                                           (i < a.size() ? a[i] : "(none)") + "; fast " +
                                           (i < b.size() ? b[i] : "(none)")};
  }
  // The final desktops are compared only when the plays never part.
  if (at == kNever && written.desktop != fast.desktop) {
    std::string detail = "the final desktop differs:";
    for (const std::string& w : written.desktop) {
      if (!std::binary_search(fast.desktop.begin(), fast.desktop.end(), w)) {
        detail += " written only " + w + ";";
      }
    }
    for (const std::string& w : fast.desktop) {
      if (!std::binary_search(written.desktop.begin(), written.desktop.end(), w)) {
        detail += " fast only " + w + ";";
      }
    }
    return Failure{"strategies_agree", detail};
  }
  return std::nullopt;
}

}  // namespace

RunResult run_schedule(const Schedule& schedule, bool trace) {
  // Thousands of runs log what the helper logs; unless asked for, nobody reads it.
  static const bool logs_chosen = [] {
    const char* asked = std::getenv(log::kFilterEnvVar.data());
    log::install(asked ? std::optional<std::string_view>(asked) : std::optional<std::string_view>("off"));
    return true;
  }();
  (void)logs_chosen;
  Play written = Run(schedule, trace, core::RecallStrategy::Written).play();
  // Without a trace, a failure in the first play ends the run without the second play.
  if (written.result.failure && !trace) return std::move(written.result);
  Play fast = Run(schedule, trace, core::RecallStrategy::Fast).play();
  RunResult out;
  if (trace) {
    out.trace = "play 1: recalls by the written routine\n" + written.result.trace +
                "play 2: recalls with \"strategy\": \"fast\"\n" + fast.result.trace;
  }
  if (written.result.failure) {
    out.failure = std::move(written.result.failure);
  } else if (fast.result.failure) {
    out.failure = std::move(fast.result.failure);
    // A failure of the fast play alone is marked as such, so the report shows which strategy
    // failed.
    out.failure->detail = "with the fast strategy: " + out.failure->detail;
  }
  const std::size_t at = parting(written, fast);
  // compared means the whole run, final desktop included, was compared; otherwise not_compared
  // gives the reason.
  out.compared = at == kNever;
  out.replies_compared = replies_before(written, at).size();
  if (!out.compared) {
    out.not_compared = written.timing_dependent ? "written play: " + *written.timing_dependent
                       : fast.timing_dependent  ? "fast play: " + *fast.timing_dependent
                                                : "the commands and events came in another order";
  }
  std::optional<Failure> differs = compare_plays(written, fast, at);
  if (trace) {
    if (differs) {
      out.trace += "FAILED " + differs->check + ": " + differs->detail + "\n";
    } else {
      out.trace += "strategies agree: " + std::to_string(out.replies_compared) +
                   " recall and preview replies" +
                   (out.compared ? " and the final desktop\n"
                                 : " before the plays may part (" + out.not_compared + ")\n");
    }
  }
  // A failure found within a play takes precedence over a difference between the plays.
  if (!out.failure) out.failure = std::move(differs);
  return out;
}

Schedule keep_steps(const Schedule& schedule, const std::set<std::size_t>& keep) {
  // Kept steps stay in their original order, and the scene, seed and connections are kept as they
  // were.
  Schedule out = schedule;
  out.steps.clear();
  for (std::size_t i = 0; i < schedule.steps.size(); ++i) {
    if (keep.contains(i)) out.steps.push_back(schedule.steps[i]);
  }
  return out;
}

Schedule reduce(const Schedule& schedule, const std::string& check, std::set<std::size_t>* kept) {
  std::set<std::size_t> keep;
  for (std::size_t i = 0; i < schedule.steps.size(); ++i) keep.insert(i);
  // Drop one step at a time, last first (later steps rarely cause earlier
  // failures), and go round again while anything could be dropped.
  for (bool dropped = true; dropped;) {
    dropped = false;
    // Walks the kept steps from the highest index down, trying the schedule without each one.
    for (auto it = keep.rbegin(); it != keep.rend();) {
      std::set<std::size_t> trial = keep;
      trial.erase(*it);
      const RunResult result = run_schedule(keep_steps(schedule, trial), false);
      // A step is dropped when the smaller schedule still fails the same check, though possibly
      // with another detail.
      if (result.failure && result.failure->check == check) {
        const std::size_t gone = *it;
        keep = std::move(trial);
        dropped = true;
        // Resumes at the largest kept index below the dropped one.
        it = std::make_reverse_iterator(keep.lower_bound(gone));
      } else {
        ++it;
      }
    }
  }
  // The kept indices refer to the original schedule, which the report's replay line relies on.
  if (kept) *kept = keep;
  return keep_steps(schedule, keep);
}

}  // namespace tessaframe::simulation
