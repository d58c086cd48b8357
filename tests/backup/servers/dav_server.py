#!/usr/bin/python3
"""A small WebDAV server on loopback for the backup destination's tests.

It serves <root> (the request path percent-decoded below it) with PROPFIND (Depth 0 and 1),
PUT, GET, DELETE and MOVE, over HTTPS when --cert and --key are given, else plain HTTP. Beside
what a real server does it can be told to fail: <state>/faults.json, read at every request,
holds
  {"status": {"PUT": 507, "PROPFIND": 401, "*": 403}}  answer that method (or every one) so
  {"plain": true}               answer every request 200 with a small HTML page (a web server
                                that is no WebDAV folder)
  {"close_after": 100000}       a PUT keeps that many bytes of its body in the file, then the
                                connection is closed without an answer
  {"listing": "<xml...>"}       a PROPFIND answers 207 with this body as it stands
  {"listing_size": 17000000}    a PROPFIND answers 207 with a body of that many bytes
  {"namespace": "default"}      listings name DAV: as the default namespace ("D" prefix
                                otherwise, "d" with "lower")

Every request adds one JSON line to <state>/requests.jsonl (method, path, and the headers
Authorization, Depth, Destination, Overwrite, Content-Length) before it is answered. The port
listened on is written to <state>/port once the server is ready.
"""
import argparse
import html
import http.server
import json
import os
import socket
import ssl
import threading
import urllib.parse


def handler_for(root, state):
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def faults(self):
            try:
                with open(os.path.join(state, "faults.json")) as f:
                    return json.load(f)
            except (OSError, ValueError):
                return {}

        def record(self):
            line = {"method": self.command, "path": self.path}
            for h in ("Authorization", "Depth", "Destination", "Overwrite", "Content-Length"):
                line[h] = self.headers.get(h)
            with log_lock:
                with open(os.path.join(state, "requests.jsonl"), "a") as f:
                    f.write(json.dumps(line) + "\n")

        def local(self, path):
            path = urllib.parse.unquote(path.split("?", 1)[0], errors="surrogateescape")
            file = os.path.normpath(os.path.join(root, path.lstrip("/")))
            if file != root and not file.startswith(root + os.sep):
                return None
            return file

        def answer(self, status, body=b"", content_type="text/plain"):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if body and self.command != "HEAD":
                self.wfile.write(body)

        def body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n else b""

        def faulted(self):
            """Answers a fault when one is set for this request; True when it did."""
            self.record()
            f = self.faults()
            if f.get("plain"):
                self.body()
                self.answer(200, b"<html><body>hello</body></html>", "text/html")
                return True
            status = f.get("status", {})
            code = status.get(self.command, status.get("*"))
            if code:
                self.body()
                self.answer(int(code), b"refused")
                return True
            return False

        def do_GET(self):
            if self.faulted():
                return
            file = self.local(self.path)
            if not file or not os.path.isfile(file):
                self.answer(404, b"not found")
                return
            with open(file, "rb") as f:
                self.answer(200, f.read(), "application/octet-stream")

        def do_PUT(self):
            if self.faulted():
                return
            file = self.local(self.path)
            if not file or not os.path.isdir(os.path.dirname(file)):
                self.body()
                self.answer(409, b"no such folder")
                return
            cut = self.faults().get("close_after")
            if cut:
                kept = self.rfile.read(int(cut))
                with open(file, "wb") as f:
                    f.write(kept)
                # Gone without an answer, the rest of the body unread, as a dropped line.
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
            existed = os.path.exists(file)
            data = self.body()
            with open(file, "wb") as f:
                f.write(data)
            self.answer(204 if existed else 201)

        def do_DELETE(self):
            if self.faulted():
                return
            file = self.local(self.path)
            if not file or not os.path.isfile(file):
                self.answer(404, b"not found")
                return
            os.remove(file)
            self.answer(204)

        def do_MOVE(self):
            if self.faulted():
                return
            file = self.local(self.path)
            dest = self.headers.get("Destination") or ""
            target = self.local(urllib.parse.urlsplit(dest).path) if "://" in dest else None
            if not file or not os.path.isfile(file):
                self.answer(404, b"not found")
                return
            if not target:
                self.answer(400, b"the destination is not an absolute address")
                return
            existed = os.path.exists(target)
            if existed and (self.headers.get("Overwrite") or "T").upper() == "F":
                self.answer(412, b"exists")
                return
            os.replace(file, target)
            self.answer(204 if existed else 201)

        def do_PROPFIND(self):
            if self.faulted():
                return
            self.body()
            f = self.faults()
            if "listing" in f:
                self.answer(207, f["listing"].encode(), "application/xml; charset=utf-8")
                return
            if "listing_size" in f:
                self.answer(207, b" " * int(f["listing_size"]), "application/xml")
                return
            file = self.local(self.path)
            if not file or not os.path.exists(file):
                self.answer(404, b"not found")
                return
            base = self.path.split("?", 1)[0]  # as the client wrote it, still encoded
            entries = [(base, os.path.isdir(file))]
            if os.path.isdir(file) and self.headers.get("Depth", "infinity") == "1":
                folder = base if base.endswith("/") else base + "/"
                for n in sorted(os.listdir(file)):
                    sub = os.path.isdir(os.path.join(file, n))
                    entries.append((folder + urllib.parse.quote(n) + ("/" if sub else ""), sub))
            ns = f.get("namespace")
            p = "" if ns == "default" else ("d:" if ns == "lower" else "D:")
            decl = 'xmlns="DAV:"' if ns == "default" else \
                ('xmlns:d="DAV:"' if ns == "lower" else 'xmlns:D="DAV:"')
            parts = ['<?xml version="1.0" encoding="utf-8"?>\n<%smultistatus %s>' % (p, decl)]
            for href, sub in entries:
                kind = "<%scollection/>" % p if sub else ""
                parts.append(
                    "<{p}response><{p}href>{h}</{p}href><{p}propstat><{p}prop>"
                    "<{p}resourcetype>{k}</{p}resourcetype></{p}prop>"
                    "<{p}status>HTTP/1.1 200 OK</{p}status></{p}propstat></{p}response>"
                    .format(p=p, h=html.escape(href), k=kind))
            parts.append("</%smultistatus>" % p)
            self.answer(207, "\n".join(parts).encode(), "application/xml; charset=utf-8")

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--state", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    state = os.path.abspath(args.state)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(root, state))
    server.daemon_threads = True
    if args.cert:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(state, "port.part"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(state, "port.part"), os.path.join(state, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
