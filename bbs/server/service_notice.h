// What the BBS tells systemd when it runs as a Type=notify service
// (sd_notify(3)): READY=1 once every listener is up, STATUS= with the
// callers on, STOPPING=1 as it goes down. Without systemd (no
// NOTIFY_SOCKET in the environment) each call does nothing.
#pragma once

#include <string>

// Every listener is up: the service has started.
void noticeReady(const std::string& status);
// A new status line for `systemctl status`.
void noticeStatus(const std::string& status);
// The BBS is going down.
void noticeStopping(const std::string& status);

// "3 callers on 16 channels".
std::string callersStatus(int callers, int channels);
