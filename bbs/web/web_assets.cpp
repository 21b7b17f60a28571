/*
 * Finds an embedded file by its exact path, searching the generated table from the start.
 */
#include "bbs/web/web_assets.h"

// The table web_assets.cmake generates.
extern const WebAsset gunmoWebAssets[];
extern const size_t gunmoWebAssetCount;

const WebAsset* findWebAsset(std::string_view path) {
  for (size_t i = 0; i < gunmoWebAssetCount; ++i) {
    if (path == gunmoWebAssets[i].path) return &gunmoWebAssets[i];
  }
  return nullptr;
}
