"""A pyftpdlib server for the tests: one user with a password and a writable
root, anonymous read access, bound to 127.0.0.1 (or --host) on a free port. The chosen
port is written to --port-file once the server listens; every command line
a client sends is appended to --command-log. With --tls-cert and --tls-key
the server offers AUTH TLS (and PROT P) without requiring it. A download of
a file named refuse-final-reply.bin sends all its data and then answers 451
instead of 226. --max-cons-per-ip limits the connections from one address.
With --refuse-prot the TLS server answers PROT P with 536, as servers that
encrypt the logon only do. --max-rate sends file data no faster than that
many bytes a second. --hash yes adds the HASH command (draft-bryan-ftp-hash:
FEAT "HASH SHA-256*;SHA-1;MD5", OPTS HASH to choose, "213 SHA-256 0-N hex
name" for a whole file); --hash lie does the same but answers every HASH
with the checksum of other bytes.
"""

import argparse
import hashlib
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
    parser.add_argument("--hash", default="no", choices=["no", "yes", "lie"])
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

        if args.hash != "no":
            proto_cmds = dict(base.proto_cmds)
            proto_cmds["HASH"] = dict(
                perm="r", auth=True, arg=True,
                help="Syntax: HASH <SP> file-name (the file's checksum).")
            hash_names = {"SHA-256": "sha256", "SHA-1": "sha1", "MD5": "md5"}

            def __init__(self, *more, **named):
                base.__init__(self, *more, **named)
                # As servers whose default is the weakest: the client asks
                # for better with OPTS HASH.
                self.hash_algorithm = "MD5"

            def ftp_FEAT(self, line):
                chosen = self.hash_algorithm
                self._extra_feats = [f for f in self._extra_feats if not f.startswith("HASH")]
                self._extra_feats.append("HASH " + ";".join(
                    name + ("*" if name == chosen else "") for name in self.hash_names))
                return base.ftp_FEAT(self, line)

            def ftp_OPTS(self, line):
                parts = line.split(" ")
                if len(parts) == 2 and parts[0].upper() == "HASH":
                    wanted = parts[1].upper()
                    if wanted not in self.hash_names:
                        self.respond("501 Unknown algorithm.")
                        return
                    self.hash_algorithm = wanted
                    self.respond("200 " + wanted)
                    return
                return base.ftp_OPTS(self, line)

            def ftp_HASH(self, path):
                if not self.fs.isfile(path):
                    self.respond("550 Not a file.")
                    return
                digest = hashlib.new(self.hash_names[self.hash_algorithm])
                with open(path, "rb") as f:
                    for block in iter(lambda: f.read(1 << 16), b""):
                        digest.update(block)
                if args.hash == "lie":
                    digest.update(b"not what is on disk")
                size = os.path.getsize(path)
                self.respond("213 %s 0-%d %s %s" % (
                    self.hash_algorithm, max(size - 1, 0), digest.hexdigest(),
                    self.fs.fs2ftp(path)))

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
