// The headers every page and file the BBS serves over HTTP carries: the
// page may load only what this server serves, in no frame of another
// page, and tells nobody where it was. xterm.js writes its own <style>
// elements, hence the inline styles.
#pragma once

#include "bbs/web/beast.h"

constexpr const char* PAGE_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// `policy` replaces PAGE_SECURITY_POLICY for a page that needs another.
inline void setPageHeaders(http::fields& fields, const char* policy = PAGE_SECURITY_POLICY) {
  fields.set(http::field::server, "gunmo-bbs");
  fields.set(http::field::cache_control, "no-cache");
  fields.set("Content-Security-Policy", policy);
  fields.set("X-Content-Type-Options", "nosniff");
  fields.set("Referrer-Policy", "no-referrer");
}
