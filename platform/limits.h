// Bounds of the Qt side's base. JSON texts from documents, hosts and servers
// are input: the bound below keeps every later walk of what they decode to
// from being driven without limit by them.
#pragma once

namespace platform {

// Nesting of lists and maps in a JSON text. Interface documents need 8 (the
// command bar); the studios' panels and the server's answers stay well
// under 40.
inline constexpr int kMaxJsonDepth = 128;

}  // namespace platform
