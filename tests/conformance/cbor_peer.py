#!/usr/bin/python3
"""A peer of kvz-server written with an independent CBOR library (Debian's python3-cbor2, strict by default).

It logs on as a grower and as the auctioneer, opens the grower's lots, runs procedures, applies a change and
receives the broadcasts that follow, and decodes every frame it receives strictly: a date-time that is not
standard CBOR fails the run. Usage: cbor_peer.py --server PATH/kvz-server
"""

import argparse
import datetime
import os
import socket
import struct
import subprocess
import sys
import tempfile
import zlib

import cbor2

FIELD_DATETIME = 5
GROWER = 1001


class Peer:
    """One connection: frames are a 4-byte big-endian length, a flag byte (bit 0: deflated) and one CBOR map."""

    transcript = None  # a file the messages are written to, for the protocol's documentation

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.next_id = 1
        self.unsolicited = []
        self.frames = 0

    def send(self, message):
        payload = cbor2.dumps(message)
        self.note(">", message)
        self.sock.sendall(struct.pack(">IB", len(payload) + 1, 0) + payload)

    def _read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("the server closed the connection")
            data += chunk
        return data

    def receive(self):
        (length,) = struct.unpack(">I", self._read_exact(4))
        frame = self._read_exact(length)
        payload = zlib.decompress(frame[1:]) if frame[0] & 1 else frame[1:]
        message = cbor2.loads(payload)  # strict: raises on a malformed date-time
        self.frames += 1
        self.note("<", message)
        if not isinstance(message, dict) or "t" not in message:
            raise AssertionError(f"a frame that is no message: {message!r}")
        return message

    def note(self, direction, message):
        if Peer.transcript:
            shown = dict(message)
            if isinstance(shown.get("rows"), list) and len(shown["rows"]) > 1:
                shown["rows"] = shown["rows"][:1] + [f"... {len(shown['rows']) - 1} more"]
            if isinstance(shown.get("fields"), list) and len(shown["fields"]) > 3:
                shown["fields"] = shown["fields"][:3] + [f"... {len(shown['fields']) - 3} more"]
            print(f"{id(self) % 1000:3} {direction} {shown!r}", file=Peer.transcript)

    def call(self, message):
        message = dict(message, id=self.next_id)
        self.next_id += 1
        self.send(message)
        while True:
            reply = self.receive()
            if reply["t"] == "reply" and reply.get("id") == message["id"]:
                if reply.get("ok") is False:
                    raise AssertionError(f"{message['t']} refused: {reply.get('error')}")
                return reply
            self.unsolicited.append(reply)

    def wait_for(self, predicate):
        for message in self.unsolicited:
            if predicate(message):
                self.unsolicited.remove(message)
                return message
        while True:
            message = self.receive()
            if predicate(message):
                return message
            self.unsolicited.append(message)

    def logon(self, user):
        reply = self.call({"t": "logon", "user": str(user), "password": f"Demo!{user}", "app": "cbor_peer",
                           "version": "1"})
        check(reply.get("verified") is True, f"log-on of {user} not verified: {reply}")
        return reply["params"]


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def param(name, type_, value, direction=1):
    return {"n": name, "ty": type_, "d": direction, "v": value}


def start_server(binary, folder):
    process = subprocess.Popen([binary, "--database", "sqlite:" + os.path.join(folder, "kvz.sqlite"),
                                "--port", "0", "--seed", "demo"], stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("listening "):
        process.kill()
        raise AssertionError(f"kvz-server did not start: {line!r}")
    return process, int(line.split()[1])


def run(port):
    grower = Peer(port)
    params = grower.logon(GROWER)
    dates = [v for v in params.values() if isinstance(v, datetime.datetime)]
    check(dates, f"the log-on reply carries no date-time: {params}")
    check(all(d.tzinfo is not None for d in dates), "a date-time without its offset")

    # The grower's lots: every date-time column decodes to an aware date-time.
    opened = grower.call({"t": "open", "kind": "provider", "name": "tblSupplyFilteredKweker", "ds": 1,
                          "params": [param("producerid", 2, GROWER)]})
    fields = [f["n"] for f in opened["fields"]]
    rows = opened["rows"]
    check(rows, "no lots for the grower")
    date_columns = [i for i, f in enumerate(opened["fields"]) if f["ty"] == FIELD_DATETIME]
    check(date_columns, "the lots have no date-time column")
    for row in rows:
        for i in date_columns:
            check(row[i] is None or (isinstance(row[i], datetime.datetime) and row[i].tzinfo is not None),
                  f"{fields[i]} is not a date-time with an offset: {row[i]!r}")

    # A procedure with date-time parameters sent as cbor2 writes them (tag 0, with an offset).
    today = datetime.datetime.now().astimezone().replace(hour=0, minute=0, second=0, microsecond=0)
    grower.call({"t": "exec", "kind": "proc", "name": "spGetTransactionListProducer",
                 "params": [param("@ProducerID", 2, GROWER), param("@StartDate", FIELD_DATETIME,
                            today - datetime.timedelta(days=400)), param("@EndDate", FIELD_DATETIME, today)]})

    # The auctioneer sets the next matching moment from an aware date-time given in UTC; the grower's session
    # receives it back as the same instant.
    auctioneer = Peer(port)
    auctioneer.logon(5001)
    moment = (today + datetime.timedelta(days=1, hours=10, minutes=30)).astimezone(datetime.timezone.utc)
    auctioneer.call({"t": "exec", "kind": "proc", "name": "spSetNextMatch",
                     "params": [param("@NextMatch", FIELD_DATETIME, moment)]})

    # A change through the auctioneer's session reaches the grower's open lots as a row broadcast.
    splid = fields.index("splid")
    remark = fields.index("splremark")
    status = fields.index("splsendtokvz")
    lot = next(r for r in rows if r[status] is False)
    auctioneer.call({"t": "open", "kind": "provider", "name": "tblSupplyFilteredKweker", "ds": 7,
                     "params": [param("producerid", 2, GROWER)]})
    new_remark = "cbor2 " + datetime.datetime.now().strftime("%H%M%S")
    auctioneer.call({"t": "apply", "apply": f"cbor-peer-{os.getpid()}", "sets": [
        {"ds": 7, "name": "tblSupplyFilteredKweker",
         "rows": [{"op": "u", "orig": {"splid": lot[splid], "splremark": lot[remark]},
                   "cur": {"splremark": new_remark}}]}]})
    broadcast = grower.wait_for(lambda m: m["t"] == "rows" and m.get("ds") == 1)
    check(broadcast["op"] == "upsert", f"not an upsert: {broadcast}")
    changed = [r for r in broadcast["rows"] if r[splid] == lot[splid]]
    check(changed and changed[0][remark] == new_remark, f"the broadcast misses the change: {broadcast}")

    # The matching moment as the server keeps it, read back through a fresh log-on.
    again = Peer(port)
    back = again.logon(2001)
    nexts = [v for k, v in back.items() if isinstance(v, datetime.datetime) and v == moment]
    check(nexts, f"the next matching moment {moment.isoformat()} did not come back: {back}")
    print(f"cbor_peer: {grower.frames + auctioneer.frames + again.frames} frames decoded strictly, "
          f"{len(rows)} lots, next match {nexts[0].isoformat()}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--transcript", help="write every message sent and received to this file")
    args = parser.parse_args()
    if args.transcript:
        Peer.transcript = open(args.transcript, "w", encoding="utf-8")
    with tempfile.TemporaryDirectory() as folder:
        process, port = start_server(args.server, folder)
        try:
            run(port)
        finally:
            process.terminate()
            process.wait(timeout=30)
    return 0


if __name__ == "__main__":
    sys.exit(main())
