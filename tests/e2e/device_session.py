#!/usr/bin/env python3
"""The device's whole session against the demo scene, from a second client
stack (Python's websockets) next to the Node one: store a layout of the five
plug-in windows, disturb the windows, preview the recall, recall, open every
window the recall asks for, and check the listing and the outcomes.

Usage: python3 device_session.py ws://127.0.0.1:PORT/ws

Prints every reply as one JSON line; every envelope and reply is checked
against protocol/. Exit status: 0 when the session ends as the layout says, 1
on a connection error, 3 when a check fails or a message does not follow the
schema (the reason is on standard error).
"""
import asyncio
import json
import sys

from websockets.client import connect

from protocol import ProtocolError, check_command, check_reply

REPLY_TIMEOUT_S = 20
TOLERANCE = 2

# The demo scene's devices and the position of each one's wrench.
DEVICES = [
    {"title": "1-Audio/Reverb", "track": 0, "device": 0, "wrench": 0},
    {"title": "1-Audio/Delay", "track": 0, "device": 1, "wrench": 1},
    {"title": "2-Keys/Chorus", "track": 1, "device": 0, "wrench": 2},
    {"title": "2-Keys/Chorus", "track": 1, "device": 1, "wrench": 3},
    {"title": "3-Bass/Compressor", "track": 2, "device": 0, "wrench": 4},
]
STORED = [
    {"x": 60, "y": 80, "width": 500, "height": 330},
    {"x": 600, "y": 90, "width": 440, "height": 290},
    {"x": 200, "y": 450, "width": 480, "height": 300},
    {"x": 720, "y": 470, "width": 480, "height": 300},
    {"x": 340, "y": 300, "width": 560, "height": 380},
]


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def key_of(d):
    return f"t{d['track']}/d{d['device']}"


def locator_of(d):
    return {
        "track_group": "tracks",
        "track_index": d["track"],
        "device_path_segments": [{"kind": "devices", "index": d["device"]}],
        "device_path_key": key_of(d),
    }


def near(w, b):
    return all(abs(w[k] - b[k]) <= TOLERANCE for k in ("x", "y", "width", "height"))


class Device:
    def __init__(self, socket):
        self.socket = socket
        self.sent = 0

    async def send(self, command, payload=None, payload_type=None):
        self.sent += 1
        request_id = f"py-{self.sent}"
        envelope = {"schema_version": "1.0", "request_id": request_id, "command": command}
        if payload is not None:
            envelope["payload"] = {"type": payload_type or command, **payload}
        check_command(envelope)
        await self.socket.send(json.dumps(envelope))
        text = await asyncio.wait_for(self.socket.recv(), REPLY_TIMEOUT_S)
        print(text, flush=True)
        reply = json.loads(text)
        check(reply.get("request_id") == request_id, f"reply to another request: {text}")
        check_reply(command, reply)
        return reply

    async def ok(self, command, payload=None, payload_type=None):
        reply = await self.send(command, payload, payload_type)
        check(reply["status"] == "ok", f"{command} failed: {json.dumps(reply.get('error'))}")
        return reply["data"]


def check_outcomes(data, command):
    # Their shape is the schema's to check; here only that they are there.
    outcomes = data.get("outcomes")
    check(isinstance(outcomes, list), f"{command} gave no outcomes")
    return outcomes


async def session(device):
    snapshot_id = "7a1e2b3c-4d5e-4f60-8a9b-0c1d2e3f4a5b"
    chorus = [d for d in DEVICES if d["title"] == "2-Keys/Chorus"]
    windows = []
    for i, d in enumerate(DEVICES):
        windows.append({
            "window_id": f"Live:{d['title']}:{i + 1}",
            "app_name": "Live",
            "title": d["title"],
            **STORED[i],
            "visible": True,
            "device_locator": locator_of(d),
            "plugin_instance_key": key_of(d),
            "title_instance_ordinal": chorus.index(d) if d in chorus else 0,
        })
    await device.ok("restore_snapshot", {"snapshot": {
        "id": snapshot_id,
        "name": "python evening",
        "created_at": "2024-05-01T09:30:00Z",
        "windows": windows,
    }})

    # Disturb the scene: close the reverb, open the compressor.
    closed = await device.ok("enforce_wrench_state",
                             {"leaf_device_index": 0, "plugin_instance_key": "t0/d0",
                              "desired_open": False})
    check(closed["is_open"] is False and closed["confirmed"], "the reverb wrench did not turn off")
    opened = await device.ok("enforce_wrench_state", {"leaf_device_index": 4, "desired_open": True})
    check(opened["is_open"] is True and opened["confirmed"], "the compressor wrench did not turn on")

    before = (await device.ok("list_windows"))["windows"]
    preview = await device.ok("preview_recall", {"snapshot_id": snapshot_id}, payload_type="recall")
    check((await device.ok("list_windows"))["windows"] == before, "the preview changed a window")

    recalled = await device.ok("recall", {"snapshot_id": snapshot_id})
    check(recalled["opened_windows"] == 0, "recall opened a window itself")
    outcomes = check_outcomes(recalled, "recall")
    check([o["action"] for o in check_outcomes(preview, "preview_recall")]
          == [o["action"] for o in outcomes], "the preview foretold other actions")
    asked_for = [o["title"] for o in outcomes if o["action"] == "needs_opening"]
    check(asked_for == [e["title"] for e in recalled["needs_opening"]],
          "outcomes and needs_opening disagree")
    check(len(recalled["needs_opening"]) > 0, "recall asked for no window to be opened")

    for entry in recalled["needs_opening"]:
        d = next((d for d in DEVICES if key_of(d) == entry["plugin_instance_key"]), None)
        check(d is not None, f"unknown key in needs_opening: {entry['plugin_instance_key']}")
        result = await device.ok("open_plugin_window",
                                 {**entry, "wrench_position_index": d["wrench"],
                                  "wait_timeout_ms": 5000})
        check(result["reason"] == "" and result["clicked"] and result["repositioned"],
              f"opening {entry['title']} ended with {json.dumps(result)}")
        (opening,) = check_outcomes(result, "open_plugin_window")
        check(opening["action"] == "placed", f"opening {entry['title']}: {opening}")

    listed = (await device.ok("list_windows"))["windows"]
    live = [w for w in listed if w["app_name"] == "Live"]
    for title in {d["title"] for d in DEVICES}:
        shown = [w for w in live if w["title"] == title]
        stored = [STORED[i] for i, d in enumerate(DEVICES) if d["title"] == title]
        check(len(shown) == len(stored), f"{title}: {len(shown)} open, {len(stored)} stored")
        left = list(shown)
        for b in stored:
            match = next((w for w in left if near(w, b)), None)
            check(match is not None, f"{title}: no window at {b} in {shown}")
            left.remove(match)


async def main(url):
    async with connect(url, max_size=None) as socket:
        await session(Device(socket))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: python3 device_session.py WS_URL", file=sys.stderr)
        sys.exit(1)
    try:
        asyncio.run(main(sys.argv[1]))
    except (CheckFailed, ProtocolError) as failure:
        print(failure, file=sys.stderr)
        sys.exit(3)
    except Exception as error:  # connection and protocol errors
        print(f"{type(error).__name__}: {error}", file=sys.stderr)
        sys.exit(1)
