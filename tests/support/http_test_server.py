#!/usr/bin/env python3
"""A small HTTP(S) server for the tests of the HTTP client and the network mount.

It listens on 127.0.0.1 only, prints its port on the first line of standard output, and stops when its
standard input closes (so it never outlives the test that started it). Every request is appended to the
log file as one line: method, path with query, and the If-Modified-Since field ("-" when absent),
separated by tabs; the line is written before the answer is sent.

Answers come from the routes file when it names the request's path (re-read for every request):
    {"/path": {"status": 200, "headers": [["Cache-Control", "max-age=60"]], "body_hex": "6869",
               "ims_status": 304, "ims_headers": [...], "ims_body_hex": ""}}
The ims_* fields answer requests that carry If-Modified-Since. Otherwise built-in paths answer:
    /status/<code>       that status, body "status <code>"
    /echo...             the request itself: "METHOD PATH", its header lines, an empty line, its body
    /slow/<ms>           waits, then "slow"
    /bytes/<n>           n bytes (byte i is i mod 251) with a Content-Length
    /stream/<n>          the same bytes without a length, ended by closing the connection
    /raw-headers         header lines of awkward shapes
    /redirect-chain      302 to /redirect-final, each with fields of its own
    /redirect-to?<url>   302 to the URL given as the query
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time

LOG_LOCK = threading.Lock()
ARGS = None

REASONS = {200: "OK", 204: "No Content", 301: "Moved Permanently", 302: "Found", 304: "Not Modified",
           404: "Not Found", 500: "Internal Server Error"}


def load_routes():
    if not ARGS.routes:
        return {}
    try:
        with open(ARGS.routes, "r", encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # quiet
        pass

    def send_raw(self, status, header_lines, body, length=True):
        out = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status"))]
        out += header_lines
        if length:
            out.append("Content-Length: %d" % len(body))
        out.append("Connection: close")
        data = ("\r\n".join(out) + "\r\n\r\n").encode("latin-1") + body
        self.close_connection = True
        try:
            self.wfile.write(data)
            self.wfile.flush()
        except OSError:
            pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        ims = self.headers.get("If-Modified-Since")
        with LOG_LOCK:
            with open(ARGS.log, "a", encoding="latin-1") as f:
                f.write("%s\t%s\t%s\n" % (self.command, self.path, ims if ims is not None else "-"))

        route = load_routes().get(self.path)
        if route is not None:
            if ims is not None and "ims_status" in route:
                status = route["ims_status"]
                headers = route.get("ims_headers", [])
                payload = bytes.fromhex(route.get("ims_body_hex", ""))
            else:
                status = route.get("status", 200)
                headers = route.get("headers", [])
                payload = bytes.fromhex(route.get("body_hex", ""))
            self.send_raw(status, ["%s: %s" % (k, v) for k, v in headers], payload)
            return

        path = self.path
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.send_raw(code, ["Content-Type: text/plain"], ("status %d" % code).encode())
        elif path.startswith("/echo"):
            lines = ["%s %s" % (self.command, self.path)] + ["%s: %s" % (k, v) for k, v in self.headers.items()]
            self.send_raw(200, ["Content-Type: text/plain"], ("\n".join(lines) + "\n\n").encode("latin-1") + body)
        elif path.startswith("/slow/"):
            time.sleep(int(path[len("/slow/"):]) / 1000.0)
            self.send_raw(200, [], b"slow")
        elif path.startswith("/bytes/"):
            n = int(path[len("/bytes/"):])
            self.send_raw(200, ["Content-Type: application/octet-stream"], bytes(i % 251 for i in range(n)))
        elif path.startswith("/stream/"):
            n = int(path[len("/stream/"):])
            self.send_raw(200, [], bytes(i % 251 for i in range(n)), length=False)
        elif path == "/raw-headers":
            self.send_raw(200, ["conTENT-tyPE:  text/html  ", "X-Empty:", ": no name", "X-Dup: one",
                                "X-Dup: two", "X-Wide: \u00a0wide\u3000".encode("utf-8").decode("latin-1")],
                          b"<p>x</p>")
        elif path == "/redirect-chain":
            self.send_raw(302, ["Location: /redirect-final", "X-Step: 1", "X-First: yes"], b"moved")
        elif path == "/redirect-final":
            self.send_raw(200, ["X-Step: 2"], b"final")
        elif path.startswith("/redirect-to?"):
            self.send_raw(302, ["Location: " + path[len("/redirect-to?"):]], b"")
        else:
            self.send_raw(404, ["Content-Type: text/plain"], b"not found")

    do_GET = handle_any
    do_POST = handle_any
    do_HEAD = handle_any


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--routes", default="")
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    ARGS = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if ARGS.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    sys.stdin.read()  # until the test closes the pipe or ends
    os._exit(0)


if __name__ == "__main__":
    main()
