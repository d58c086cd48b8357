#!/usr/bin/python3
"""An FTP server on loopback for the FTP destination's tests, on pyftpdlib.

By default it speaks explicit TLS only (AUTH TLS before the login, protected data connections),
with a certificate signed by a test certificate authority of its own (<folder>/ca.pem) for the
names given. One user logs in, at home in <folder>/root. A fault mode makes it fail in a way a
real server can't be told to:
  stor550   every STOR is refused with 550
  drop      the data connection of a STOR is closed after 64 KiB, answered 426
  nlst550   the name list of an empty folder is refused with 550
  listing   the name list is the lines of <folder>/listing.txt, whatever the folder holds
  long530   the password is refused with a reply of 300 characters

Every command received adds a line to <folder>/commands.log: "T " when the control connection
was under TLS at the time, else "P ", then the command (PASS without its argument). The folder
gets <folder>/ready once the server listens.

Options:
  --folder DIR       (required)
  --port N           the port to listen on (127.0.0.1)
  --user, --password the one user
  --names LIST       comma-separated host names and addresses of the certificate
  --plain            no TLS at all
  --fault MODE       one of the modes above
  --cert-only        make ca.pem, cert.pem and key.pem in the folder and stop
"""
import argparse
import logging
import os
import subprocess

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler, DTPHandler, TLS_DTPHandler
from pyftpdlib.servers import FTPServer


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def certificate(folder, names):
    ca_key = os.path.join(folder, "ca-key.pem")
    ca = os.path.join(folder, "ca.pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
            "-days", "2", "-subj", "/CN=Tallyworth test FTP authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    key = os.path.join(folder, "key.pem")
    cert = os.path.join(folder, "cert.pem")
    csr = os.path.join(folder, "server.csr")
    ext = os.path.join(folder, "server.ext")
    sans = ",".join(("IP:" if n.replace(".", "").isdigit() else "DNS:") + n for n in names)
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=%s\n" % sans)
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
            "-subj", "/CN=" + names[0])
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", ext)
    return cert, key


def handler_class(args):
    base = FTPHandler if args.plain else TLS_FTPHandler
    dtp_base = DTPHandler if args.plain else TLS_DTPHandler
    log_path = os.path.join(args.folder, "commands.log")
    fault = args.fault

    class DTP(dtp_base):
        # pyftpdlib closes a data connection that is readable before its transfer command
        # came; a client that starts the data connection's TLS at once (libcurl does) would
        # lose every transfer.
        def readable(self):
            if getattr(self, "_ssl_accepting", False):
                return True
            return dtp_base.readable(self)

    class DroppingDTP(DTP):
        # The event, not handle_read: pyftpdlib binds one to the other when its class is made.
        def handle_read_event(self):
            DTP.handle_read_event(self)
            if self.receive and not self._closed and self.tot_bytes_received >= 65536:
                self._resp = ("426 Connection closed; transfer aborted.", logging.info)
                self.close()

    class Handler(base):
        auth_failed_timeout = 0.1

        def pre_process_command(self, line, cmd, arg):
            shown = cmd if cmd == "PASS" else line
            tls = "T" if getattr(self, "_ssl_established", False) else "P"
            with open(log_path, "a") as f:
                f.write("%s %s\n" % (tls, shown))
            return base.pre_process_command(self, line, cmd, arg)

        def ftp_STOR(self, file, mode="w"):
            if fault == "stor550":
                self.respond("550 Not allowed to store files here.")
                return
            return base.ftp_STOR(self, file, mode)

        def ftp_NLST(self, path):
            if fault == "nlst550" and os.path.isdir(path) and not os.listdir(path):
                self.respond("550 No files found.")
                return
            if fault == "listing":
                with open(os.path.join(args.folder, "listing.txt"), "rb") as f:
                    self.push_dtp_data(f.read(), cmd="NLST")
                return
            return base.ftp_NLST(self, path)

        def ftp_PASS(self, line):
            if fault == "long530":
                self.respond("530 " + "refused " * 37 + "end")
                return
            return base.ftp_PASS(self, line)

    Handler.dtp_handler = DroppingDTP if fault == "drop" else DTP
    if not args.plain:
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--folder", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--user", default="backup")
    p.add_argument("--password", default="")
    p.add_argument("--names", default="localhost,127.0.0.1")
    p.add_argument("--plain", action="store_true")
    p.add_argument("--fault", default="")
    p.add_argument("--cert-only", action="store_true")
    args = p.parse_args()
    names = [n for n in args.names.split(",") if n]
    if args.cert_only:
        certificate(args.folder, names)
        return
    root = os.path.join(args.folder, "root")
    os.makedirs(root, exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, root, perm="elradfmwMT")
    handler = handler_class(args)
    handler.authorizer = authorizer
    if not args.plain:
        handler.certfile, handler.keyfile = certificate(args.folder, names)
    logging.basicConfig(level=logging.INFO)
    server = FTPServer(("127.0.0.1", args.port), handler)
    open(os.path.join(args.folder, "ready"), "w").close()
    server.serve_forever()


if __name__ == "__main__":
    main()
