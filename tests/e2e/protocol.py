"""The wire contract as the Python device session checks it: every envelope
sent and every reply received is validated against protocol/ with
python3-jsonschema, so that a reply the schema does not describe fails the
session."""
import json
from pathlib import Path

from jsonschema import Draft202012Validator

SCHEMA_PATH = Path(__file__).resolve().parent.parent.parent / "protocol" / "tessaframe.schema.json"
SCHEMA = json.loads(SCHEMA_PATH.read_text(encoding="utf-8"))

_validators = {}


class ProtocolError(Exception):
    pass


def _validator(name):
    if name not in _validators:
        if name not in SCHEMA["$defs"]:
            raise ProtocolError(f"protocol: no definition {name}")
        # One definition with the others beside it: every reference in the
        # file is local ("#/$defs/...").
        schema = {"$schema": SCHEMA["$schema"], "$ref": f"#/$defs/{name}", "$defs": SCHEMA["$defs"]}
        _validators[name] = Draft202012Validator(schema)
    return _validators[name]


def _check(name, value, what):
    errors = sorted(_validator(name).iter_errors(value), key=lambda e: list(e.path))
    if errors:
        details = "; ".join(f"{'/'.join(map(str, e.path)) or '(root)'}: {e.message}" for e in errors)
        raise ProtocolError(f"{what} does not follow {name}: {details}\n{json.dumps(value)}")


def check_command(envelope):
    _check("command_envelope", envelope, "command")


def check_reply(command, reply):
    name = f"reply_{command}"
    if command is None or name not in SCHEMA["$defs"]:
        _check("error_reply", reply, "reply")
    else:
        _check(name, reply, f"reply to {command}")
