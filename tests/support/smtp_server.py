#!/usr/bin/python3
"""A mail server on loopback for the mailer's tests (aiosmtpd).

Each message received is written to the folder as <n>.json: the envelope, the headers, the
plain-text body, and each attachment's name, type and bytes (base64). The port listened on is
written to <folder>/port once the server is ready, and the number of connections made so far to
<folder>/connections.

Options:
  --folder DIR       where messages and the port file go (required)
  --login USER:PW    require this sign-in (plain text is accepted: loopback only)
  --tls MODE         "none" (default), "starttls" (offers STARTTLS) or "ssl" (TLS from the
                     first byte); both with a certificate made here (see --cert)
  --cert KIND        the server's certificate: "ca" (default: signed by a test authority made
                     here, written to <folder>/ca.pem, for localhost and 127.0.0.1), "self"
                     (self-signed, that authority has not signed it), "otherca" (signed by a
                     second authority that nobody is told to trust) or "otherhost" (signed by
                     the test authority, for the name other.example only)
  --refuse SUBSTR    refuse every recipient whose address holds SUBSTR (550)
  --drop N           close the connection instead of answering the Nth message's data
  --drop-after N     keep the Nth message, then close the connection without answering it
  --stall-data N     keep the Nth message, then wait --stall-seconds before answering it
  --stall-rcpt N     wait --stall-seconds before answering the Nth recipient
  --stall-seconds S  how long a stall lasts (default 6)

Every sign-in attempt adds a line to <folder>/auth: "tls" when the connection was encrypted by
then, "plain" when it was not.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import signal
import ssl
import subprocess

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def new_key(path):
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path)


def certificate(folder, kind):
    """The server's TLS context; the test authority's certificate is left in ca.pem."""
    ca_key = os.path.join(folder, "ca-key.pem")
    ca = os.path.join(folder, "ca.pem")
    new_key(ca_key)
    openssl("req", "-x509", "-new", "-key", ca_key, "-out", ca, "-days", "2",
            "-subj", "/CN=Tallyworth test mail authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    key = os.path.join(folder, "key.pem")
    cert = os.path.join(folder, "cert.pem")
    new_key(key)
    if kind == "self":
        openssl("req", "-x509", "-new", "-key", key, "-out", cert, "-days", "2",
                "-subj", "/CN=localhost",
                "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")
    else:
        signer, signer_key = ca, ca_key
        if kind == "otherca":
            signer_key = os.path.join(folder, "other-ca-key.pem")
            signer = os.path.join(folder, "other-ca.pem")
            new_key(signer_key)
            openssl("req", "-x509", "-new", "-key", signer_key, "-out", signer, "-days", "2",
                    "-subj", "/CN=Some other mail authority",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        names = "DNS:other.example" if kind == "otherhost" else "DNS:localhost,IP:127.0.0.1"
        cn = "other.example" if kind == "otherhost" else "localhost"
        csr = os.path.join(folder, "server.csr")
        ext = os.path.join(folder, "server.ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n"
                    "subjectAltName=%s\n" % names)
        openssl("req", "-new", "-key", key, "-out", csr, "-subj", "/CN=" + cn)
        openssl("x509", "-req", "-in", csr, "-CA", signer, "-CAkey", signer_key,
                "-CAcreateserial",
                "-out", cert, "-days", "2", "-extfile", ext)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    return ctx


class Handler:
    def __init__(self, folder, refuse, drop, args):
        self.folder = folder
        self.refuse = refuse
        self.drop = drop
        self.drop_after = args.drop_after
        self.stall_data = args.stall_data
        self.stall_rcpt = args.stall_rcpt
        self.stall_seconds = args.stall_seconds
        self.count = 0
        self.rcpts = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.rcpts += 1
        if self.stall_rcpt and self.rcpts == self.stall_rcpt:
            await asyncio.sleep(self.stall_seconds)
        if self.refuse and self.refuse in address:
            return "550 5.1.1 No such mailbox here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        if self.drop and self.count == self.drop:
            server.transport.close()
            return "421 closing"
        msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
        body = ""
        attachments = []
        for part in msg.walk():
            if part.is_multipart():
                continue
            if part.get_content_disposition() == "attachment":
                attachments.append({
                    "name": part.get_filename(),
                    "type": part.get_content_type(),
                    "data": base64.b64encode(part.get_payload(decode=True)).decode(),
                })
            elif part.get_content_type() == "text/plain" and not body:
                body = part.get_content()
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "headers": {k: str(v) for k, v in msg.items()},
            "body": body,
            "attachments": attachments,
            "raw": envelope.content.decode("utf-8", "replace"),
        }
        path = os.path.join(self.folder, "%03d.json" % self.count)
        with open(path + ".part", "w") as f:
            json.dump(record, f)
        os.rename(path + ".part", path)
        if self.drop_after and self.count == self.drop_after:
            server.transport.close()
            return "421 closing"
        if self.stall_data and self.count == self.stall_data:
            await asyncio.sleep(self.stall_seconds)
        return "250 Message accepted"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--folder", required=True)
    ap.add_argument("--login", default="")
    ap.add_argument("--tls", default="none")
    ap.add_argument("--refuse", default="")
    ap.add_argument("--drop", type=int, default=0)
    ap.add_argument("--drop-after", type=int, default=0)
    ap.add_argument("--stall-data", type=int, default=0)
    ap.add_argument("--stall-rcpt", type=int, default=0)
    ap.add_argument("--stall-seconds", type=float, default=6)
    ap.add_argument("--cert", default="ca", choices=("ca", "self", "otherca", "otherhost"))
    args = ap.parse_args()

    handler = Handler(args.folder, args.refuse, args.drop, args)
    ctx = certificate(args.folder, args.cert) if args.tls in ("starttls", "ssl") else None
    user, _, pw = args.login.partition(":")

    def authenticate(server, session, envelope, mechanism, auth_data):
        # was the sign-in encrypted: after STARTTLS, or on a connection TLS from the first byte
        tls = server._tls_protocol is not None or \
            server.transport.get_extra_info("ssl_object") is not None
        with open(os.path.join(args.folder, "auth"), "a") as f:
            f.write("tls\n" if tls else "plain\n")
        ok = isinstance(auth_data, LoginPassword) and \
            auth_data.login.decode() == user and auth_data.password.decode() == pw
        return AuthResult(success=ok, handled=False)

    connections = [0]

    def factory():
        # one protocol object per connection: the count tells how many sessions a call opened
        connections[0] += 1
        with open(os.path.join(args.folder, "connections"), "w") as f:
            f.write(str(connections[0]))
        return SMTP(handler,
                    tls_context=ctx if args.tls == "starttls" else None,
                    require_starttls=False,
                    authenticator=authenticate if args.login else None,
                    auth_required=bool(args.login),
                    # AUTH is taken in plain text too, so a client that signed in before
                    # encrypting would show up as "plain" in the auth file
                    auth_require_tls=False,
                    hostname="localhost")

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", 0, ssl=ctx if args.tls == "ssl" else None))
    port = server.sockets[0].getsockname()[1]
    with open(os.path.join(args.folder, "port.part"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(args.folder, "port.part"), os.path.join(args.folder, "port"))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
