"""Serves a directory over HTTP on 127.0.0.1 for the checks of the package archive.

    serve.py PORT DIRECTORY [HELD RELEASE]

Each request for a path that holds the text HELD waits, once the server has made the file
RELEASE.held, until the file RELEASE exists: a client held between its files while the
archive changes.
"""
import functools
import http.server
import os
import sys
import time

port, directory = int(sys.argv[1]), sys.argv[2]
held, release = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] else ("", "")


class Handler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        if held and held in self.path:
            open(release + ".held", "a").close()
            deadline = time.monotonic() + 120
            while not os.path.exists(release) and time.monotonic() < deadline:
                time.sleep(0.05)
        return super().send_head()


handler = functools.partial(Handler, directory=directory)
http.server.ThreadingHTTPServer(("127.0.0.1", port), handler).serve_forever()
