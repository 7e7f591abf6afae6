#pragma once
// Where the hives live, who may change them, and how they are read and replaced.
//
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/tavrel/registry/HKEY_CURRENT_USER.hive
//                       ($XDG_CONFIG_HOME defaults to ~/.config)
//   HKEY_LOCAL_MACHINE  <first entry of $XDG_CONFIG_DIRS>/tavrel/registry/HKEY_LOCAL_MACHINE.hive
//                       ($XDG_CONFIG_DIRS defaults to /etc/xdg)
//
// The locations are looked up on every call. Writers take an flock on the
// hive's folder for the whole read-modify-write and replace the file atomically.
//
// Rights: every change needs the right to write the hive: its file (when
// present) and the folder that receives it must have the owner-write bit set
// (the layer's read-only rule, which holds for root too) and be writable by
// this user. Without it a change fails with ERROR_ACCESS_DENIED, as a user
// without administrator rights gets for the local machine on the platform.
#include <functional>
#include <string>

#include "platform/registry/HiveFormat.h"

namespace platform::registry {

enum class HiveId { CurrentUser, LocalMachine };

std::string HivePath(HiveId hive);
bool CanWriteHive(HiveId hive);

// The hive as its file holds it now; empty when there is no file.
Hive LoadHive(HiveId hive);

// Read-modify-write of a hive under its lock. `change` returns an error code
// and sets `changed` when the hive must be written.
LSTATUS ModifyHive(HiveId hive, const std::function<LSTATUS(Hive&, bool& changed)>& change);

}  // namespace platform::registry
