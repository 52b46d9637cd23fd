// Browser sign-in as the storage dialog uses it: one attempt at a time
// (a new one cancels the one waiting), the system browser opened through
// QDesktopServices, never through a shell.
#pragma once

#include <QtCore/QUrl>

#include <string>

#include "storage/cloud_oauth_loopback.h"

namespace storage {

inline constexpr bool oauthAvailable = true;

// Runs one sign-in from the server's provider start address; gives the token.
platform::Task<std::string> cloudOAuth(const std::string& startUrl);
// Cancels the attempt in progress, if any; returns at once.
void cancelCloudOAuth();
bool openBrowser(const QUrl& address);
// The clock of later attempts; null restores the system's timers.
void useSignInClock(SignInClock* clock);

}  // namespace storage
