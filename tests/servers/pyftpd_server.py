"""pyftpdlib on loopback for the tests: a named user and a writable anonymous login.

Run with Debian's interpreter (/usr/bin/python3), which is the one that sees Debian's
python3-pyftpdlib. Binds 127.0.0.1:PORT (0 picks a free port; --host ::1 for IPv6), then
writes the port it got to --port-file, which is how a caller knows that it is ready.

With --tls-cert it serves explicit FTP over TLS (AUTH TLS, python3-openssl) and requires
it on the control and data channels, and logs every command it receives (a PASS shows as
"<- PASS ******"). With --tls-alt-cert and --tls-alt-when FILE too, a session that begins
while FILE exists is shown the other certificate, for tests of a changed certificate.
"""

import argparse
import logging
import os
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

FULL = "elradfmwMT"


def tls_handler(args):
    from OpenSSL import SSL
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    def context(cert, key):
        ctx = SSL.Context(TLS_FTPHandler.ssl_protocol)
        ctx.use_certificate_chain_file(cert)
        ctx.use_privatekey_file(key or cert)
        ctx.set_options(TLS_FTPHandler.ssl_options)
        return ctx

    # Made here, so that a bad certificate or key stops the server before it is ready.
    main_context = context(args.tls_cert, args.tls_key)
    alt_context = None
    if args.tls_alt_cert:
        alt_context = context(args.tls_alt_cert, args.tls_alt_key)

    class Handler(TLS_FTPHandler):
        tls_control_required = True
        tls_data_required = True
        ssl_context = main_context
        dtp_handler = TLS_DTPHandler

        def __init__(self, conn, server, ioloop=None):
            super().__init__(conn, server, ioloop)
            # pyftpdlib's data connections take their control connection's context, so
            # a session keeps one certificate throughout.
            if alt_context is not None and os.path.exists(args.tls_alt_when):
                self.ssl_context = alt_context

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--anon-root", required=True)
    parser.add_argument("--passive-ports", required=True, help="FIRST-LAST")
    parser.add_argument("--tls-cert", help="PEM certificate: serve explicit TLS only")
    parser.add_argument("--tls-key", help="its PEM private key")
    parser.add_argument("--tls-alt-cert", help="a second certificate, with --tls-alt-when")
    parser.add_argument("--tls-alt-key", help="its PEM private key")
    parser.add_argument("--tls-alt-when", help="sessions begun while this file exists")
    args = parser.parse_args()
    if args.tls_alt_cert and not (args.tls_cert and args.tls_alt_when):
        parser.error("--tls-alt-cert needs --tls-cert and --tls-alt-when")

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm=FULL)
    with warnings.catch_warnings():
        # pyftpdlib warns about an anonymous login that may write; the tests want one.
        warnings.simplefilter("ignore", RuntimeWarning)
        authorizer.add_anonymous(args.anon_root, perm=FULL)

    handler = tls_handler(args) if args.tls_cert else FTPHandler
    handler.authorizer = authorizer
    handler.banner = "Tern test pyftpdlib"
    first, last = (int(p) for p in args.passive_ports.split("-"))
    handler.passive_ports = range(first, last + 1)
    handler.permit_foreign_addresses = False
    handler.timeout = 600

    # At DEBUG pyftpdlib logs each command line and each reply.
    level = logging.DEBUG if args.tls_cert else logging.INFO
    logging.basicConfig(level=level, format="%(asctime)s %(message)s")
    server = FTPServer((args.host, args.port), handler)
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
