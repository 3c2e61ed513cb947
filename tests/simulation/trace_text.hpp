// Requests and replies as trace lines that are the same on every run of a
// seed: layout ids the helper makes up at random become @1, @2, ... in order
// of first mention, times become "<time>", and the layout list, whose order
// follows those ids, is sorted.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace tessaframe::simulation {

class TraceText {
 public:
  std::string request_text(const nlohmann::json& envelope);
  std::string reply_text(const nlohmann::json& reply);
  // The text with every layout id in it labelled.
  std::string labelled(const std::string& text) { return label(text); }

 private:
  nlohmann::json normalised(const nlohmann::json& value, const std::string& key);
  std::string label(const std::string& text);

  std::map<std::string, std::string> labels_;
};

}  // namespace tessaframe::simulation
