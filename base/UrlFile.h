#pragma once
// The page's address file js/url.js, through which the program tells the page
// where the service is.
#include <string>

#include "platform/api/win.h"

// Writes js/url.js of the page folder with the three addresses.
bool WriteUrlFile(const std::u16string& cloud, const std::u16string& more, const std::u16string& s);
// Writes it with the default addresses unless it exists.
void WriteUrlFileIfMissing();

// Default addresses of js/url.js.
std::u16string DefaultCloudUrl();
std::u16string DefaultMoreUrl();
std::u16string DefaultServiceUrl();
