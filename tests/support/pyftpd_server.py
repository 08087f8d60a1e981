"""A pyftpdlib server for the tests: one user with a password and a writable
root, anonymous read access, bound to 127.0.0.1 (or --host) on a free port. The chosen
port is written to --port-file once the server listens; every command line
a client sends is appended to --command-log. With --tls-cert and --tls-key
the server offers AUTH TLS (and PROT P) without requiring it. A download of
a file named refuse-final-reply.bin sends all its data and then answers 451
instead of 226. --max-cons-per-ip limits the connections from one address.
With --refuse-prot the TLS server answers PROT P with 536, as servers that
encrypt the logon only do. --max-rate sends file data no faster than that
many bytes a second.
"""

import argparse
import logging
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, TLS_FTPHandler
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
    parser.add_argument("--max-cons-per-ip", type=int, default=0)
    parser.add_argument("--refuse-prot", action="store_true")
    parser.add_argument("--max-rate", type=int, default=0)
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    authorizer.add_anonymous(args.root, perm="elr")

    base = TLS_FTPHandler if args.tls_cert else FTPHandler

    class LoggingHandler(base):
        refusing = False

        def pre_process_command(self, line, cmd, arg):
            with open(args.command_log, "a", encoding="utf-8", errors="replace") as log:
                log.write(line + "\n")
            if cmd == "RETR":
                self.refusing = arg.endswith("refuse-final-reply.bin")
            return base.pre_process_command(self, line, cmd, arg)

        def ftp_PROT(self, line):
            if args.refuse_prot and line.upper() == "P":
                self.respond("536 PROT P is not supported here.")
                return
            return base.ftp_PROT(self, line)

        def respond(self, resp, *more, **named):
            if self.refusing and resp.startswith("226"):
                self.refusing = False
                resp = "451 The file could not be read to its end."
            return base.respond(self, resp, *more, **named)

    handler = LoggingHandler
    if args.list_only == "yes":
        # Without MLST/MLSD, as servers that list with LIST only.
        handler.proto_cmds = {
            name: command for name, command in base.proto_cmds.items()
            if name not in ("MLST", "MLSD")
        }
    handler.authorizer = authorizer
    if args.max_rate > 0:
        # File data no faster than this, as over a slow link.
        class Throttled(ThrottledDTPHandler):
            read_limit = args.max_rate
            write_limit = args.max_rate

        handler.dtp_handler = Throttled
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
    server.max_cons_per_ip = args.max_cons_per_ip
    port = server.socket.getsockname()[1]
    temp = args.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(str(port))
    os.rename(temp, args.port_file)

    signal.signal(signal.SIGTERM, lambda *_: server.close_all() or sys.exit(0))
    server.serve_forever(timeout=0.5, handle_exit=True)


if __name__ == "__main__":
    main()
