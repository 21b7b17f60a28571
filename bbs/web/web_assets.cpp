#include "bbs/web/web_assets.h"

// The table web_assets.cmake generates.
extern const WebAsset gunmo_web_assets[];
extern const size_t gunmo_web_assets_count;

const WebAsset* findAsset(const WebAsset* table, size_t count, std::string_view path) {
  for (size_t i = 0; i < count; ++i) {
    if (path == table[i].path) return &table[i];
  }
  return nullptr;
}

const WebAsset* findWebAsset(std::string_view path) {
  return findAsset(gunmo_web_assets, gunmo_web_assets_count, path);
}

// GUNMO_WEB_TERMINAL is set for this file alone, by bbs/web/CMakeLists.txt.
bool webTerminalBuiltIn() { return GUNMO_WEB_TERMINAL != 0; }
