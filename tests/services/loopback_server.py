#!/usr/bin/env python3
# A loopback HTTP(S) server for the download tests: serves the files of a folder and a few
# made-up answers, logs every request line, and prints its port once it listens.
#   loopback_server.py FOLDER [CERT KEY]
import http.server
import os
import ssl
import sys
import time

folder = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if not any(name == "Content-Length" for name, _ in headers):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(self.path + "\t" + self.headers.get("User-Agent", "") + "\n")
        path = self.path.split("?")[0]
        if path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"5\r\nHello\r\na\r\n, chunked!\r\n0\r\n\r\n")
        elif path == "/redirect":
            self.answer(302, b"", [("Location", "/plain.txt")])
        elif path == "/to-plain":
            # /to-plain?PORT: a redirect to the plain server on that port
            port = self.path.split("?")[1]
            self.answer(302, b"", [("Location", "http://127.0.0.1:" + port + "/plain.txt")])
        elif path == "/loop":
            self.answer(302, b"", [("Location", "/loop")])
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"123456")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/hang":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(20)
        elif path == "/stream":
            # /stream?N: N bytes in chunks, with no length announced
            size = int(self.path.split("?")[1])
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, size, 65536):
                part = min(65536, size - start)
                self.wfile.write(b"%x\r\n" % part + b"s" * part + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/slow":
            size = 1 << 20
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            for _ in range(size // 16384):
                self.wfile.write(b"x" * 16384)
                self.wfile.flush()
                time.sleep(0.02)
        else:
            target = os.path.join(folder, path.lstrip("/"))
            if ".." not in path and os.path.isfile(target):
                with open(target, "rb") as f:
                    self.answer(200, f.read())
            else:
                self.answer(404, b"<html>no such page</html>", [("Content-Type", "text/html")])


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
