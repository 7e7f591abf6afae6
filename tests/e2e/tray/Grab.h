#pragma once
// What the tray test asks of X11 itself, apart so that Xlib's macros stay out
// of the test.
namespace testsupport {

// Opens the test's own connection to the display and keeps it: an X server
// resets when its last client leaves.
void HoldDisplay();
// Grabs the pointer on the test's connection, as a panel that has not let go
// of its click yet; false when the grab failed.
bool GrabPointer();
void UngrabPointer();

}  // namespace testsupport
