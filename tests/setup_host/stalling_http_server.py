#!/usr/bin/env python3
"""A release server for the setup-host tests, on 127.0.0.1 and a free port: serves a folder as
http.server does, except that every .zip answer announces its full size, sends its first 10 bytes
and then stalls (for at most 60 seconds, then the connection closes). Prints "port N" first."""
import argparse
import functools
import http.server
import os
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if not self.path.endswith(".zip"):
            return super().do_GET()
        path = self.translate_path(self.path)
        if not os.path.isfile(path):
            return self.send_error(404)
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[:10])
        self.wfile.flush()
        time.sleep(60)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--directory", required=True)
    args = ap.parse_args()
    handler = functools.partial(Handler, directory=args.directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print(f"Serving HTTP on 127.0.0.1 port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
