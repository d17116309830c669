"""pyftpdlib on loopback for the tests: a named user and a writable anonymous login.

Run with Debian's interpreter (/usr/bin/python3), which is the one that sees Debian's
python3-pyftpdlib. Binds 127.0.0.1:PORT (0 picks a free port), then writes the port it
got to --port-file, which is how a caller knows that it is ready.
"""

import argparse
import logging
import os
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

FULL = "elradfmwMT"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--anon-root", required=True)
    parser.add_argument("--passive-ports", required=True, help="FIRST-LAST")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm=FULL)
    with warnings.catch_warnings():
        # pyftpdlib warns about an anonymous login that may write; the tests want one.
        warnings.simplefilter("ignore", RuntimeWarning)
        authorizer.add_anonymous(args.anon_root, perm=FULL)

    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "Tern test pyftpdlib"
    first, last = (int(p) for p in args.passive_ports.split("-"))
    handler.passive_ports = range(first, last + 1)
    handler.permit_foreign_addresses = False
    handler.timeout = 600

    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
    server = FTPServer(("127.0.0.1", args.port), handler)
    server.max_cons = 0
    server.max_cons_per_ip = 0

    port = server.socket.getsockname()[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, args.port_file)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
