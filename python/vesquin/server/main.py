"""vesquin-server: the command line of the nova-compatible server.

    vesquin-server --catalogue DIR --data DIR [--host 127.0.0.1] [--port 8080] [--api-key KEY]
                   [--workers N] [--max-upload-mb 64] [--max-megapixels 100] [--max-queue 100]

Binds to the loopback address unless --host says otherwise; on any other address it refuses
to start without --api-key. Returns the process exit code: 0 after a normal stop, 2 for bad
arguments.
"""

import argparse
import ipaddress
import os
import socket
import sys


def is_loopback(host):
    """True when every address `host` names is a loopback address."""
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        pass
    try:
        addresses = {info[4][0] for info in socket.getaddrinfo(host, None)}
    except OSError:
        return False
    return bool(addresses) and all(ipaddress.ip_address(a.split("%")[0]).is_loopback for a in addresses)


def _arguments(argv):
    parser = argparse.ArgumentParser(prog="vesquin-server", description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default="127.0.0.1", help="address to bind (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=8080, help="TCP port (default 8080)")
    parser.add_argument("--catalogue", required=True, help="the catalogue folder")
    parser.add_argument("--data", required=True, help="folder of the job table, uploads and result files")
    parser.add_argument("--api-key", default=os.environ.get("VESQUIN_SERVER_API_KEY", ""),
                        help="the key clients log in with (required off the loopback address); "
                             "default: $VESQUIN_SERVER_API_KEY, else any key logs in")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="solving processes (default: one per processor)")
    parser.add_argument("--max-upload-mb", type=float, default=64.0, help="largest upload, MB (default 64)")
    parser.add_argument("--max-megapixels", type=float, default=100.0,
                        help="largest image, megapixels (default 100)")
    parser.add_argument("--max-queue", type=int, default=100, help="most unfinished jobs (default 100)")
    args = parser.parse_args(argv)
    if not is_loopback(args.host) and not args.api_key:
        parser.error("--host %s is not a loopback address: give --api-key so that only key holders can "
                     "submit jobs" % args.host)
    if not os.path.isdir(args.catalogue):
        parser.error("--catalogue %s is not a folder" % args.catalogue)
    for name in ("port", "workers", "max_queue"):
        if getattr(args, name) < (0 if name == "port" else 1):
            parser.error("--%s must be positive" % name.replace("_", "-"))
    if not (args.max_upload_mb > 0 and args.max_megapixels > 0):
        parser.error("--max-upload-mb and --max-megapixels must be positive")
    return args


def main(argv=None):
    args = _arguments(sys.argv[1:] if argv is None else argv)
    import uvicorn

    from .app import Config, make_app
    os.makedirs(args.data, exist_ok=True)
    config = Config(catalogue_dir=os.path.abspath(args.catalogue), data_dir=os.path.abspath(args.data),
                    api_key=args.api_key, workers=args.workers,
                    max_upload_bytes=int(args.max_upload_mb * 1024 * 1024),
                    max_pixels=int(args.max_megapixels * 1e6), max_queue=args.max_queue)
    uvicorn.run(make_app(config), host=args.host, port=args.port, log_level="warning")
    return 0
