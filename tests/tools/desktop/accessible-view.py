#!/usr/bin/python3
# Prints what the desktop's programs show through the accessibility bus
# (AT-SPI), for the tests that drive a file manager from the keyboard:
#
#   accessible-view.py status   one line "status<TAB>text" per status bar shown
#   accessible-view.py menu     one line "item<TAB>label<TAB>selected<TAB>sensitive"
#                               per entry of the open pop-up menus, in order
#                               (selected and sensitive are 0 or 1)
#   accessible-view.py check    exits 0 when the bindings are there
#
# Each run asks afresh (the library's cache would keep states of an earlier
# look). Exits 3, saying why, when a program did not answer.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

States = Atspi.StateType
Roles = Atspi.Role


def walk(node, mode, lines, in_menu=False):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        states = child.get_state_set()
        if not states.contains(States.SHOWING):
            continue
        role = child.get_role()
        if mode == "status" and role == Roles.STATUS_BAR:
            lines.append("status\t" + child.get_name())
        elif mode == "menu" and in_menu and role in (Roles.MENU_ITEM, Roles.MENU):
            # A submenu is an entry of its menu; its own entries are not shown.
            lines.append("item\t%s\t%d\t%d" % (child.get_name(), states.contains(States.SELECTED),
                                               states.contains(States.SENSITIVE)))
        else:
            walk(child, mode, lines, role == Roles.MENU)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode == "check":
        return 0
    if mode not in ("status", "menu"):
        sys.stderr.write("usage: accessible-view.py status|menu|check\n")
        return 2
    lines = []
    try:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(i)
            if application is None:
                continue
            for j in range(application.get_child_count()):
                window = application.get_child_at_index(j)
                # Pop-up menus are windows of their own; the rest is in frames.
                if window is not None and (window.get_role() == Roles.WINDOW) == (mode == "menu"):
                    walk(window, mode, lines)
    except GLib.Error as error:
        sys.stderr.write("accessible-view.py: %s\n" % error.message)
        return 3
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
