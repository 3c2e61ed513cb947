// Walks every command and its main errors on one WebSocket against the demo
// scene, checking every envelope and reply against protocol/, and fails
// unless each command's reply and each error code below was met at least
// once: the schema is then known to describe every reply shape there is.
//
// Usage: node protocol_session.mjs ws://127.0.0.1:PORT/ws
// Exit status: 0 when every reply followed the schema and every shape was met,
// 1 on a connection error, 3 when a check failed (the reason on stderr).
import WebSocket from 'ws';
import { checkCommand, checkReply, schema } from './protocol.mjs';

const REPLY_TIMEOUT_MS = 20000;
const EXPECTED_CODES = [
  'invalid_json',
  'unsupported_schema',
  'invalid_payload',
  'not_found',
  'snapshot_requires_recapture',
  'execution_error',
];

class CheckFailed extends Error {}
function check(condition, message) {
  if (!condition) throw new CheckFailed(message);
}

const url = process.argv[2];
if (!url) {
  process.stderr.write('usage: node protocol_session.mjs WS_URL\n');
  process.exit(1);
}

const socket = new WebSocket(url);
const waiting = [];
socket.on('message', (data, isBinary) => {
  if (isBinary) return;
  const waiter = waiting.shift();
  if (waiter) waiter(data.toString('utf8'));
});
socket.on('error', (error) => {
  process.stderr.write(`websocket error: ${error.message}\n`);
  process.exit(1);
});

const okSeen = new Set();
const codesSeen = new Set();
let sent = 0;

function exchange(text, command) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no reply to ${command}`)), REPLY_TIMEOUT_MS);
    waiting.push((replyText) => {
      clearTimeout(timer);
      process.stdout.write(`${replyText}\n`);
      const reply = JSON.parse(replyText);
      try {
        checkReply(command, reply);
      } catch (error) {
        reject(new CheckFailed(error.message));
        return;
      }
      if (reply.status === 'ok') okSeen.add(command);
      else codesSeen.add(reply.error.code);
      resolve(reply);
    });
    socket.send(text);
  });
}

// One envelope; `payload` is sent as given (its "type" included). An envelope
// sent to be refused need not follow the schema (schema_agreement.mjs checks
// that the schema refuses what the helper refuses).
async function send(command, payload, schemaVersion = '1.0', { toBeRefused = false } = {}) {
  const envelope = { schema_version: schemaVersion, request_id: `walk-${++sent}`, command };
  if (payload !== undefined) envelope.payload = payload;
  if (!toBeRefused) checkCommand(envelope);
  const reply = await exchange(JSON.stringify(envelope), command);
  check(reply.request_id === envelope.request_id, `reply to another request: ${reply.request_id}`);
  return reply;
}

async function ok(command, payload) {
  const reply = await send(command, payload);
  check(reply.status === 'ok', `${command} failed: ${JSON.stringify(reply.error)}`);
  return reply.data;
}

async function refused(code, command, payload, schemaVersion) {
  const reply = await send(command, payload, schemaVersion, { toBeRefused: true });
  check(reply.status === 'error' && reply.error.code === code,
        `${command} answered ${JSON.stringify(reply)}, not ${code}`);
}

const locator = (device, key) => ({
  track_group: 'tracks',
  track_index: 0,
  device_path_segments: [{ kind: 'devices', index: device }],
  device_path_key: key,
});

async function session() {
  const layoutId = '5d2c1b0a-9e8f-4a7b-8c6d-5e4f3a2b1c0d';
  await ok('health');
  await ok('health', { type: 'snapshot' });
  const { windows } = await ok('list_windows');
  await ok('focus', { type: 'focus', window_id: windows[0].id });
  await refused('not_found', 'focus', { type: 'focus', window_id: 'Live:No such window:99' });
  await refused('invalid_payload', 'focus', { type: 'list_windows' });
  await ok('set_status', { type: 'set_status', message: 'walking the protocol', clear_after_ms: 500 });
  await refused('invalid_payload', 'set_status');

  // A capture has no plug-in metadata: recalling it asks for a recapture.
  const captured = (await ok('snapshot', { type: 'snapshot', name: 'captured' })).snapshot;
  await refused('invalid_payload', 'snapshot', { type: 'recall', snapshot_id: captured.id });
  await refused('snapshot_requires_recapture', 'recall', { type: 'recall', snapshot_id: captured.id });
  await ok('list_snapshots');

  await ok('restore_snapshot', {
    type: 'restore_snapshot',
    snapshot: {
      id: layoutId,
      name: 'walk',
      created_at: '2024-05-01T09:30:00Z',
      windows: [
        {
          window_id: 'Live:1-Audio/Delay:1',
          app_name: 'Live',
          title: '1-Audio/Delay',
          x: 600,
          y: 90,
          width: 440,
          height: 290,
          visible: false,
          device_locator: locator(1, 't0/d1'),
          plugin_instance_key: 't0/d1',
          title_instance_ordinal: 0,
        },
      ],
    },
  });
  await ok('preview_recall', { type: 'recall', snapshot_id: layoutId });
  const recalled = await ok('recall', { type: 'recall', snapshot_id: layoutId });
  await refused('not_found', 'recall', { type: 'recall', snapshot_id: '00000000-0000-4000-8000-000000000000' });
  await refused('invalid_payload', 'recall');
  check(recalled.needs_opening.length === 1, 'the walk expects one window to open');
  const entry = recalled.needs_opening[0];
  check(entry.visible === false, 'needs_opening did not carry the layout\'s visible');
  const opened = await ok('open_plugin_window', {
    type: 'open_plugin_window',
    ...entry,
    wrench_position_index: 1,
    wait_timeout_ms: 5000,
  });
  check(opened.outcomes[0].action === 'hidden', `the hidden window came to ${opened.outcomes[0].action}`);
  await refused('snapshot_requires_recapture', 'open_plugin_window', {
    type: 'open_plugin_window',
    title: '1-Audio/Delay',
    plugin_instance_key: 't0/d1',
    device_locator: locator(1, 't0/d1'),
  });
  await refused('execution_error', 'open_plugin_window', {
    type: 'open_plugin_window',
    title: '   ',
    title_instance_ordinal: 0,
    plugin_instance_key: 't0/d1',
    device_locator: locator(1, 't0/d1'),
  });
  await refused('invalid_payload', 'open_plugin_window', { type: 'health' });
  await ok('enforce_wrench_state', { type: 'enforce_wrench_state', leaf_device_index: 1 });
  await refused('invalid_payload', 'enforce_wrench_state');

  await ok('delete_snapshot', { type: 'delete_snapshot', snapshot_id: captured.id });
  await refused('invalid_payload', 'delete_snapshot');
  await ok('restore_state_blob', { type: 'restore_state_blob', state_json: '{"scopes":{}}' });
  await refused('invalid_payload', 'restore_state_blob', { type: 'restore_state_blob', state_json: '{' });
  await refused('invalid_payload', 'restore_snapshot', { type: 'restore_state_blob', state_json: '{}' });
  await refused('unsupported_schema', 'health', undefined, '2.0');

  // Not an envelope at all: the transport answers with request_id null.
  const junk = await exchange('{"schema_version":"1.0","command":"no_such_command"}', undefined);
  check(junk.request_id === null && junk.error.code === 'invalid_json', 'junk was not refused');

  // GET /health answers what the health command does.
  const health = await fetch(url.replace(/^ws/, 'http').replace(/\/ws$/, '/health'));
  checkReply('health', await health.json());

  const commands = schema.$defs.command_envelope.properties.command.enum;
  const missing = commands.filter((c) => !okSeen.has(c));
  check(missing.length === 0, `no ok reply met for: ${missing.join(', ')}`);
  const codes = EXPECTED_CODES.filter((c) => !codesSeen.has(c));
  check(codes.length === 0, `no error reply met with: ${codes.join(', ')}`);
}

socket.on('open', async () => {
  let code = 0;
  try {
    await session();
  } catch (error) {
    process.stderr.write(`${error.message}\n`);
    code = error instanceof CheckFailed ? 3 : 1;
  }
  socket.close(1000);
  process.exitCode = code;
  socket.on('close', () => process.exit(code));
});
