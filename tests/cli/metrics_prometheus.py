#!/usr/bin/python3
"""`varno-cli serve --metrics` against Debian's own Prometheus: promtool checks the exposition, and a
real server of the test's own scrapes the bridge on loopback and answers queries for `up` and the power
through its HTTP API. The laser is the built-in simulated one, set running through the line gateway so
that the power scraped is not just 0.

Usage: metrics_prometheus.py VARNO_CLI PROMETHEUS PROMTOOL
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

from serve_process import ServeProcess

DEADLINE_S = 60
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def wait_for(condition, seconds=DEADLINE_S, pause=0.2):
    """Asks until the condition holds or the deadline passes; its last answer."""
    end = time.monotonic() + seconds
    while True:
        result = condition()
        if result or time.monotonic() >= end:
            return result
        time.sleep(pause)


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as answer:
            return answer.read().decode()
    except OSError:
        return None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Bridge(ServeProcess):
    """varno-cli serve on the simulated laser with metrics and the line gateway on free ports."""

    def __init__(self, cli, state):
        super().__init__(
            cli, ["--metrics", "127.0.0.1:0", "--line-port", "0",
                  # The gateway's RUN is remote emission, which the default limits take only confirmed.
                  "--allow-control", "--allow-emission"],
            ["metrics", "line"], DEADLINE_S, dict(os.environ, XDG_STATE_HOME=state))
        self.metrics_port = self.ports["metrics"]
        self.line_port = self.ports["line"]

    def exposition(self):
        return get("http://127.0.0.1:%d/metrics" % self.metrics_port)

    def ask(self, line):
        """One line to the laser through the gateway, and its answer."""
        with socket.create_connection(("127.0.0.1", self.line_port), timeout=5) as client:
            client.sendall((line + "\n").encode())
            answer = b""
            while not answer.endswith(b"\n"):
                piece = client.recv(4096)
                if not piece:
                    break
                answer += piece
            return answer.decode().strip()

    def stop(self):
        return super().stop(15)


def series_value(text, series):
    for line in (text or "").splitlines():
        if line.startswith(series + " "):
            return float(line[len(series) + 1:])
    return None


class Prometheus:
    """Debian's Prometheus with a configuration and storage of its own, on a free loopback port."""

    def __init__(self, binary, folder, target_port):
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w") as out:
            out.write("global:\n"
                      "  scrape_interval: 1s\n"
                      "  evaluation_interval: 1s\n"
                      "scrape_configs:\n"
                      "  - job_name: varno\n"
                      "    static_configs:\n"
                      "      - targets: ['127.0.0.1:%d']\n" % target_port)
        self.port = free_port()
        self.log = open(os.path.join(folder, "prometheus.log"), "w+")
        self.process = subprocess.Popen(
            [binary, "--config.file=" + config, "--storage.tsdb.path=" + os.path.join(folder, "data"),
             "--web.listen-address=127.0.0.1:%d" % self.port, "--log.level=warn"],
            stdout=self.log, stderr=subprocess.STDOUT, cwd=folder)

    def query(self, expression):
        """The result vector of an instant query, or None while the server cannot answer."""
        text = get("http://127.0.0.1:%d/api/v1/query?%s"
                   % (self.port, urllib.parse.urlencode({"query": expression})))
        if text is None:
            return None
        answer = json.loads(text)
        return answer["data"]["result"] if answer.get("status") == "success" else None

    def value(self, expression):
        """The one sample's value, or None while there is not exactly one."""
        result = self.query(expression)
        return float(result[0]["value"][1]) if result and len(result) == 1 else None

    def stop(self):
        self.process.terminate()
        status = self.process.wait(timeout=30)
        self.log.seek(0)
        return status, self.log.read()


def main():
    cli, prometheus, promtool = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="varno-metrics-") as folder:
        bridge = Bridge(cli, folder)
        server = None
        try:
            connected = wait_for(lambda: series_value(bridge.exposition(), "varno_connected") == 1)
            check(connected, "the bridge reports the laser connected")
            answer = bridge.ask("!RUN 40")
            check(answer.startswith("!RUN") and answer.endswith("ACK"), "the laser takes RUN: " + answer)
            running = wait_for(lambda: (series_value(bridge.exposition(), "varno_output_power_watts") or 0) > 1.0)
            check(running, "the exposition shows the running laser's power")

            text = bridge.exposition()
            lint = subprocess.run([promtool, "check", "metrics"], input=text, capture_output=True, text=True,
                                  timeout=60)
            check(lint.returncode == 0 and not (lint.stdout + lint.stderr).strip(),
                  "promtool check metrics: %d %s%s" % (lint.returncode, lint.stdout, lint.stderr))

            server = Prometheus(prometheus, folder, bridge.metrics_port)
            up = wait_for(lambda: server.value('up{job="varno"}') == 1)
            check(up, "Prometheus scrapes the bridge: up is 1")
            power = wait_for(lambda: (server.value('varno_output_power_watts{job="varno"}') or 0) > 1.0)
            check(power, "Prometheus has the laser's power in watts: %r"
                  % server.query("varno_output_power_watts"))
            check(server.value('varno_level_ratio{job="varno"}') == 0.4, "the level as a ratio")
            temperatures = server.query('varno_temperature_celsius{job="varno"}') or []
            check(sorted(sample["metric"]["sensor"] for sample in temperatures) == ["diode", "heat_sink", "nlo"],
                  "three temperatures by sensor: %r" % temperatures)
            check(server.value('varno_mode{job="varno",mode="RUN"}') == 1, "the mode as a labelled gauge")
            info = server.query('varno_info{job="varno"}') or []
            check(len(info) == 1 and info[0]["metric"].get("port") == "Simulator",
                  "the info metric names the port: %r" % info)
        finally:
            if server is not None:
                status, log = server.stop()
                check(status == 0, "Prometheus ends with 0, not %d:\n%s" % (status, log))
            status = bridge.stop()
        check(status == 0, "serve ends with 0 on SIGINT, not %d:\n%s" % (status, "".join(bridge.log)))

    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
