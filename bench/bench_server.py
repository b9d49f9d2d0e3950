#!/usr/bin/python3
"""Throughput and latency of vesquin-server: jobs per second with 1, 4 and 16 concurrent
uploads of one frame, each upload followed by polling its job until the calibration is there
(as nova clients do), and the upload-to-calibration latency beside the command line's wall
time for the same frame.

usage: PYTHONPATH=build/python /usr/bin/python3 bench/bench_server.py VESQUIN_EXE CATALOGUE FRAME
       [JOBS_PER_CLIENT] [WORKERS]

Starts the server on a free port with a fresh data folder, runs one warm-up job (the workers
start and open the catalogue), then each concurrency level. Polling is every 50 ms. Not a
test: it prints figures only.
"""

import concurrent.futures
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import requests

POLL_SECONDS = 0.05


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def one_job(url, session, frame):
    start = time.monotonic()
    with open(frame, "rb") as stream:
        reply = requests.post(url + "/api/upload", data={"request-json": json.dumps({"session": session})},
                              files={"file": (os.path.basename(frame), stream)}).json()
    job = reply["subid"]
    while True:
        status = requests.get("%s/api/jobs/%d" % (url, job)).json()["status"]
        if status in ("success", "failure"):
            break
        time.sleep(POLL_SECONDS)
    requests.get("%s/api/jobs/%d/calibration" % (url, job)).json()
    return status, time.monotonic() - start


def level(url, session, frame, clients, jobs_per_client):
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(clients) as pool:
        runs = list(pool.map(lambda _: [one_job(url, session, frame) for _ in range(jobs_per_client)],
                             range(clients)))
    wall = time.monotonic() - start
    results = [r for run in runs for r in run]
    latencies = [seconds for _, seconds in results]
    solved = sum(status == "success" for status, _ in results)
    print("clients=%2d jobs=%3d solved=%3d jobs_per_s=%.2f latency_median_s=%.2f latency_max_s=%.2f"
          % (clients, len(results), solved, len(results) / wall, statistics.median(latencies), max(latencies)))


def main():
    exe, catalogue, frame = sys.argv[1:4]
    jobs_per_client = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    workers = sys.argv[5] if len(sys.argv) > 5 else str(os.cpu_count())
    walls = []
    for _ in range(3):
        start = time.monotonic()
        subprocess.run([exe, "--fits", frame, "-d", catalogue], capture_output=True, check=True)
        walls.append(time.monotonic() - start)
    print("command line: wall_s=%.2f (median of 3, process start and catalogue open included)"
          % statistics.median(walls))
    port = free_port()
    url = "http://127.0.0.1:%d" % port
    data = tempfile.mkdtemp(prefix="vesquin-bench-server-")
    server = subprocess.Popen([sys.executable, "-m", "vesquin.server", "--catalogue", catalogue, "--data", data,
                               "--port", str(port), "--workers", workers, "--max-queue", "1000"],
                              start_new_session=True)
    try:
        for _ in range(300):
            try:
                requests.get(url + "/api/server_limits", timeout=1)
                break
            except requests.ConnectionError:
                time.sleep(0.1)
        session = requests.post(url + "/api/login", data={"request-json": json.dumps({"apikey": "x"})}).json()["session"]
        print("warm-up job: %s in %.2f s" % one_job(url, session, frame))
        print("workers=%s frame=%s" % (workers, os.path.basename(frame)))
        for clients in (1, 4, 16):
            level(url, session, frame, clients, jobs_per_client if clients < 16 else max(1, jobs_per_client // 2))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
