// One window as the Accessibility layer reports it, before the controller
// turns it into the wire's WindowInfo.
#pragma once

#include <string>

namespace tessaframe::platform::ax {

// One window as the Accessibility layer reports it.
struct AxWindowInfo {
  std::string app_name;
  std::string title;  // empty when the window has none
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool visible = true;   // false only when known to be minimized
  bool focused = false;  // first window of the active application

  bool operator==(const AxWindowInfo&) const = default;
};

}  // namespace tessaframe::platform::ax
