#pragma once
// The embedded page: unpacking it into the page folder at start-up.
#include "platform/api/win.h"

void PrepareWebPage();
bool HasRequiredPageFiles();
bool ExtractConfigResource(HRSRC resource, LPCWSTR target);
