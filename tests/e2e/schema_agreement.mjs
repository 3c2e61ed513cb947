// The schema and the helper agree on what a device may send: for every
// command one envelope the schema accepts and one it refuses, each sent to
// the helper, which must accept (answer anything but a refusal) or refuse
// ("invalid_json", "invalid_payload" or "unsupported_schema") alike.
//
// One difference is deliberate and not tested here: the schema refuses
// members it does not name, so that a device's own check catches a misspelt
// one, while the helper reads past them and says so in the reply's
// "warnings".
//
// Usage: node schema_agreement.mjs ws://127.0.0.1:PORT/ws
// Exit status: 0 when they agree on every envelope, 1 on a connection error,
// 3 when they disagree (each disagreement on stderr).
import WebSocket from 'ws';
import { checkCommand } from './protocol.mjs';

const REPLY_TIMEOUT_MS = 20000;
const REFUSALS = new Set(['invalid_json', 'invalid_payload', 'unsupported_schema']);

const url = process.argv[2];
if (!url) {
  process.stderr.write('usage: node schema_agreement.mjs WS_URL\n');
  process.exit(1);
}

const layoutId = '6e3d2c1b-0a9f-4b8c-9d7e-6f5a4b3c2d1e';
const locator = (key) => ({
  track_group: 'tracks',
  track_index: 0,
  device_path_segments: [{ kind: 'devices', index: 4 }],
  device_path_key: key,
});
const layout = (createdAt) => ({
  id: layoutId,
  name: 'agreement',
  created_at: createdAt,
  windows: [{
    window_id: 'Live:Demo Set:2', app_name: 'Live', title: 'Demo Set',
    x: 0, y: 25, width: 1440, height: 875, visible: true,
  }],
});
// A plug-in nobody has: answers locator_not_found at once, pressing nothing.
const opening = {
  type: 'open_plugin_window',
  title: '9-None/Phaser',
  title_instance_ordinal: 0,
  plugin_instance_key: 'k',
  device_locator: locator('k'),
  wrench_position_index: 99,
};

// [command, what the envelope shows, its payload (undefined: none), accepted
// by the schema?, schema_version when not "1.0"]
const rows = [
  ['health', 'no payload', undefined, true],
  ['health', 'a payload of another type', { type: 'snapshot' }, true],
  ['health', 'a payload without type', { name: 'x' }, false],
  ['health', 'schema_version 1.0 with a blank', undefined, false, '1.0 '],
  ['list_windows', 'its own payload', { type: 'list_windows' }, true],
  ['list_windows', 'a focus payload', { type: 'focus', window_id: 'Live:X:0' }, false],
  ['focus', 'a window id', { type: 'focus', window_id: 'Live:No such window:0' }, true],
  ['focus', 'no window id', { type: 'focus' }, false],
  ['focus', 'no payload', undefined, false],
  ['set_status', 'a message and a hold', { type: 'set_status', message: 'hi', clear_after_ms: 500 }, true],
  ['set_status', 'a negative hold', { type: 'set_status', message: 'hi', clear_after_ms: -1 }, false],
  ['snapshot', 'no payload', undefined, true],
  ['snapshot', 'a name', { type: 'snapshot', name: 'agreement' }, true],
  ['snapshot', 'a name as a number', { type: 'snapshot', name: 5 }, false],
  ['list_snapshots', 'a payload of another type', { type: 'health' }, true],
  ['list_snapshots', 'an unknown type', { type: 'nope' }, false],
  ['restore_snapshot', 'a time with an offset', { type: 'restore_snapshot', snapshot: layout('2024-05-01T11:30:00.5+02:00') }, true],
  ['restore_snapshot', 'a time with a lower-case z', { type: 'restore_snapshot', snapshot: layout('2024-05-01t09:30:00z') }, true],
  ['restore_snapshot', 'a time without its zone', { type: 'restore_snapshot', snapshot: layout('2024-05-01T09:30:00') }, false],
  ['restore_snapshot', 'ten fractional digits', { type: 'restore_snapshot', snapshot: layout('2024-05-01T09:30:00.1234567891Z') }, false],
  ['restore_snapshot', 'the thirteenth month', { type: 'restore_snapshot', snapshot: layout('2024-13-01T09:30:00Z') }, false],
  ['restore_state_blob', 'JSON text', { type: 'restore_state_blob', state_json: '{"scopes":{}}' }, true],
  ['restore_state_blob', 'an object, not text', { type: 'restore_state_blob', state_json: { scopes: {} } }, false],
  ['recall', 'a layout id, braced', { type: 'recall', snapshot_id: `{${layoutId}}` }, true],
  ['recall', 'no layout id', { type: 'recall' }, false],
  ['recall', 'a delete payload', { type: 'delete_snapshot', snapshot_id: layoutId }, false],
  ['recall', 'payload null', null, false],
  ['preview_recall', 'the recall payload', { type: 'recall', snapshot_id: layoutId, strategy: 'fast' }, true],
  ['preview_recall', 'a type of its own name', { type: 'preview_recall', snapshot_id: layoutId }, false],
  ['preview_recall', 'an unknown strategy', { type: 'recall', snapshot_id: layoutId, strategy: 'quick' }, false],
  ['delete_snapshot', 'an id with urn:uuid:', { type: 'delete_snapshot', snapshot_id: `urn:uuid:${layoutId.toUpperCase()}` }, true],
  ['delete_snapshot', 'an id that is no UUID', { type: 'delete_snapshot', snapshot_id: 'layout-1' }, false],
  ['open_plugin_window', 'a plug-in nobody has', opening, true],
  ['open_plugin_window', 'a fractional x', { ...opening, x: 1.5 }, false],
  ['open_plugin_window', 'an ordinal of -1', { ...opening, title_instance_ordinal: -1 }, false],
  ['enforce_wrench_state', 'a device index', { type: 'enforce_wrench_state', leaf_device_index: 99 }, true],
  ['enforce_wrench_state', 'a negative device index', { type: 'enforce_wrench_state', leaf_device_index: -1 }, false],
];

const socket = new WebSocket(url);
const waiting = [];
socket.on('message', (data, isBinary) => {
  if (isBinary) return;
  const waiter = waiting.shift();
  if (waiter) waiter(JSON.parse(data.toString('utf8')));
});
socket.on('error', (error) => {
  process.stderr.write(`websocket error: ${error.message}\n`);
  process.exit(1);
});

function exchange(envelope) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no reply to ${envelope.command}`)),
                             REPLY_TIMEOUT_MS);
    waiting.push((reply) => {
      clearTimeout(timer);
      resolve(reply);
    });
    socket.send(JSON.stringify(envelope));
  });
}

function schemaAccepts(envelope) {
  try {
    checkCommand(envelope);
    return true;
  } catch {
    return false;
  }
}

socket.on('open', async () => {
  let disagreements = 0;
  try {
    let sent = 0;
    for (const [command, what, payload, accepted, version = '1.0'] of rows) {
      const envelope = { schema_version: version, request_id: `agree-${++sent}`, command };
      if (payload !== undefined) envelope.payload = payload;
      const schema = schemaAccepts(envelope);
      const reply = await exchange(envelope);
      const helper = !(reply.status === 'error' && REFUSALS.has(reply.error.code));
      const line = `${command} with ${what}: schema ${schema ? 'accepts' : 'refuses'}, ` +
                   `helper answers ${reply.status === 'ok' ? 'ok' : reply.error.code}`;
      process.stdout.write(`${line}\n`);
      if (schema !== accepted) {
        disagreements += 1;
        process.stderr.write(`${line}: the row expects the schema to ${accepted ? 'accept' : 'refuse'}\n`);
      }
      if (schema !== helper) {
        disagreements += 1;
        process.stderr.write(`${line}: they disagree\n`);
      }
    }
  } catch (error) {
    process.stderr.write(`${error.message}\n`);
    socket.close(1000);
    process.exit(1);
  }
  socket.close(1000);
  process.exit(disagreements === 0 ? 0 : 3);
});
