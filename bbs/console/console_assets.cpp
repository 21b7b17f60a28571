/*
 * Looks in the console's own table first, then in the web terminal's, but there only under /xterm/
 * and /fonts/.
 */
#include "bbs/console/console_assets.h"

extern const WebAsset gunmo_console_assets[];
extern const size_t gunmo_console_assets_count;

const WebAsset* findConsoleAsset(std::string_view path) {
  const WebAsset* own = findAsset(gunmo_console_assets, gunmo_console_assets_count, path);
  if (own != nullptr) return own;
  if (path.starts_with("/xterm/") || path.starts_with("/fonts/")) return findWebAsset(path);
  return nullptr;
}
