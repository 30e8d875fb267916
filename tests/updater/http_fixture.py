#!/usr/bin/env python3
"""Runs a test program against a real HTTP server on 127.0.0.1 and stops the server after it.

The server lives in this process (a thread), so nothing is left running when the test ends,
however it ends. It serves:
  /web/...     responses for the downloader: good, 404, redirect, truncated, length-less,
               hostile lengths, a header that never ends, a stalled and a trickling server, one
               that trickles or stalls for a minute (cut by the deadline or a cancel), and an
               echo of the request;
  /<site>/...  update sites, each with a description file, its signature, a setup program and
               an archive: "good", "same-version", "no-info", and the tampered ones
               ("tampered-description", "unsigned", "wrong-key", "tampered-setup"), and the stale
               ones: "replayed" (a properly signed description with a serial between the
               build's own and the current one), "ancient" (older than the build's own release),
               "expired" (one whose expiry date has passed) and "no-expiry" (none at all); the
               oversized "big-description" and "big-signature"; "slow", whose archive trickles,
               and "slow-description", whose description file trickles;
  /control/... links planted and removed for the tests, as a local attacker would: symbolic
               links (made here, on the host side) to a folder whose files must survive.
Key pairs are made here for each run with scripts/sign_update.sh. Port 80 when running as
root (the downloader's port), otherwise a free port, passed on as TARN_UPDATE_TEST_PORT; the
current serial of the signed sites as TARN_UPDATE_TEST_SERIAL.
"""
import argparse
import hashlib
import http.server
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

PRODUCT = "TarnDB Explorer"
# Set from --release-serial (the build's own floor): the serial of every signed test site but
# "replayed" and "ancient".
CURRENT_SERIAL = 0


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip()


class Sites:
    def __init__(self, signer, setup, folder):
        self.files = {}
        self.signer = signer
        key = os.path.join(folder, "publisher.pem")
        other = os.path.join(folder, "other.pem")
        env = dict(os.environ, TARN_UPDATE_KEY_BITS="2048")
        for path in (key, other):
            subprocess.run([signer, "new-key", path], check=True, capture_output=True, env=env)
        self.key, self.other = key, other
        self.modulus = run([signer, "public-key", key])
        with open(setup, "rb") as f:
            self.setup = f.read()
        self.archive = bytes((i * 7 + 3) % 256 for i in range(100000))
        self.folder = folder
        self.add_site("good", version="1.1")
        self.add_site("same-version", version="1.03")
        self.add_site("no-info", version="")
        self.add_site("tampered-description", version="1.1", after_signing=lambda d: d.replace(b"Size=", b"Size=9"))
        self.add_site("unsigned", version="1.1", signed=False)
        self.add_site("wrong-key", version="1.1", key=other)
        self.add_site("tampered-setup", version="1.1", setup=self.setup + b"\0")
        self.add_site("replayed", version="1.1", serial=CURRENT_SERIAL - 50)
        self.add_site("ancient", version="1.1", serial=CURRENT_SERIAL - 101)
        self.add_site("expired", version="1.1", expires="20200101")
        self.add_site("no-expiry", version="1.1", expires="none")
        self.add_site("big-description", version="1.1", padding=64 * 1024)
        self.add_site("big-signature", version="1.1")
        self.files["/big-signature/updater.txt.sig"] += bytes(1024 * 1024)
        self.add_site("slow", version="1.1")
        self.add_site("slow-description", version="1.1")

    def add_site(self, name, version, signed=True, key=None, setup=None, after_signing=None,
                 serial=None, expires="", padding=0):
        serial = CURRENT_SERIAL if serial is None else serial
        base = f"http://127.0.0.1/{name}"
        lines = ["[Settings]", f"Stub={base}/vsetup.exe",
                 "StubSHA256=" + hashlib.sha256(self.setup).hexdigest(),
                 f"[{PRODUCT}]"]
        if version:
            lines.append(f"Version={version}")
        lines += ["Modified=20261205", f"Location={base}/update.zip",
                  "LocationSHA256=" + hashlib.sha256(self.archive).hexdigest(),
                  "Critical=1", "Size=150000",
                  'Update1=COPY "{TEMP}\\update.zip" "{APPDIR}"',
                  'Update2=DELETE "{APPDIR}\\old.txt"',
                  "Update4=NEVER READ"]
        lines += ["; " + "p" * 1000] * (padding // 1000)
        description = ("\r\n".join(lines) + "\r\n").encode()
        path = os.path.join(self.folder, name + ".txt")
        with open(path, "wb") as f:
            f.write(description)
        if signed and expires == "none":
            # Signed by hand: the signer always writes an expiry date.
            with open(path, "wb") as f:
                f.write(description.replace(b"[Settings]\r\n", f"[Settings]\r\nSerial={serial}\r\n".encode(), 1))
            run(["openssl", "dgst", "-sha256", "-sign", key or self.key, "-out", path + ".sig", path])
        elif signed:
            # The signer writes the serial and expiry date into the file before signing it.
            run([self.signer, "sign", key or self.key, path, str(serial)] + ([expires] if expires else []))
        if signed:
            with open(path, "rb") as f:
                description = f.read()
            with open(path + ".sig", "rb") as f:
                self.files[f"/{name}/updater.txt.sig"] = f.read()
        if after_signing:
            description = after_signing(description)
        self.files[f"/{name}/updater.txt"] = description
        self.files[f"/{name}/vsetup.exe"] = setup if setup is not None else self.setup
        self.files[f"/{name}/update.zip"] = self.archive


BODY = bytes(ord("a") + i % 26 for i in range(1000))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    sites = None

    def log_message(self, *args):
        pass

    def raw(self, data):
        try:
            self.wfile.write(data)
            self.wfile.flush()
        except OSError:
            pass

    def head(self, status, length=None, extra=b""):
        text = f"HTTP/1.0 {status}\r\n".encode() + extra
        if length is not None:
            text += f"Content-Length: {length}\r\n".encode()
        return text + b"\r\n"

    def trickle(self, data, seconds=60):
        """Sends the data a byte at a time, one every 0.2 seconds, for at most `seconds`."""
        end = time.monotonic() + seconds
        for c in data:
            if time.monotonic() > end:
                return
            time.sleep(0.2)
            try:
                self.wfile.write(bytes([c]))
                self.wfile.flush()
            except OSError:
                return

    def control(self, p):
        """Plants or removes links: /control/link?from=A&to=B, /control/unlink?from=A, and
        /control/link-many?folder=F&prefix=P&to=B (P1 to Pffff in F, the names GetTempFileName
        hands out) with /control/unlink-many?folder=F&prefix=P. Paths are the host's."""
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(p).query))
        action = urllib.parse.urlsplit(p).path
        try:
            if action == "/control/link":
                os.symlink(query["to"], query["from"])
            elif action == "/control/unlink":
                os.unlink(query["from"])
            elif action == "/control/link-many":
                for n in range(1, 0x10000):
                    os.symlink(query["to"], os.path.join(query["folder"], f"{query['prefix']}{n:x}"))
            elif action == "/control/unlink-many":
                for n in range(1, 0x10000):
                    path = os.path.join(query["folder"], f"{query['prefix']}{n:x}")
                    if os.path.islink(path):
                        os.unlink(path)
            else:
                raise KeyError(action)
        except (OSError, KeyError) as e:
            message = str(e).encode()
            self.raw(self.head("500 Failed", len(message)) + message)
            return
        self.raw(self.head("200 OK", 2) + b"ok")

    def do_GET(self):
        p = self.path
        if p.startswith("/control/"):
            self.control(p)
        elif p in ("/slow/update.zip", "/slow-description/updater.txt"):
            data = self.sites.files[p]
            self.raw(self.head("200 OK", len(data)))
            self.trickle(data)
        elif p in self.sites.files:
            data = self.sites.files[p]
            self.raw(self.head("200 OK", len(data)) + data)
        elif p == "/web/ok.txt":
            self.raw(self.head("200 OK", len(BODY), b"X-Probe: found\r\n") + BODY)
        elif p == "/web/echo":
            lines = [self.requestline] + [f"{k}: {v}" for k, v in self.headers.items()]
            request = "".join(line + "\r\n" for line in lines).encode()
            self.raw(self.head("200 OK", len(request)) + request)
        elif p == "/web/redirect":
            self.raw(self.head("302 Found", len(BODY), b"Location: /web/ok.txt\r\n") + BODY)
        elif p == "/web/truncated":
            self.raw(self.head("200 OK", 1200) + BODY)
        elif p == "/web/lengthless":
            self.raw(self.head("200 OK") + BODY)
        elif p == "/web/negative":
            self.raw(self.head("200 OK", -5) + BODY)
        elif p == "/web/not-a-number":
            self.raw(self.head("200 OK", "lots") + BODY)
        elif p == "/web/huge":
            self.raw(self.head("200 OK", 99999999999) + BODY)
        elif p == "/web/longer":
            self.raw(self.head("200 OK", 10) + BODY * 100)
        elif p == "/web/endless-header":
            self.raw(b"HTTP/1.0 200 OK\r\n")
            for _ in range(100000):  # stops when the client gives up and closes
                try:
                    self.wfile.write(b"X-Filler: " + b"x" * 1000 + b"\r\n")
                except OSError:
                    return
        elif p == "/web/stall":
            self.raw(self.head("200 OK", len(BODY)) + BODY[:10])
            time.sleep(4)
        elif p == "/web/trickle-forever":
            self.raw(self.head("200 OK", len(BODY)))
            self.trickle(BODY * 100)
        elif p == "/web/stall-long":
            self.raw(self.head("200 OK", len(BODY)) + BODY[:10])
            time.sleep(60)
        elif p == "/web/lowercase-length":
            self.raw(b"HTTP/1.0 200 OK\r\ncontent-length: 1000\r\n\r\n" + BODY)
        elif p == "/web/two-lengths":
            self.raw(self.head("200 OK", len(BODY), b"Content-Length: 10\r\n") + BODY)
        elif p == "/web/chunked":
            self.raw(self.head("200 OK", None, b"Transfer-Encoding: chunked\r\n") + b"3e8\r\n" + BODY + b"\r\n0\r\n\r\n")
        elif p == "/web/gzip":
            self.raw(self.head("200 OK", len(BODY), b"Content-Encoding: gzip\r\n") + BODY)
        elif p == "/web/trickle":
            self.raw(self.head("200 OK", 4))
            for c in b"slow":
                time.sleep(0.3)
                self.raw(bytes([c]))
        else:
            self.raw(self.head("404 Not Found", 9) + b"not found")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--signer", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--release-serial", type=int, required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    global CURRENT_SERIAL
    CURRENT_SERIAL = args.release_serial + 100
    folder = tempfile.mkdtemp(prefix="tarn-update-sites-")
    try:
        Handler.sites = Sites(args.signer, args.setup, folder)
        port = 80 if os.geteuid() == 0 else 0
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        except OSError:  # port 80 taken (another tree's tests run at the same time): any port
            port = 0
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        server.daemon_threads = True
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        env = dict(os.environ,
                   TARN_UPDATE_TEST_PORT=str(server.server_address[1]),
                   TARN_UPDATE_TEST_KEY=Handler.sites.modulus,
                   TARN_UPDATE_TEST_SERIAL=str(CURRENT_SERIAL))
        if port != 80:
            print(f"http_fixture: serving on port {server.server_address[1]} instead of 80")
        try:
            return subprocess.call(command, env=env)
        finally:
            server.shutdown()
            server.server_close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
