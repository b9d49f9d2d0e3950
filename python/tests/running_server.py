"""Starts vesquin-server on a free loopback port for a test and stops it: `RunningServer` is
a context manager; `url` is the server's root. The server and its worker processes run in a
process group of their own, so stopping it (or killing it, to test a crash) ends them all."""

import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.request


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class RunningServer:
    def __init__(self, catalogue, data, *extra, port=None):
        self.catalogue, self.data, self.extra = str(catalogue), str(data), [str(e) for e in extra]
        self.port = port or free_port()
        self.url = "http://127.0.0.1:%d" % self.port
        self.process = None

    def start(self):
        self.log = open(os.path.join(self.data + ".log"), "ab")
        self.process = subprocess.Popen(
            [sys.executable, "-m", "vesquin.server", "--catalogue", self.catalogue, "--data", self.data,
             "--port", str(self.port), *self.extra], stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("the server stopped at start: see %s.log" % self.data)
            try:
                with urllib.request.urlopen(self.url + "/api/server_limits", timeout=2) as reply:
                    json.load(reply)
                return self
            except OSError:
                time.sleep(0.1)
        self.stop()
        raise RuntimeError("the server did not answer within 30 s")

    def stop(self, kill=False):
        if self.process is None:
            return
        group = self.process.pid
        try:
            os.killpg(group, signal.SIGKILL if kill else signal.SIGTERM)
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(group, signal.SIGKILL)
            self.process.wait()
        except ProcessLookupError:
            pass
        # Worker processes outlive a killed server by at most their current job.
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process = None
        self.log.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
