#!/usr/bin/env python3
"""A stand-in for the MusicBrainz web service and the Cover Art Archive on
loopback, answering in the services' documented JSON and with each bad
answer the player must survive.

Paths:  /<answer>/<tracks>/ws/2/discid/<id>[?toc=...]   the web service
        /<answer>/release/<mbid>/front-250             the cover archive
<answer> picks the behaviour (see ANSWERS); <tracks> is the disc's track
count, which a found medium then has. Prints the port on the first line of
stdout; appends every request to the log file as one JSON line."""

import json
import os
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

RELEASE_ID = "5b11f4ce-a62d-471e-81fc-a69a8278c7da"
OTHER_ID = "7fd0d9c3-55d9-4c8f-a6e5-41c4a2b71d51"


def png(width=8, height=8):
    rows = b"".join(b"\x00" + b"\x20\x80\xe0" * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def credit(name):
    return [{"name": name, "joinphrase": "", "artist": {"id": OTHER_ID, "name": name, "sort-name": name}}]


def medium(tracks, title_of, disc_id=None, offsets=None, length=180000):
    discs = []
    if disc_id:
        discs.append({"id": disc_id, "sectors": 200000, "offset-count": tracks, "offsets": offsets or []})
    return {
        "position": 1, "format": "CD", "title": "", "track-count": tracks, "track-offset": 0, "discs": discs,
        "tracks": [{
            "id": OTHER_ID, "position": n, "number": str(n), "title": title_of(n), "length": length,
            "artist-credit": credit("Stand-in Artist"),
            "recording": {"id": OTHER_ID, "title": title_of(n), "length": length, "video": False},
        } for n in range(1, tracks + 1)],
    }


def release(title, media, release_id=RELEASE_ID, artist="Stand-in Artist", barcode="", country="", date=""):
    return {"id": release_id, "title": title, "status": "Official", "artist-credit": credit(artist),
            "barcode": barcode, "country": country, "date": date,
            "cover-art-archive": {"front": True, "artwork": True, "count": 1}, "media": media}


def disc_answer(disc_id, releases):
    return {"id": disc_id, "sectors": 200000, "offset-count": 0, "offsets": [], "releases": releases}


def release_list(releases):
    return {"release-count": len(releases), "release-offset": 0, "releases": releases}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    counts = {}
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", kind="application/json", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        query = urllib.parse.parse_qs(url.query)
        with self.lock:
            with open(self.server.log_path, "a") as log:
                log.write(json.dumps({"t": time.monotonic(), "path": self.path, "host": self.headers.get("Host", ""),
                                      "agent": self.headers.get("User-Agent", "")}) + "\n")
            key = parts[0]
            Handler.counts[key] = Handler.counts.get(key, 0) + 1
            count = Handler.counts[key]
        try:
            if len(parts) == 4 and parts[1] == "release" and parts[3] == "front-250":
                return self.cover(parts[0])
            if len(parts) == 6 and parts[2:5] == ["ws", "2", "discid"]:
                return self.discid(parts[0], int(parts[1]), parts[5], "toc" in query, count)
        except (BrokenPipeError, ConnectionResetError):
            return
        self.send(400, {"error": "bad path"})

    def cover(self, answer):
        if answer == "cover":
            return self.send(200, png(), "image/png")
        if answer == "notapicture":
            return self.send(200, b"<html>this is not a picture</html>" * 20, "image/jpeg")
        return self.send(404, {"error": "Not Found"})

    def discid(self, answer, tracks, disc_id, toc, count):
        found = disc_answer(disc_id, [release("Stand-in Album", [medium(tracks, lambda n: f"Song {n}", disc_id)])])
        if answer == "found":
            return self.send(200, found)
        if answer == "several":
            return self.send(200, disc_answer(disc_id, [
                release("More Tracks", [medium(tracks + 1, lambda n: f"Extra {n}")], OTHER_ID),
                release("Same Count", [medium(tracks, lambda n: f"Near {n}")], OTHER_ID),
                release("The Disc", [medium(tracks, lambda n: f"Right {n}"), medium(tracks, lambda n: f"Disc two {n}", disc_id)]),
            ]))
        if answer == "lengths":  # two releases of the disc; only the second's lengths are the disc's
            return self.send(200, disc_answer(disc_id, [
                release("Longer Tracks", [medium(tracks, lambda n: f"Long {n}", disc_id, length=200000)], OTHER_ID),
                release("Fitting Tracks", [medium(tracks, lambda n: f"Fit {n}", disc_id)]),
            ]))
        if answer == "barcodes":  # two releases alike but for the barcode
            return self.send(200, disc_answer(disc_id, [
                release("Other Barcode", [medium(tracks, lambda n: f"Other {n}", disc_id)], OTHER_ID, barcode="5099902894225"),
                release("Disc Barcode", [medium(tracks, lambda n: f"Barcode {n}", disc_id)], barcode="4006381333931"),
            ]))
        if answer == "fuzzy":
            if not toc:
                return self.send(404, {"error": "Not found"})
            return self.send(200, release_list([release("Fuzzy Album", [medium(tracks, lambda n: f"Fuzzy {n}")])]))
        if answer == "notfound":
            if not toc:
                return self.send(404, {"error": "Not found"})
            return self.send(200, release_list([]))
        if answer == "gone":
            return self.send(404, {"error": "Not found"})
        if answer == "malformed":
            return self.send(200, b'{"id": "x", "releases": [{"title": "Half')
        if answer == "notjson":
            return self.send(200, b"<html><body>Maintenance</body></html>", "text/html")
        if answer == "truncated":
            body = json.dumps(found).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body) * 2))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if answer == "huge":
            body = b'{"releases": [], "padding": "' + b"x" * (5 << 20) + b'"}'
            return self.send(200, body)
        if answer == "slow":
            # Headers at once, then a byte now and then: never idle, never done.
            body = json.dumps(found).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for byte in body[:60]:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(0.5)
            self.close_connection = True
            return
        if answer == "busy" or (answer == "busyonce" and count == 1):
            return self.send(503, {"error": "Your requests are exceeding the allowable rate limit."},
                             headers=[("Retry-After", "1")])
        if answer == "busylong" and count == 1:
            return self.send(503, {"error": "Your requests are exceeding the allowable rate limit."},
                             headers=[("Retry-After", "3600")])
        if answer in ("busyonce", "busylong"):
            return self.send(200, found)
        if answer == "elsewhere":
            port = self.server.server_address[1]
            return self.send(302, b"", headers=[("Location", f"http://localhost:{port}/found/{tracks}/ws/2/discid/{disc_id}")])
        if answer == "markup":
            # Titles that look like HTML, one naming a FIFO as a picture.
            fifo = os.environ.get("STAND_IN_FIFO", "fifo")
            titles = ["<b>bold</b> <font size=7>big</font>", "<table width=3000><tr><td>wide</td></tr></table>"]
            return self.send(200, disc_answer(disc_id, [release(
                f"<img src='{fifo}'>", [medium(tracks, lambda n: titles[(n - 1) % 2], disc_id)])]))
        if answer == "loop":
            return self.send(302, b"", headers=[("Location", self.path)])
        if answer == "moved":
            return self.send(301, b"", headers=[("Location", f"/found/{tracks}/ws/2/discid/{disc_id}?fmt=json")])
        if answer == "dirty":
            dirty = disc_answer(disc_id, [release("Bad\x1b[31m\x00Album\r\n", [
                medium(tracks, lambda n: "\x07Ring\x08\x7f" + "\u2028x" if n == 1 else "L" * 10240, disc_id)],
                artist="\x01Evil\tArtist")])
            return self.send(200, dirty)
        return self.send(400, {"error": "unknown answer " + answer})


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_path = sys.argv[1]
    open(server.log_path, "w").close()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
