#pragma once
// The graphical session of a user: where a program started for that user by
// a system service (the print backend runs as root, without the user's
// environment) is shown.
//
// The session is looked for through logind (`loginctl`, when it answers)
// and through the user's own processes. With logind, only a local session
// of type x11, wayland or mir counts, and a process of the user whose
// XDG_SESSION_ID (or audit session) is that session gives its display
// variables; without logind, any process of the user that has DISPLAY or
// WAYLAND_DISPLAY does. A session on a local display (":0") comes before a
// forwarded one ("localhost:10.0"), an active session before another.
//
// $PWG_LOGINCTL names the program to ask instead of loginctl ("none": do not
// ask logind at all).

#include <string>
#include <utility>
#include <vector>

namespace pwg::platform {

struct GraphicalSession {
    std::string id;     // logind's session id, "" when found without logind
    long processId = 0; // the process whose environment gave the variables
    // DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR,
    // DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP, as the
    // session has them.
    std::vector<std::pair<std::string, std::string>> variables;
};

// The names of the variables a session hands to a program started in it.
const std::vector<std::string>& sessionVariableNames();

// Finds the graphical session of the user with that id. False when the user
// has none; why is in reason ("no graphical session", "logind lists no
// graphical session"...).
bool findGraphicalSession(long uid, GraphicalSession& session, std::string* reason = nullptr);

} // namespace pwg::platform
