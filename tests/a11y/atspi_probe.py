#!/usr/bin/env python3
"""Starts varno-control on the simulated laser under a virtual X server with its own session bus and
accessibility bus, and reads it as a screen reader does through AT-SPI: the four mode lamps are
check boxes named by their mode, the three status bars are named by their text, and pressing the
STANDBY lamp through its action switches the laser, which the laser status bar then says.

Usage: atspi_probe.py PATH-TO-VARNO-CONTROL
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


def probe(running):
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

    def named(role_names):
        app = application()
        if app is None:
            return {}
        return {node.name: node for node in everything(app, [])
                if node.getRoleName() in role_names and node.name}

    def lamps():
        buttons = named({"check box"})
        return buttons if all(lamp in buttons for lamp in LAMPS) else None

    app = settled(application, 30, "varno-control on the accessibility bus")
    print("application: %s" % app.name)
    buttons = settled(lamps, 30, "the four lamps as check boxes named by their modes")
    print("lamps: " + ", ".join("%s (%s)" % (lamp, buttons[lamp].getRoleName()) for lamp in LAMPS))

    def bars():
        labels = named({"label", "status bar"})
        found = {p: n for p in BAR_PREFIXES for n in labels if n.startswith(p)}
        return found if len(found) == len(BAR_PREFIXES) else None
    found = settled(bars, 30, "the laser status and beam mode bars named by their texts")
    print("bars: " + "; ".join(found.values()))
    power = settled(lambda: [n for n in named({"label"}) if n.startswith("Output power ")], 30,
                    "a reading named 'Output power ...'")
    print("reading: " + power[0])

    # The STANDBY lamp sends "!SLEEP" to a connected laser (the lamps are on the accessibility bus before
    # the connection is made, and a command to no laser is refused); the simulated laser reports READY,
    # and the bar says so.
    settled(lambda: any(n.startswith("Laserstatus:") and "- - -" not in n for n in named({"label", "status bar"})),
             30, "the laser status bar to show the connected laser's status")
    standby = settled(lambda: (lamps() or {}).get("STANDBY"), 10, "the STANDBY lamp")
    action = standby.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names and "press" not in [n.lower() for n in names]:
        fail("the STANDBY lamp offers no press action: %s" % names)
    action.doAction([n.lower() for n in names].index("press"))
    settled(lambda: any(n.startswith("Laserstatus:") and "READY" in n for n in named({"label", "status bar"})),
             30, "the laser status bar to say READY after the STANDBY lamp was pressed")
    settled(lambda: (lamps() or {}).get("STANDBY") and lamps()["STANDBY"].getState().contains(
        pyatspi.STATE_CHECKED), 10, "the STANDBY lamp to be checked")
    print("STANDBY pressed: the laser is READY and its lamp is checked")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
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
            return run_once(program, launcher)
        except DisplayUnreachable as unreachable:
            print("attempt %d of %d: %s" % (attempt, attempts, unreachable))
    fail("no display that varno-control could use in %d attempts" % attempts)


def run_once(program, launcher):
    with tempfile.TemporaryDirectory(prefix="varno-a11y-") as folder:
        session = Session(folder)
        try:
            session.start_display()
            session.start_session_bus()
            session.start_accessibility_bus(launcher)
            os.environ.update({k: session.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})
            program_env = dict(session.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
            log_path = os.path.join(folder, "varno-control.log")
            with open(log_path, "w") as log:
                control = subprocess.Popen([program, "--port", "Simulator"], env=program_env, stdout=log,
                                           stderr=subprocess.STDOUT)
            session.processes.append(control)

            def said():
                with open(log_path) as written:
                    return "varno-control said:\n" + written.read()[-4000:]
            try:
                probe(lambda: control.poll() is None)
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
