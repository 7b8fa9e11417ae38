#!/usr/bin/env python3
"""A local push service for the package check: listens on 127.0.0.1, answers every POST with a quota reply that
accepts the whole batch and appends the batch's lines to the record file. Prints its port on the first line."""
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

record_path = sys.argv[1]


class Handler(BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8")
        lines = [line for line in body.splitlines() if line]
        with open(record_path, "a", encoding="utf-8") as record:
            record.write(self.path + "\n")
            record.writelines(line + "\n" for line in lines)
        reply = ('{"remain":%d,"success":%d}' % (100000 - len(lines), len(lines))).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, format, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
