#pragma once
// Extraction of a zip archive into a folder (the page archive at start-up).
#include "platform/api/win.h"

// Extracts every entry of `archive` below `folder`, which must exist; false when
// either is missing or the archive cannot be opened.
bool UnzipToFolder(LPCWSTR archive, LPCWSTR folder);
