// The web terminal's icon, /favicon.ico, which every browser asks for: a
// pistol in the VGA palette's yellow on its blue, 16 by 16, drawn here so
// that no picture file needs a program to make it.
#pragma once

#include <string>

// The whole .ico file: one 32-bit image (BGRA rows bottom-up, then the
// transparency mask), little-endian throughout.
const std::string& faviconIco();

constexpr const char* FAVICON_CONTENT_TYPE = "image/x-icon";
