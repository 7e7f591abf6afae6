#pragma once
// Hooks for tests: each changes, for the whole process, what the platform
// reports or how long it waits. Programs never call them. The in-memory
// display's test interface is platform/backend/headless/Headless.h.
#include "platform/api/types.h"

namespace platform::testing {

// Makes GetVersion and GetVersionExW report another system version.
void SetReportedVersion(DWORD major, DWORD minor);

// Replaces the default bounds (connect, send and receive, in milliseconds) of
// internet sessions opened afterwards; 0 restores the platform's own.
void SetInternetDefaultTimeouts(DWORD milliseconds);

}  // namespace platform::testing
