#!/usr/bin/env python3
"""Starts varno-control on a simulated laser (varno-lasersim) under a virtual X server with its own
session bus and accessibility bus, and reads it as a screen reader does through AT-SPI:
- the four mode lamps are check boxes named by their mode, checked while lit, and pressing the STANDBY
  lamp through its action switches the laser, which the laser status bar then says;
- the laser status and beam mode bars are named by their texts, inside a status bar;
- with the keyboard focus on the STANDBY lamp, a silent laser puts the focus on the port selector (never
  on Exit) and says "Laser not responding!" in a notification; when the laser answers again, the focus
  is back on the lamp;
- a device error names the error bar after it, is said in a notification, and the Error History window
  holds a table whose cells say which error is active and when it was reported.

Usage: atspi_probe.py PATH-TO-VARNO-CONTROL PATH-TO-VARNO-LASERSIM
Exit status 0 when everything is found, 1 on a failure, 77 (skipped) when the bus cannot start here.
"""

import ctypes
import ctypes.util
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
LAMPS = ["OFF", "STANDBY", "TEST", "RUN"]
BAR_PREFIXES = ["Laserstatus:", "Beammode:"]
DEVICE_ERROR = "Diode: no function, no current"


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def fail(reason):
    print("FAILED: " + reason)
    sys.exit(1)


class ProgramEnded(Exception):
    """The program under test ended while the probe waited for it."""


class DisplayUnreachable(Exception):
    """The program could not connect to the X server, or the server ended before it took a client."""


def wait_for(condition, seconds, what, vanishing=(), running=lambda: True):
    """Calls condition until it returns a value. An error of a kind in vanishing counts as not yet:
    the window's tree may change while it is read (an object gone between listing and asking it).
    Stops at once when running() turns false: a program that ended will not show up later."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not running():
            raise ProgramEnded(what)
        try:
            value = condition()
        except vanishing:
            value = None
        if value:
            return value
        time.sleep(0.1)
    fail("waited %d s for %s" % (seconds, what))


def display_answers(display):
    """Whether an X client can connect to display, by the library Qt's xcb platform uses."""
    library = ctypes.util.find_library("xcb")
    if library is None:
        return True  # nothing to ask with; the program's own connection decides
    xcb = ctypes.CDLL(library)
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
    xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
    connection = xcb.xcb_connect(display.encode(), None)
    error = xcb.xcb_connection_has_error(connection)
    xcb.xcb_disconnect(connection)
    return error == 0


def focus_program_window(display, pid, title):
    """Gives the keyboard focus to the program's top-level window of this title, as a window manager
    would when it is clicked (there is none on the virtual X server). True when the window was found."""
    library = ctypes.util.find_library("xcb")
    if library is None:
        return False
    xcb = ctypes.CDLL(library)
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.free.argtypes = [ctypes.c_void_p]

    class Cookie(ctypes.Structure):
        _fields_ = [("sequence", ctypes.c_uint)]

    class ScreenIterator(ctypes.Structure):
        _fields_ = [("data", ctypes.POINTER(ctypes.c_uint32)), ("rem", ctypes.c_int), ("index", ctypes.c_int)]

    class AtomReply(ctypes.Structure):
        _fields_ = [("response_type", ctypes.c_uint8), ("pad", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                    ("length", ctypes.c_uint32), ("atom", ctypes.c_uint32)]

    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    xcb.xcb_get_setup.restype = ctypes.c_void_p
    xcb.xcb_get_setup.argtypes = [ctypes.c_void_p]
    xcb.xcb_setup_roots_iterator.restype = ScreenIterator
    xcb.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
    xcb.xcb_query_tree.restype = Cookie
    xcb.xcb_query_tree.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    xcb.xcb_query_tree_reply.restype = ctypes.c_void_p
    xcb.xcb_query_tree_reply.argtypes = [ctypes.c_void_p, Cookie, ctypes.c_void_p]
    xcb.xcb_query_tree_children.restype = ctypes.POINTER(ctypes.c_uint32)
    xcb.xcb_query_tree_children.argtypes = [ctypes.c_void_p]
    xcb.xcb_query_tree_children_length.argtypes = [ctypes.c_void_p]
    xcb.xcb_intern_atom.restype = Cookie
    xcb.xcb_intern_atom.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint16, ctypes.c_char_p]
    xcb.xcb_intern_atom_reply.restype = ctypes.POINTER(AtomReply)
    xcb.xcb_intern_atom_reply.argtypes = [ctypes.c_void_p, Cookie, ctypes.c_void_p]
    xcb.xcb_get_property.restype = Cookie
    xcb.xcb_get_property.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32,
                                     ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32]
    xcb.xcb_get_property_reply.restype = ctypes.c_void_p
    xcb.xcb_get_property_reply.argtypes = [ctypes.c_void_p, Cookie, ctypes.c_void_p]
    xcb.xcb_get_property_value.restype = ctypes.c_void_p
    xcb.xcb_get_property_value.argtypes = [ctypes.c_void_p]
    xcb.xcb_get_property_value_length.argtypes = [ctypes.c_void_p]
    xcb.xcb_get_window_attributes.restype = Cookie
    xcb.xcb_get_window_attributes.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    xcb.xcb_get_window_attributes_reply.restype = ctypes.c_void_p
    xcb.xcb_get_window_attributes_reply.argtypes = [ctypes.c_void_p, Cookie, ctypes.c_void_p]
    xcb.xcb_set_input_focus_checked.restype = Cookie
    xcb.xcb_set_input_focus_checked.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32]
    xcb.xcb_request_check.restype = ctypes.c_void_p
    xcb.xcb_request_check.argtypes = [ctypes.c_void_p, Cookie]
    xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]

    connection = xcb.xcb_connect(display.encode(), None)
    try:
        def atom(name):
            reply = xcb.xcb_intern_atom_reply(connection, xcb.xcb_intern_atom(connection, 0, len(name), name), None)
            value = reply.contents.atom
            libc.free(reply)
            return value

        def property_bytes(window, which):
            reply = xcb.xcb_get_property_reply(connection, xcb.xcb_get_property(connection, 0, window, which, 0, 0, 1024),
                                               None)
            if not reply:
                return b""
            data = ctypes.string_at(xcb.xcb_get_property_value(reply), xcb.xcb_get_property_value_length(reply))
            libc.free(reply)
            return data

        def viewable(window):
            reply = xcb.xcb_get_window_attributes_reply(connection, xcb.xcb_get_window_attributes(connection, window),
                                                        None)
            if not reply:
                return False
            map_state = ctypes.string_at(reply, 27)[26]  # the reply's map_state: 2 is viewable
            libc.free(reply)
            return map_state == 2

        pid_atom = atom(b"_NET_WM_PID")
        name_atom = atom(b"_NET_WM_NAME")
        root = xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(connection)).data[0]
        tree = xcb.xcb_query_tree_reply(connection, xcb.xcb_query_tree(connection, root), None)
        children = xcb.xcb_query_tree_children(tree)
        windows = [children[i] for i in range(xcb.xcb_query_tree_children_length(tree))]
        libc.free(tree)
        for window in windows:
            owner = property_bytes(window, pid_atom)
            if len(owner) < 4 or int.from_bytes(owner[:4], sys.byteorder) != pid:
                continue
            # Qt's client leader window has the title too, but is never mapped.
            if property_bytes(window, name_atom).decode("utf-8", "replace") != title or not viewable(window):
                continue
            # Revert to the pointer's window; the check waits until the server has done it.
            error = xcb.xcb_request_check(connection, xcb.xcb_set_input_focus_checked(connection, 1, window, 0))
            if error:
                libc.free(error)
                return False
            return True
        return False
    finally:
        xcb.xcb_disconnect(connection)


class Session:
    """Xvfb, a private session bus and the accessibility bus launcher; stopped in reverse order."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                     "QT_QPA_PLATFORM", "QT_ACCESSIBILITY"):
            self.env.pop(name, None)
        self.env["HOME"] = folder
        self.env["XDG_CONFIG_HOME"] = os.path.join(folder, "config")
        self.env["XDG_RUNTIME_DIR"] = folder
        self.env["XDG_DATA_HOME"] = os.path.join(folder, "data")

    def start(self, arguments, **options):
        process = subprocess.Popen(arguments, env=self.env, **options)
        self.processes.append(process)
        return process

    def start_display(self):
        read_end, write_end = os.pipe()
        self.display_log = os.path.join(self.folder, "Xvfb.log")
        with open(self.display_log, "w") as log:
            self.display = self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                       "-nolisten", "tcp"],
                                      pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=log)
        os.close(write_end)
        with os.fdopen(read_end) as display_number:
            number = display_number.readline().strip()
        if not number:
            skip("Xvfb did not start:\n" + self.display_said())
        self.env["DISPLAY"] = ":" + number
        # The number is written once the server listens; a client connecting proves it is ours and
        # it lets clients in.
        what = "Xvfb on %s to accept a client" % self.env["DISPLAY"]
        try:
            wait_for(lambda: display_answers(self.env["DISPLAY"]), 10, what,
                     running=lambda: self.display.poll() is None)
        except ProgramEnded:
            raise DisplayUnreachable("Xvfb ended while the probe waited for it\n" + self.display_state())

    def display_said(self):
        with open(self.display_log) as log:
            return log.read()[-4000:]

    def display_state(self):
        """What the X server's side looks like, for a failure's report."""
        state = "Xvfb on %s: %s, %s" % (
            self.env.get("DISPLAY"),
            "running" if self.display.poll() is None else "ended with status %s" % self.display.returncode,
            "accepts a client" if display_answers(self.env["DISPLAY"]) else "accepts no client")
        return state + "\nXvfb said:\n" + self.display_said()

    def start_session_bus(self):
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            skip("the session bus (dbus-daemon) did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def start_accessibility_bus(self, launcher):
        self.start([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        def address():
            result = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                    env=self.env, capture_output=True, text=True)
            return result.stdout.strip() if result.returncode == 0 else ""
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            found = address()
            if found:
                return
            time.sleep(0.1)
        skip("the accessibility bus (at-spi-bus-launcher) did not start")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def find_launcher():
    for path in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.access(path, os.X_OK):
            return path
    return None


def probe(running, control, laser):
    """control: the program's process; laser(line) gives the simulated laser a command line."""
    import pyatspi  # imported only now: it joins the accessibility bus of this session
    from gi.repository import GLib

    def settled(condition, seconds, what):
        return wait_for(condition, seconds, what, GLib.GError, running)

    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name and "varno" in app.name.lower():
                return app
        return None

    def everything(node, found, depth=0):
        if node is None or depth > 40:
            return found
        found.append(node)
        for index in range(node.childCount):
            everything(node.getChildAtIndex(index), found, depth + 1)
        return found

    def nodes(role_names):
        app = application()
        return [] if app is None else [n for n in everything(app, []) if n.getRoleName() in role_names]

    def named(role_names):
        return {node.name: node for node in nodes(role_names) if node.name}

    def lamps():
        found = named({"check box"})
        return found if all(lamp in found for lamp in LAMPS) else None

    def focused():
        app = application()
        if app is None:
            return None
        for node in everything(app, []):
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                return node
        return None

    def lit_lamps():
        return sorted(name for name, lamp in (lamps() or {}).items()
                      if lamp.getState().contains(pyatspi.STATE_CHECKED))

    app = settled(application, 30, "varno-control on the accessibility bus")
    print("application: %s" % app.name)
    found = settled(lamps, 30, "the four lamps as check boxes named by their modes")
    print("lamps: " + ", ".join("%s (%s)" % (lamp, found[lamp].getRoleName()) for lamp in LAMPS))

    def bars():
        labels = named({"label"})
        found = {p: labels[n] for p in BAR_PREFIXES for n in labels if n.startswith(p)}
        return found if len(found) == len(BAR_PREFIXES) else None
    found = settled(bars, 30, "the laser status and beam mode bars named by their texts")
    print("bars: " + "; ".join(bar.name for bar in found.values()))
    for bar in found.values():
        if bar.parent is None or bar.parent.getRoleName() != "status bar":
            fail("the bar '%s' is not inside a status bar but in %s" % (bar.name, bar.parent))
    power = settled(lambda: [n for n in named({"label"}) if n.startswith("Output power ")], 30,
                    "a reading named 'Output power ...'")
    print("reading: " + power[0])

    # The lamps are on the bus before the connection is made, and a command to no laser is refused: the
    # laser's first status lights OFF, and only OFF.
    settled(lambda: any(n.startswith("Laserstatus: OFF") for n in named({"label"})), 30,
            "the laser status bar to show the connected laser's status")
    settled(lambda: lit_lamps() == ["OFF"], 10, "the OFF lamp, and only it, to be checked")
    standby = settled(lambda: (lamps() or {}).get("STANDBY"), 10, "the STANDBY lamp")
    action = standby.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if "press" not in names:
        fail("the STANDBY lamp offers no press action: %s" % names)
    action.doAction(names.index("press"))
    settled(lambda: any(n.startswith("Laserstatus:") and "READY" in n for n in named({"label"})),
            30, "the laser status bar to say READY after the STANDBY lamp was pressed")
    settled(lambda: lit_lamps() == ["STANDBY"], 10, "the STANDBY lamp, and only it, to be checked")
    print("STANDBY pressed: the laser is READY; checked lamps: %s" % lit_lamps())

    def notification_says(text):
        return any(text in n for n in named({"notification"}))
    settled(lambda: notification_says("Laserstatus: READY"), 10, "a notification saying 'Laserstatus: READY'")
    print("notification: Laserstatus: READY")

    # The keyboard on the STANDBY lamp, in the active window.
    if not focus_program_window(os.environ["DISPLAY"], control.pid, "VARNO Control"):
        fail("found no window 'VARNO Control' of the program to give the keyboard focus to")
    settled(lambda: focused() is not None, 10, "the window to take the keyboard focus")
    def focus_on_standby():
        lamps()["STANDBY"].queryComponent().grabFocus()
        now = focused()
        return now is not None and now.name == "STANDBY"
    settled(focus_on_standby, 10, "the STANDBY lamp to have the focus")
    print("focus: %s (%s)" % (focused().name, focused().getRoleName()))

    # The laser goes silent: the status page hides with the focus in it.
    laser("silent on")
    settled(lambda: notification_says("Laser not responding!"), 30,
            "a notification saying 'Laser not responding!'")
    after = settled(focused, 10, "a control with the focus after the outage")
    print("after the outage: focus on %r (%s)" % (after.name, after.getRoleName()))
    if after.getRoleName() == "push button" or after.name == "Exit":
        fail("the outage left the focus on %r: Space would press it" % after.name)
    if after.getRoleName() not in ("combo box", "text"):
        fail("the outage left the focus on %r (%s), not on the port selector" % (after.name, after.getRoleName()))
    laser("silent off")
    settled(lambda: focused() is not None and focused().name == "STANDBY", 60,
            "the focus back on the STANDBY lamp once the laser answers again")
    print("laser back: focus on STANDBY again")

    # A device error: the error bar is named after it, a notification says it, the history holds it.
    laser("error DI 0003")
    settled(lambda: DEVICE_ERROR in named({"label"}), 30, "the error bar named '%s'" % DEVICE_ERROR)
    settled(lambda: notification_says(DEVICE_ERROR), 10, "a notification saying '%s'" % DEVICE_ERROR)
    print("error bar and notification: " + DEVICE_ERROR)
    table = settled(lambda: next(iter(n for n in nodes({"table"}) if n.name == "Error History"), None), 30,
                    "the Error History grid as a table")
    grid = table.queryTable()
    if (grid.nRows, grid.nColumns) != (5, 9):
        fail("the Error History table has %d rows and %d columns, not 5 and 9" % (grid.nRows, grid.nColumns))
    cells = [grid.getAccessibleAt(0, column).name for column in range(3)]
    print("cells: %s" % cells)
    if not (cells[0].startswith("Diode: no function, active, reported at ")
            and cells[1].startswith("Diode: no current, active, reported at ")
            and cells[2] == "Diode: no voltage, not reported"):
        fail("the Error History cells say %s" % cells)
    if grid.getRowDescription(3) != "Heatsink:" or grid.getColumnDescription(3) != "powermodule defective":
        fail("the table's row 3 is %r and column 3 %r" % (grid.getRowDescription(3), grid.getColumnDescription(3)))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, simulator = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "dbus-daemon", "dbus-send"):
        if shutil.which(tool) is None:
            skip("%s is not installed" % tool)
    launcher = find_launcher()
    if launcher is None:
        skip("at-spi-bus-launcher (at-spi2-core) is not installed")
    # Only whether it is there: importing it joins a bus, which does not exist yet.
    if importlib.util.find_spec("pyatspi") is None:
        skip("pyatspi (python3-pyatspi) is not installed")

    # A program that could not reach the display (seen once on a loaded machine, with the cause not
    # known) is tried again on a new display and buses; it must then pass like any other run.
    attempts = 3
    for attempt in range(1, attempts + 1):
        try:
            return run_once(program, simulator, launcher)
        except DisplayUnreachable as unreachable:
            print("attempt %d of %d: %s" % (attempt, attempts, unreachable))
    fail("no display that varno-control could use in %d attempts" % attempts)


def run_once(program, simulator, launcher):
    with tempfile.TemporaryDirectory(prefix="varno-a11y-") as folder:
        session = Session(folder)
        try:
            session.start_display()
            session.start_session_bus()
            session.start_accessibility_bus(launcher)
            os.environ.update({k: session.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})
            # A laser of its own, whose faults the probe switches on its standard input.
            link = os.path.join(folder, "laser")
            laser_process = session.start([simulator, "--link", link], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if not laser_process.stdout.readline().strip():
                fail("varno-lasersim did not start")

            def laser(line):
                laser_process.stdin.write(line + "\n")
                laser_process.stdin.flush()
            program_env = dict(session.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
            log_path = os.path.join(folder, "varno-control.log")
            with open(log_path, "w") as log:
                control = subprocess.Popen([program, "--port", link], env=program_env, stdout=log,
                                           stderr=subprocess.STDOUT)
            session.processes.append(control)

            def said():
                with open(log_path) as written:
                    return "varno-control said:\n" + written.read()[-4000:]
            try:
                probe(lambda: control.poll() is None, control, laser)
            except ProgramEnded as ended:
                output = said()
                report = "varno-control ended with status %s while the probe waited for %s\n%s\n%s" % (
                    control.returncode, ended, output, session.display_state())
                if "could not connect to display" in output:
                    raise DisplayUnreachable(report)
                fail(report)
            except SystemExit:
                print(said())
                print(session.display_state())
                raise
            return 0
        finally:
            session.stop()


if __name__ == "__main__":
    sys.exit(main())
