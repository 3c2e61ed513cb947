#!/usr/bin/env python3
"""Writes the README's command reference from protocol/tessaframe.schema.json,
or checks that the README holds exactly what the schema gives.

  scripts/protocol_reference.py          print the reference
  scripts/protocol_reference.py --write  replace it in README.md
  scripts/protocol_reference.py --check  exit 1 when README.md differs
"""
import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SCHEMA = json.loads((ROOT / "protocol" / "tessaframe.schema.json").read_text(encoding="utf-8"))
DEFS = SCHEMA["$defs"]
BEGIN = "<!-- command reference: written by scripts/protocol_reference.py from protocol/ -->"
END = "<!-- end of command reference -->"

INT32 = (-2147483648, 2147483647)
UINT32 = (0, 4294967295)
UINT64 = (0, 18446744073709551615)


def ref_name(schema):
    return schema["$ref"].rsplit("/", 1)[-1]


def describe_type(schema):
    if "$ref" in schema:
        name = ref_name(schema)
        return {"uuid": "UUID", "uuid_in": "UUID", "timestamp": "RFC 3339 time",
                "timestamp_in": "RFC 3339 time, Z or an offset"}.get(name, f"`{name}`")
    if "anyOf" in schema:
        parts = [describe_type(s) for s in schema["anyOf"]]
        return " or ".join(parts)
    if "allOf" in schema:
        return describe_type(schema["allOf"][0])
    if "const" in schema:
        return json.dumps(schema["const"], ensure_ascii=False)
    if "enum" in schema:
        return "one of " + ", ".join(json.dumps(v, ensure_ascii=False) for v in schema["enum"])
    types = schema.get("type")
    if types == "string" and schema.get("contentMediaType") == "application/json":
        return "string holding JSON text"
    if types is None:
        return "any JSON value"
    if isinstance(types, list):
        return " or ".join(describe_type({**schema, "type": t}) for t in types)
    if types == "integer":
        bounds = (schema.get("minimum"), schema.get("maximum"))
        return {INT32: "integer (32-bit)", UINT32: "integer ≥ 0 (32-bit)",
                UINT64: "integer ≥ 0 (64-bit)", (0, None): "integer ≥ 0"}.get(bounds, "integer")
    if types == "array":
        return "array of " + describe_type(schema.get("items", {}))
    return types


def members_table(obj, skip=()):
    required = set(obj.get("required", []))
    rows = ["| member | type | | meaning |", "|---|---|---|---|"]
    for name, member in obj["properties"].items():
        if name in skip:
            continue
        presence = "required" if name in required else "optional"
        meaning = member.get("description", "")
        rows.append(f"| `{name}` | {describe_type(member)} | {presence} | {meaning} |")
    return rows


def resolve(schema):
    while "$ref" in schema:
        schema = DEFS[ref_name(schema)]
    return schema


def actions_of(data):
    outcomes = data["properties"].get("outcomes")
    if not outcomes:
        return []
    return outcomes["items"]["allOf"][1]["properties"]["action"]["enum"]


def payload_for(command):
    variant = "recall" if command == "preview_recall" else command
    return DEFS["payload_" + variant]


def reference():
    out = [BEGIN, ""]
    commands = DEFS["command_envelope"]["properties"]["command"]["enum"]
    limits = SCHEMA["x-limits"]
    out += [
        "The contract's one home is `protocol/tessaframe.schema.json` (JSON Schema 2020-12): "
        "`#/$defs/command_envelope` for what a device sends, `#/$defs/reply_<command>` for what "
        "each command answers. The device sessions in `tests/e2e` check every envelope and reply "
        "against it; this reference is written from it (`scripts/protocol_reference.py`).",
        "",
        f"Limits: a `POST /command` body up to {limits['body_bytes']} bytes, a WebSocket message "
        f"up to {limits['message_bytes']} bytes in frames of up to {limits['frame_bytes']} bytes. "
        "A reply carries `schema_version` \"1.0\", `request_id` (the request's, or null), `status` "
        "\"ok\" or \"error\", `data` (null on error) and `error` (null on success, else `code` "
        "and `message`). Members a device does not know are to be ignored: a newer helper may add "
        "some.",
        "",
        "The command envelope:",
        "",
    ]
    out += members_table(DEFS["command_envelope"])
    out += ["", "The payload is one object whose `type` names its variant; `null` for an "
            "optional member means absent."]
    for command in commands:
        out += ["", f"#### `{command}`", ""]
        payload = payload_for(command)
        members = [m for m in payload["properties"] if m != "type"]
        variant = payload["properties"]["type"]["const"]
        if members:
            out += [f"Payload `\"type\": \"{variant}\"`:", ""]
            out += members_table(payload, skip=("type",))
        else:
            out += [f"Payload: none, or `\"type\": \"{variant}\"`."]
        data = resolve(DEFS["data_" + command])
        out += ["", "Reply `data`:", ""]
        out += members_table(data)
        actions = actions_of(data)
        if actions:
            out += ["", "Outcome actions: " + ", ".join(f"`{a}`" for a in actions) + "."]
    out += ["", "#### Records", ""]
    for name in ("layout_snapshot", "layout_window_state", "device_locator",
                 "device_path_segment", "window_info", "rect", "outcome", "needs_opening_entry"):
        out += [f"`{name}`: {DEFS[name].get('description', '')}", ""]
        out += members_table(DEFS[name])
        out += [""]
    out += [
        "A layout captured by `snapshot` has no plug-in metadata: before a recall the device adds "
        "`device_locator`, `plugin_instance_key` and `title_instance_ordinal` to every plug-in "
        "window (a recall without them answers `snapshot_requires_recapture`). "
        "`restore_state_blob` replaces every stored layout with the ones in its blob; a blob "
        "without a `scopes` object empties the store, logs a warning and says so in the reply's "
        "`warnings`.",
        "",
        "Outcome `action`s:",
        "",
        "| action | meaning |",
        "|---|---|",
    ]
    for action, meaning in DEFS["action"]["x-meaning"].items():
        out.append(f"| `{action}` | {meaning} |")
    out += ["", "`open_plugin_window` `reason`s:", "", "| reason | meaning |", "|---|---|"]
    for reason, meaning in DEFS["reason"]["x-meaning"].items():
        out.append(f"| `\"{reason}\"` | {meaning} |")
    out += ["", "Error `code`s:", "", "| code | when |", "|---|---|"]
    for code, meaning in DEFS["error_code"]["x-meaning"].items():
        out.append(f"| `{code}` | {meaning} |")
    out += ["", END]
    return "\n".join(out) + "\n"


def main(argv):
    text = reference()
    readme_path = ROOT / "README.md"
    if len(argv) == 1:
        sys.stdout.write(text)
        return 0
    readme = readme_path.read_text(encoding="utf-8")
    begin = readme.find(BEGIN)
    end = readme.find(END)
    if begin < 0 or end < 0:
        print("README.md has no command reference markers", file=sys.stderr)
        return 1
    current = readme[begin:end + len(END) + 1]
    if argv[1] == "--write":
        readme_path.write_text(readme[:begin] + text + readme[end + len(END) + 1:], encoding="utf-8")
        return 0
    if argv[1] == "--check":
        if current == text:
            return 0
        print("README.md's command reference differs from protocol/: run "
              "scripts/protocol_reference.py --write", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
