// The one switch between the real framework headers and our declarations.
#pragma once

#if defined(__APPLE__)
#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>
#else
#include "platform/macos/native/decls/application_services.h"
#include "platform/macos/native/decls/core_foundation.h"
#endif
