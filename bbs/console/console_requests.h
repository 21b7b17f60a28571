// What the console believes of a browser's request: pure text checks, so
// that every hostile form can be tested without a socket.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of the cookie `name` in a Cookie header; nullopt when absent.
std::optional<std::string> cookieNamed(std::string_view header, std::string_view name);

// Whether a request's Origin is exactly this page's own: the listener's
// scheme ("http" or "https") and the host and port the request's Host
// names, which the caller has checked is a name of this BBS. Another
// scheme, host or port (another service of the same machine), "null" or a
// missing Origin fail.
bool sameOrigin(std::string_view origin, std::string_view scheme, std::string_view hostHeader);

// The token of "Authorization: Bearer TOKEN"; nullopt for any other form.
std::optional<std::string> bearerToken(std::string_view authorization);

// The code of a sign-in form's body "code=HEX"; nullopt unless it is that
// and the code is 32 hex digits.
std::optional<std::string> signInCode(std::string_view body);

// A request for a recording, "/recordings/YYYY-MM-DD/FILE.cast": the path
// beneath the recordings' folder, or nullopt for anything else (a "..",
// another folder, a name with other characters).
std::optional<std::string> recordingPath(std::string_view target);
