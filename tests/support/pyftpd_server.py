"""A pyftpdlib server for the tests: one user with a password and a writable
root, anonymous read access, bound to 127.0.0.1 (or --host) on a free port. The chosen
port is written to --port-file once the server listens; every command line
a client sends is appended to --command-log. With --tls-cert and --tls-key
the server offers AUTH TLS (and PROT P) without requiring it."""

import argparse
import logging
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--command-log", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--list-only", default="no")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    authorizer.add_anonymous(args.root, perm="elr")

    base = TLS_FTPHandler if args.tls_cert else FTPHandler

    class LoggingHandler(base):
        def pre_process_command(self, line, cmd, arg):
            with open(args.command_log, "a", encoding="utf-8", errors="replace") as log:
                log.write(line + "\n")
            return base.pre_process_command(self, line, cmd, arg)

    handler = LoggingHandler
    if args.list_only == "yes":
        # Without MLST/MLSD, as servers that list with LIST only.
        handler.proto_cmds = {
            name: command for name, command in base.proto_cmds.items()
            if name not in ("MLST", "MLSD")
        }
    handler.authorizer = authorizer
    if args.tls_cert:
        handler.certfile = args.tls_cert
        handler.keyfile = args.tls_key
    handler.banner = "pyftpdlib test server ready."
    handler.permit_foreign_addresses = False
    handler.masquerade_address = None
    # Names that are not UTF-8 travel as the bytes they are on disk.
    handler.unicode_errors = "surrogateescape"

    server = FTPServer((args.host, args.port), handler)
    server.max_cons = 64
    port = server.socket.getsockname()[1]
    temp = args.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(str(port))
    os.rename(temp, args.port_file)

    signal.signal(signal.SIGTERM, lambda *_: server.close_all() or sys.exit(0))
    server.serve_forever(timeout=0.5, handle_exit=True)


if __name__ == "__main__":
    main()
