"""`varno-cli serve` on the built-in simulated laser for the tests that reach it as other programs do:
the ports it chose (0 given: any free one) read from what it says on standard error, which is kept."""
import re
import signal
import subprocess
import threading
import time

# What serve says of each listener it opened, with the port in the group.
ANNOUNCED = {
    "line": r"line gateway on \S+ port (\d+)",
    "metrics": r"metrics on http://127\.0\.0\.1:(\d+)/metrics",
}


class ServeProcess:
    def __init__(self, cli, arguments, listeners, deadline_s, environment=None):
        self.process = subprocess.Popen(
            [cli, "--port", "Simulator", "serve", *arguments],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=environment)
        self.log = []
        self.ports = {}
        end = time.monotonic() + deadline_s
        while len(self.ports) < len(listeners) and time.monotonic() < end:
            line = self.process.stderr.readline()
            if not line:
                break
            self.log.append(line)
            for listener in listeners:
                found = re.search(ANNOUNCED[listener], line)
                if found:
                    self.ports[listener] = int(found.group(1))
        if len(self.ports) < len(listeners):
            raise SystemExit("no port for %s: %s" % (", ".join(listeners), "".join(self.log)))
        self.reader = threading.Thread(target=self._read_log, daemon=True)
        self.reader.start()

    def _read_log(self):
        for line in self.process.stderr:
            self.log.append(line)

    def stop(self, timeout_s):
        """Ends it as Ctrl+C does; its exit status."""
        self.process.send_signal(signal.SIGINT)
        status = self.process.wait(timeout=timeout_s)
        self.reader.join(timeout=5)
        return status
