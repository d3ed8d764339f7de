#!/usr/bin/python3
# Reads the running M3_Watch through the desktop's accessibility interface, as a screen
# reader would: the main window by its caption, a menu by its caption, the simulator's
# position text in a panel, and a lamp's colour in words; then, as automation tools do, sets
# the generic command's text through the editable-text interface and presses Send.
# "port-error": the start-up's serial port error box, its text, and its OK button pressed.
# "open-window" / "open-error-box": leaves the generic command window open (and with the
# second, an error box over it) for the caller to end the program with a signal.
import sys
import time

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        try:
            yield from walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            continue


def find_window(deadline, name="K7_Watch", roles=("frame",)):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            for win in app:
                if win is not None and win.name == name and win.getRoleName() in roles:
                    return win
        time.sleep(0.5)
    return None


def answer_port_error():
    box = find_window(time.time() + 40, "Serial Port Error", ("dialog", "alert", "frame"))
    if box is None:
        print("FAIL: no box named Serial Port Error")
        return 1
    texts = [n.name for n in walk(box) if n.name and "Could not initialize COM1." in n.name]
    buttons = [n for n in walk(box) if n.getRoleName() == "push button" and n.name == "OK"]
    if not texts or not buttons:
        print("FAIL: the box lacks its text or its OK button:",
              [(n.name, n.getRoleName()) for n in walk(box)])
        return 1
    action = buttons[0].queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            break
    else:
        action.doAction(0)
    print("port error box:", texts[0].replace("\n", " / "))
    return 0


def desktop_reachable():
    """The registry answers at all: without it no program can be read, whatever it does."""
    try:
        pyatspi.Registry.getDesktop(0).childCount
        return True
    except Exception as error:  # pyatspi raises GLib and its own errors alike
        print("SKIP: the accessibility registry does not answer here:", error)
        return False


def main():
    if not desktop_reachable():
        return 77
    if len(sys.argv) > 1 and sys.argv[1] == "port-error":
        return answer_port_error()
    if len(sys.argv) > 1 and sys.argv[1] in ("open-window", "open-error-box"):
        return open_windows(sys.argv[1] == "open-error-box")
    deadline = time.time() + 40
    win = find_window(deadline)
    if win is None:
        print("FAIL: no window named K7_Watch")
        desktop = pyatspi.Registry.getDesktop(0)
        print("programs seen:", [app.name for app in desktop if app is not None])
        return 1
    problems = []
    names = []
    while time.time() < deadline:
        nodes = list(walk(win))
        names = [(n.name or "", n.getRoleName(), n.description or "") for n in nodes]
        menus = [n for n in names if n[1] in ("menu", "menu item") and n[0] == "Initialize"]
        degrees = [n for n in names if n[0].endswith("\u00b0") and n[0][:-1].strip().isdigit()]
        lamps = [n for n in names if n[0] == "Serial Activity" or n[2] in ("lime", "grey")]
        if menus and degrees and lamps:
            break
        time.sleep(0.5)
    else:
        if not menus:
            problems.append("no menu named Initialize")
        if not degrees:
            problems.append("no panel with the position's degrees")
        if not lamps:
            problems.append("no lamp whose description names its colour")
    if problems:
        for p in problems:
            print("FAIL:", p)
        print("seen:", names[:80])
        return 1
    print("accessibility: window, menu", menus[0][0], "position", degrees[0][0],
          "lamp", lamps[0][2])
    return send_generic_command(win)


def find_named(root, name, roles, deadline):
    while time.time() < deadline:
        for n in walk(root):
            if n.name == name and n.getRoleName() in roles:
                return n
        time.sleep(0.3)
    return None


def frames_named(name):
    desktop = pyatspi.Registry.getDesktop(0)
    return [w for app in desktop if app is not None for w in app
            if w is not None and w.name == name]


def open_generic_window(win, deadline):
    item = find_named(win, "Generic KORB Command...", ("menu item",), deadline)
    if item is None:
        print("FAIL: no menu item Generic KORB Command...")
        return None
    item.queryAction().doAction(0)
    while time.time() < deadline:
        found = frames_named("Send Generic KORB Command")
        if found:
            return found[0]
        time.sleep(0.3)
    print("FAIL: the generic command window did not open")
    return None


def open_windows(error_box):
    deadline = time.time() + 40
    win = find_window(deadline)
    dialog = open_generic_window(win, deadline) if win is not None else None
    if dialog is None:
        return 1
    if not error_box:
        print("open: the generic command window")
        return 0
    edits = [n for n in walk(dialog) if n.getRoleName() in ("text", "entry")]
    send = find_named(dialog, "Send", ("push button", "button"), deadline)
    if not edits or send is None:
        print("FAIL: no edit or no Send button in the generic command window")
        return 1
    edits[0].queryEditableText().setTextContents("not hex")
    time.sleep(0.5)
    try:
        send.queryAction().doAction(0)  # may answer only once the box is gone
    except Exception:
        pass
    while time.time() < deadline:
        if frames_named("Error"):
            print("open: the generic command window and an error box")
            return 0
        time.sleep(0.3)
    print("FAIL: no error box for a command that is no hex")
    return 1


def send_generic_command(win):
    """The text reaches the program however it was set: Send goes out with it."""
    deadline = time.time() + 30
    item = find_named(win, "Generic KORB Command...", ("menu item",), deadline)
    if item is None:
        print("FAIL: no menu item Generic KORB Command...")
        return 1
    item.queryAction().doAction(0)
    dialog = None
    while dialog is None and time.time() < deadline:
        found = frames_named("Send Generic KORB Command")
        dialog = found[0] if found else None
        time.sleep(0.3)
    if dialog is None:
        print("FAIL: the generic command window did not open")
        return 1
    edits = [n for n in walk(dialog) if n.getRoleName() in ("text", "entry")]
    send = find_named(dialog, "Send", ("push button", "button"), deadline)
    if not edits or send is None:
        print("FAIL: no edit or no Send button in the generic command window")
        return 1
    edits[0].queryEditableText().setTextContents("3C 05")
    time.sleep(0.5)
    send.queryAction().doAction(0)
    time.sleep(2)
    if frames_named("Error"):
        print("FAIL: Send answered with an error box for text set through the interface")
        return 1
    print("accessibility: generic command text set through the interface and sent")
    return 0


if __name__ == "__main__":
    sys.exit(main())
