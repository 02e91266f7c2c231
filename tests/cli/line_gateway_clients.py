#!/usr/bin/python3
"""The line gateway with the laboratory clients Debian ships: PyVISA's pure-Python backend and
PyMeasure's Instrument, against `varno-cli serve --line-port` on the simulated laser.

Usage: line_gateway_clients.py VARNO_CLI
"""
import re
import socket
import sys
import threading
import time

import pyvisa
from pymeasure.instruments import Instrument

from serve_process import ServeProcess

DEADLINE_S = 20
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


class Gateway(ServeProcess):
    """varno-cli serve with the line gateway on the built-in simulated laser."""

    def __init__(self, cli, *extra):
        super().__init__(cli, ["--line-port", "0", *extra], ["line"], DEADLINE_S)
        self.port = self.ports["line"]

    def resource(self):
        return "TCPIP::127.0.0.1::%d::SOCKET" % self.port

    def wait_connected(self, instrument):
        """Lines before the laser is connected are answered "<line> ERR": asked until it is."""
        end = time.monotonic() + DEADLINE_S
        while time.monotonic() < end:
            if instrument.query("?STAT").endswith("ACK"):
                return True
            time.sleep(0.2)
        return False

    def stop(self):
        return super().stop(10)


def pyvisa_queries(gateway, manager):
    for termination in ("\n", "\r\n"):
        name = repr(termination)
        laser = manager.open_resource(gateway.resource(), read_termination=termination,
                                      write_termination=termination, timeout=5000)
        check(gateway.wait_connected(laser), name + ": the laser connects")
        status = laser.query("?STAT")
        check(status.startswith("?STAT MD") and status.endswith(" ACK"), name + ": ?STAT read: " + status)
        level = laser.query("?LEV")
        check(re.fullmatch(r"\?LEV L\d{3} [FM] ACK", level) is not None, name + ": ?LEV read: " + level)
        identity = laser.query("*IDN?").split(",")
        check(len(identity) == 4 and identity[:3] == ["Kandrel", "VARNO", "0"] and identity[3] != "0",
              name + ": *IDN? " + ",".join(identity))
        laser.close()


def pymeasure_instrument(gateway):
    laser = Instrument(gateway.resource(), "VARNO laser", visa_library="@py",
                       read_termination="\n", write_termination="\n", timeout=5000)
    check(laser.id.startswith("Kandrel,VARNO,0,"), "PyMeasure id: " + laser.id)
    check(laser.ask("?LEV").strip().startswith("?LEV L"), "PyMeasure ask ?LEV")
    laser.adapter.connection.close()


def two_clients_while_polling(gateway, manager):
    answers = {"?LEV": [], "?STAT": []}

    def ask(query):
        laser = manager.open_resource(gateway.resource(), read_termination="\n", write_termination="\n",
                                      timeout=5000)
        for _ in range(10):
            answers[query].append(laser.query(query))
        laser.close()

    threads = [threading.Thread(target=ask, args=(query,)) for query in answers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=DEADLINE_S)
    for query, got in answers.items():
        check(len(got) == 10 and all(a.startswith(query + " ") and a.endswith("ACK") for a in got),
              "two clients: %s answered %r" % (query, got))


def disconnect_with_query_pending(gateway, manager):
    with socket.create_connection(("127.0.0.1", gateway.port), timeout=5) as raw:
        raw.sendall(b"?STAT\n?VER\n?LEV\n")
    laser = manager.open_resource(gateway.resource(), read_termination="\n", write_termination="\n",
                                  timeout=5000)
    check(laser.query("?LEV").startswith("?LEV L"), "a client after one that left with queries pending")
    laser.close()


def set_refused(gateway, manager):
    laser = manager.open_resource(gateway.resource(), read_termination="\r\n", write_termination="\r\n",
                                  timeout=5000)
    check(laser.query("!LEV 40") == "!LEV 40 ERR", "a set command without --allow-control")
    check(laser.query("/REMOTE-") == "/REMOTE- ERR", "remote mode stays the session's")
    check(laser.query("?STAT").startswith("?STAT MD"), "the session is still connected")
    laser.close()


def main():
    cli = sys.argv[1]
    manager = pyvisa.ResourceManager("@py")
    gateway = Gateway(cli)
    try:
        pyvisa_queries(gateway, manager)
        pymeasure_instrument(gateway)
        two_clients_while_polling(gateway, manager)
        disconnect_with_query_pending(gateway, manager)
        set_refused(gateway, manager)
    finally:
        status = gateway.stop()
    check(status == 0, "serve ends with 0 on SIGINT, not %d" % status)
    log = "".join(gateway.log)
    check("'!LEV 40' refused: control not allowed" in log, "the refusal is logged:\n" + log)

    control = Gateway(cli, "--allow-control")
    try:
        laser = manager.open_resource(control.resource(), read_termination="\n", write_termination="\n",
                                      timeout=5000)
        check(control.wait_connected(laser), "the laser connects with --allow-control")
        answer = laser.query("!LEV 40")
        check(answer.startswith("!LEV 40") and answer.endswith("ACK"), "a set with --allow-control: " + answer)
        laser.close()
    finally:
        control.stop()

    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
