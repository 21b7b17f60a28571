#include "bbs/server/connection.h"

std::string_view callerKindName(CallerKind kind) {
  switch (kind) {
    case CallerKind::Telnet: return "telnet";
    case CallerKind::Web: return "web";
    case CallerKind::Ssh: return "ssh";
    case CallerKind::Rlogin: return "rlogin";
    case CallerKind::Local: return "local";
  }
  return "unknown";
}
