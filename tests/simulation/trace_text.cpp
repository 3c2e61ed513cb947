/*
 * Turns request envelopes and replies into trace text that matches across runs of one seed. label
 * replaces each hyphenated 36-character hex id with a numbered label kept in labels_, so one id
 * keeps its label for the life of the TraceText. normalised walks a JSON value recursively: it
 * blanks time fields, unpacks embedded state JSON, sorts the snapshot list and labels every other
 * string. request_text and reply_text both build on it.
 */
#include "simulation/trace_text.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tessaframe::simulation {

namespace {

using json = nlohmann::json;

// True only for the 8-4-4-4-12 shape, with dashes at offsets 8, 13, 18 and 23 and hex digits
// elsewhere. A span that would run past the end fails at once.
bool is_uuid_at(const std::string& text, std::size_t at) {
  if (at + 36 > text.size()) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = text[at + i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::string TraceText::label(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (is_uuid_at(text, i)) {
      std::string id = text.substr(i, 36);
      std::transform(id.begin(), id.end(), id.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      // Lower-casing first lets both cases of one id share a label. A new id gets the map's size
      // after insertion, so the first is @1 and the second @2.
      auto [it, fresh] = labels_.try_emplace(id, "");
      if (fresh) it->second = "@" + std::to_string(labels_.size());
      out += it->second;
      i += 36;
    } else {
      out += text[i++];
    }
  }
  return out;
}

json TraceText::normalised(const json& value, const std::string& key) {
  if (value.is_string()) {
    if (key == "timestamp" || key == "created_at") return "<time>";
    if (key == "state_json") {
      const json blob = json::parse(value.get<std::string>(), nullptr, false);
      if (!blob.is_discarded()) return normalised(blob, "");
    }
    return label(value.get<std::string>());
  }
  if (value.is_object()) {
    json out = json::object();
    for (const auto& [k, v] : value.items()) out[k] = normalised(v, k);
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const auto& v : value) out.push_back(normalised(v, key));
    // Sorting by dumped text makes the order independent of the ids the list was ordered by. It
    // runs after normalising, so labels are already in place.
    if (key == "snapshots") {
      std::vector<std::string> texts;
      for (const auto& v : out) texts.push_back(v.dump());
      std::sort(texts.begin(), texts.end());
      out = json::array();
      for (const auto& t : texts) out.push_back(json::parse(t));
    }
    return out;
  }
  return value;
}

std::string TraceText::request_text(const json& envelope) {
  std::string out = envelope.value("command", "?");
  if (envelope.contains("payload")) out += " " + normalised(envelope["payload"], "").dump();
  return out;
}

std::string TraceText::reply_text(const json& reply) {
  if (reply.value("status", "") != "ok") {
    const json& error = reply["error"];
    return "error " + error.value("code", "?") + ": " + label(error.value("message", ""));
  }
  return "ok " + normalised(reply["data"], "").dump();
}

}  // namespace tessaframe::simulation
