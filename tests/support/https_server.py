#!/usr/bin/python3
"""An HTTPS server on loopback standing in for the agencies' websites in the fetcher's tests.

It makes a test certificate authority of its own (written to <folder>/ca.pem) and a server
certificate signed by it for the names given, so a client that trusts that authority checks the
certificate as it would a real site's, and one that doesn't refuses it.

Files are served from <folder>/site/<host><path> by the Host the request names (so one server
answers for several sites), 404 for a missing one, with an ETag (a digest of the bytes) and a
Last-Modified (the file's time); a request whose If-None-Match or If-Modified-Since still holds
gets 304. <folder>/routes.json, read at every request, can change the answer of an address
("<host><path>", the query included when the request has one):
  {"status": 503}                      that status and a short body
  {"redirect": "<address>", "status": 302}   a redirect (302 unless another status is given)
  {"no_validators": true}              the file without ETag and Last-Modified
  {"delay": 30}                        waits that many seconds before it answers at all

Every request adds one JSON line to <folder>/requests.jsonl (host, path, and the headers
User-Agent, Accept, If-None-Match, If-Modified-Since) before it is answered. The port listened on
is written to <folder>/port once the server is ready.

Options:
  --folder DIR    (required)
  --names LIST    comma-separated host names and addresses of the certificate
"""
import argparse
import email.utils
import hashlib
import http.server
import json
import os
import ssl
import subprocess
import threading
import time


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def new_key(path):
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path)


def certificate(folder, names):
    ca_key = os.path.join(folder, "ca-key.pem")
    ca = os.path.join(folder, "ca.part")
    new_key(ca_key)
    openssl("req", "-x509", "-new", "-key", ca_key, "-out", ca, "-days", "2",
            "-subj", "/CN=Tallyworth test web authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    key = os.path.join(folder, "key.pem")
    cert = os.path.join(folder, "cert.pem")
    new_key(key)
    sans = ",".join(("IP:" if n.replace(".", "").isdigit() else "DNS:") + n for n in names)
    csr = os.path.join(folder, "server.csr")
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=%s\n" % sans)
    openssl("req", "-new", "-key", key, "-out", csr, "-subj", "/CN=" + names[0])
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", ext)
    os.rename(ca, os.path.join(folder, "ca.pem"))
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    return ctx


def handler_for(folder):
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def record(self, host):
            line = {"host": host, "path": self.path}
            for h in ("User-Agent", "Accept", "If-None-Match", "If-Modified-Since"):
                line[h] = self.headers.get(h)
            with log_lock:
                with open(os.path.join(folder, "requests.jsonl"), "a") as f:
                    f.write(json.dumps(line) + "\n")

        def answer(self, status, body=b"", headers=()):
            if status in (204, 304):
                body = b""  # these answers carry no body
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if body and self.command != "HEAD":
                self.wfile.write(body)

        def do_GET(self):
            host = (self.headers.get("Host") or "").split(":")[0].lower()
            self.record(host)
            try:
                with open(os.path.join(folder, "routes.json")) as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(host + self.path, {})
            if "delay" in route:
                time.sleep(float(route["delay"]))
            if "redirect" in route:
                self.answer(route.get("status", 302), b"moved",
                            [("Location", route["redirect"]), ("ETag", '"redirect-tag"')])
                return
            if "status" in route:
                self.answer(route["status"], b"an error page")
                return
            path = self.path.split("?", 1)[0]
            file = os.path.normpath(os.path.join(folder, "site", host + path))
            if not file.startswith(os.path.join(folder, "site") + os.sep) or \
                    not os.path.isfile(file):
                self.answer(404, b"not found")
                return
            with open(file, "rb") as f:
                body = f.read()
            mtime = int(os.path.getmtime(file))
            etag = '"%s"' % hashlib.sha256(body).hexdigest()[:16]
            modified = email.utils.formatdate(mtime, usegmt=True)
            headers = [] if route.get("no_validators") else \
                [("ETag", etag), ("Last-Modified", modified)]
            if not route.get("no_validators"):
                match = self.headers.get("If-None-Match")
                since = self.headers.get("If-Modified-Since")
                if match is not None:
                    if match == etag:
                        self.answer(304, headers=headers)
                        return
                elif since is not None:
                    try:
                        when = email.utils.parsedate_to_datetime(since).timestamp()
                    except (TypeError, ValueError):
                        when = None
                    if when is not None and mtime <= when:
                        self.answer(304, headers=headers)
                        return
            self.answer(200, body, headers + [("Content-Type", "application/octet-stream")])

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--folder", required=True)
    ap.add_argument("--names", default="localhost,127.0.0.1")
    args = ap.parse_args()
    folder = os.path.abspath(args.folder)
    os.makedirs(os.path.join(folder, "site"), exist_ok=True)
    ctx = certificate(folder, [n for n in args.names.split(",") if n])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(folder))
    server.daemon_threads = True
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(folder, "port.part"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(folder, "port.part"), os.path.join(folder, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
