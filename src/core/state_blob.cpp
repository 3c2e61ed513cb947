/*
 * Extracts layout snapshots from a device state blob along one of two paths. The DOM walk is used
 * when the DOM parser holds the whole text. Otherwise an on-demand walk records each entry's raw
 * text and reads it afterwards. Both paths visit scopes and keys in ascending byte order, keep the
 * last value of a repeated member name and skip scopes or snapshot maps of the wrong shape. They
 * funnel snapshots through Gathered, so a later snapshot with the same id replaces an earlier one.
 * A root or scopes member of the wrong shape yields an empty list, logged as removing every stored
 * layout.
 */
#include "core/state_blob.hpp"

#include <map>
#include <unordered_map>

#include "core/json/read_text.hpp"
#include "core/json/records.hpp"
#include "log/log.hpp"

namespace tessaframe::core {

namespace {

using json::DomSource;
using json::Kind;
using json::OnDemandSource;
using json::Reader;

// For scope "a" and key "k" this gives "invalid snapshot in scope 'a' key 'k': " followed by the
// reader's message.
std::string snapshot_error(std::string_view scope, std::string_view key, std::string_view error) {
  std::string message = "invalid snapshot in scope '";
  message += scope;
  message += "' key '";
  message += key;
  message += "': ";
  message += error;
  return message;
}

// A blob without a scopes object still replaces the store with nothing; said
// out loud, so that a device sending one by mistake shows in the debug bundle.
std::vector<LayoutSnapshot> without_scopes() {
  TF_LOG(log::Level::Warn, "core::state_blob",
         "state blob has no scopes object: every stored layout is removed");
  return {};
}

// Gathers by id; the one visited last wins.
class Gathered {
 public:
  void add(LayoutSnapshot snapshot) {
    // The id is copied out before the snapshot is moved into the map, so the key never refers into
    // the object being moved.
    const Uuid id = snapshot.id;
    by_id_.insert_or_assign(id, std::move(snapshot));
  }
  std::vector<LayoutSnapshot> take() {
    std::vector<LayoutSnapshot> out;
    out.reserve(by_id_.size());
    // The result follows the hash map's order, not the visiting order; visiting order only decides
    // which duplicate id wins.
    for (auto& [id, snapshot] : by_id_) out.push_back(std::move(snapshot));
    return out;
  }

 private:
  std::unordered_map<Uuid, LayoutSnapshot> by_id_;
};

// The value of the last member named `name` (a DOM object keeps repeated
// members; the last one is the one a plain JSON object would keep).
std::optional<simdjson::dom::element> last_member(const simdjson::dom::object& object,
                                                  std::string_view name) {
  std::optional<simdjson::dom::element> found;
  for (const auto member : object) {
    // There is no break, so a later member with the same name overrides an earlier match.
    if (member.key == name) found = member.value;
  }
  return found;
}

// Members in ascending byte order of their names; a repeated name keeps its last value.
std::map<std::string_view, simdjson::dom::element> sorted_members(
    const simdjson::dom::object& object) {
  std::map<std::string_view, simdjson::dom::element> sorted;
  // insert_or_assign rather than insert, so the later of two same-named members replaces the
  // earlier one.
  for (const auto member : object) sorted.insert_or_assign(member.key, member.value);
  return sorted;
}

std::expected<std::vector<LayoutSnapshot>, StateBlobError> from_dom(
    const simdjson::dom::element& blob) {
  simdjson::dom::object root;
  // A root that is not an object counts as a blob without scopes, not as an error.
  if (blob.get_object().get(root)) return without_scopes();
  const auto scopes_value = last_member(root, "scopes");
  simdjson::dom::object scopes;
  if (!scopes_value || scopes_value->get_object().get(scopes)) return without_scopes();
  Gathered gathered;
  for (const auto& [scope_name, scope_value] : sorted_members(scopes)) {
    simdjson::dom::object scope;
    // A scope that is not an object, or whose last snapshots member is missing or not an object,
    // is skipped without failing the call.
    if (scope_value.get_object().get(scope)) continue;
    const auto snapshots_value = last_member(scope, "snapshots");
    simdjson::dom::object snapshots;
    if (!snapshots_value || snapshots_value->get_object().get(snapshots)) continue;
    for (const auto& [key, entry] : sorted_members(snapshots)) {
      // Each entry gets a fresh reader and snapshot. The first entry that fails ends the whole
      // call and discards everything gathered so far.
      Reader<DomSource> reader;
      LayoutSnapshot snapshot;
      simdjson::dom::element value = entry;
      if (!reader.read(value, snapshot)) {
        const std::string error =
            reader.failure ? reader.failure->message : std::string("unreadable JSON value");
        return std::unexpected(StateBlobError{snapshot_error(scope_name, key, error)});
      }
      gathered.add(std::move(snapshot));
    }
  }
  return gathered.take();
}

// The slow road for blobs the DOM parser cannot hold (integers beyond 64
// bits): walk on demand, keep each entry's raw text, with the same
// last-one-wins rule for repeated names, then read the entries in order.
using Entries = std::map<std::string, std::string_view>;
using Scopes = std::map<std::string, std::optional<Entries>>;  // nothing: the scope is skipped

// Returns a value's exact source text so it can be parsed again later: objects and arrays through
// raw_json, scalars through their token.
std::string_view raw_text(OnDemandSource::Value& value) {
  std::string_view text;
  switch (OnDemandSource::kind(value)) {
    case Kind::Object: {
      simdjson::ondemand::object object;
      if (value.get_object().get(object) || object.raw_json().get(text)) return {};
      return text;
    }
    case Kind::Array: {
      simdjson::ondemand::array array;
      if (value.get_array().get(array) || array.raw_json().get(text)) return {};
      return text;
    }
    default:
      return OnDemandSource::token(value);
  }
}

// Mirrors the DOM path for one scope. The result is nullopt when the scope is not an object or has
// no object-valued last snapshots member; otherwise it is the entries of that last member.
std::optional<Entries> read_scope(OnDemandSource::Value& scope_value) {
  OnDemandSource::Object scope;
  if (OnDemandSource::kind(scope_value) != Kind::Object ||
      !OnDemandSource::object(scope_value, scope)) {
    return std::nullopt;
  }
  std::optional<Entries> entries;
  OnDemandSource::fields(scope, [&](std::string_view name, const char*, OnDemandSource::Value& v) {
    if (name != "snapshots") return true;
    OnDemandSource::Object snapshots;
    if (OnDemandSource::kind(v) != Kind::Object || !OnDemandSource::object(v, snapshots)) {
      // A later non-object snapshots member cancels an earlier good one, matching last_member on
      // the DOM path, where the last value decides.
      entries.reset();
      return true;
    }
    Entries fresh;
    OnDemandSource::fields(snapshots,
                           [&](std::string_view key, const char*, OnDemandSource::Value& e) {
                             // A repeated key keeps the raw text of its last occurrence.
                             fresh.insert_or_assign(std::string(key), raw_text(e));
                             return true;
                           });
    entries = std::move(fresh);
    return true;
  });
  return entries;
}

// The whole scope structure is collected before any snapshot is read, because on-demand iteration
// only moves forward. The ordered Scopes map then yields byte-ordered scopes and keys, as on the
// DOM path.
std::expected<std::vector<LayoutSnapshot>, StateBlobError> from_text(json::ParsedText& parsed) {
  OnDemandSource::Value root_value;
  // If the on-demand walk cannot start, the blob counts as having no scopes.
  if (!parsed.start_on_demand(root_value)) return without_scopes();
  OnDemandSource::Object root;
  if (OnDemandSource::kind(root_value) != Kind::Object ||
      !OnDemandSource::object(root_value, root)) {
    return without_scopes();
  }
  std::optional<Scopes> scopes;
  OnDemandSource::fields(root, [&](std::string_view name, const char*, OnDemandSource::Value& v) {
    if (name != "scopes") return true;
    OnDemandSource::Object object;
    if (OnDemandSource::kind(v) != Kind::Object || !OnDemandSource::object(v, object)) {
      // As with snapshots, a later non-object scopes member empties the result even after a good
      // one.
      scopes.reset();
      return true;
    }
    Scopes fresh;
    OnDemandSource::fields(object,
                           [&](std::string_view scope_name, const char*, OnDemandSource::Value& s) {
                             fresh.insert_or_assign(std::string(scope_name), read_scope(s));
                             return true;
                           });
    scopes = std::move(fresh);
    return true;
  });
  if (!scopes) return without_scopes();
  Gathered gathered;
  for (const auto& [scope_name, entries] : *scopes) {
    if (!entries) continue;
    for (const auto& [key, text] : *entries) {
      LayoutSnapshot snapshot;
      // Each stored raw text is parsed again as a JSON text of its own and read as one
      // LayoutSnapshot.
      auto error = json::read_text(text, json::Record<LayoutSnapshot>::name, false,
                                   [&](auto& reader, auto& value) {
                                     // The snapshot is reset at the start of each invocation, so
                                     // no fields remain from an earlier one.
                                     snapshot = LayoutSnapshot{};
                                     return reader.read(value, snapshot);
                                   });
      if (error)
        return std::unexpected(StateBlobError{snapshot_error(scope_name, key, error->message)});
      gathered.add(std::move(snapshot));
    }
  }
  return gathered.take();
}

}  // namespace

std::expected<std::vector<LayoutSnapshot>, StateBlobError> snapshots_from_state_blob(
    std::string_view state_json) {
  try {
    // The path is chosen in order: a syntax fault is reported first, then the DOM walk runs if the
    // DOM parser held the text, and otherwise the on-demand walk runs.
    json::ParsedText parsed(state_json);
    if (const auto& fault = parsed.syntax_fault()) {
      return std::unexpected(StateBlobError{"restore_state_blob invalid JSON: " +
                                            json::syntax_error(state_json, *fault).message});
    }
    if (const auto* root = parsed.dom_root()) return from_dom(*root);
    return from_text(parsed);
  } catch (const std::exception& e) {
    return std::unexpected(
        StateBlobError{"restore_state_blob invalid JSON: " + json::resource_error(e).message});
  }
}

}  // namespace tessaframe::core
