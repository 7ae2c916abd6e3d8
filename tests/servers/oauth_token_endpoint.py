#!/usr/bin/python3
"""A tiny RFC 7662 token introspection endpoint for Dovecot's oauth2 passdb.

  oauth_token_endpoint.py PORT TOKEN_FILE

The token file is read on every request, so tests change it at run time. It is append-only
(parallel tests append without locking): each line is either
  <token> <user>    the token is active for that user
  !<token>          the token is revoked from here on
Later lines win. POST /introspect with a form body `token=...` (or a Bearer header) answers
{"active":true,"username":"<user>"} or {"active":false}.
"""
import json
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TOKEN_FILE = sys.argv[2]


def lookup(token):
    user = None
    try:
        with open(TOKEN_FILE, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if not line:
                    continue
                if line.startswith("!"):
                    if line[1:] == token:
                        user = None
                    continue
                parts = line.split(None, 1)
                if len(parts) == 2 and parts[0] == token:
                    user = parts[1]
    except OSError:
        pass
    return user


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def token_from_request(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        form = urllib.parse.parse_qs(body)
        if form.get("token"):
            return form["token"][0]
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        if query.get("token"):
            return query["token"][0]
        auth = self.headers.get("Authorization") or ""
        if auth.lower().startswith("bearer "):
            return auth[7:].strip()
        return ""

    def answer(self):
        token = self.token_from_request()
        user = lookup(token) if token else None
        reply = {"active": True, "username": user} if user else {"active": False}
        data = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_POST = answer
    do_GET = answer

    def log_message(self, fmt, *args):
        # Tokens are secrets even in tests: log only the request line's path.
        sys.stderr.write("introspect %s\n" % (self.command,))


def main():
    server = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
