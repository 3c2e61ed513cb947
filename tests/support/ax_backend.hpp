// Which ax::Api the Accessibility layer tests drive. The same test sources
// are built twice: once against the simulated desktop itself, once against
// the native implementation linked with the fake frameworks, which serve the
// same desktop. Tests keep building and inspecting the model through the
// desktop and talk to the layer only through these Apis.
#pragma once

#include <memory>
#include <string>

#include "platform/ax/api.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tessaframe::platform::testing {

class AxBackend {
 public:
  AxBackend();
  ~AxBackend();
  AxBackend(const AxBackend&) = delete;
  AxBackend& operator=(const AxBackend&) = delete;

  // A new Api over `desktop`. The second form keeps it until the backend
  // goes. Both make `desktop` the one in use.
  std::shared_ptr<ax::Api> over(const std::shared_ptr<sim::SimDesktop>& desktop);
  ax::Api& over(sim::SimDesktop& desktop);

  // Calls that carry no element (trust checks, application elements, mouse
  // events) go to the desktop in use: name it before driving an Api made
  // earlier.
  void use(sim::SimDesktop& desktop);

  // Empty when every reference the backend itself handed out was released
  // exactly once and nothing of the wrong kind was passed; otherwise what went
  // wrong. (The desktop keeps its own audit.)
  std::string audit() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaframe::platform::testing
