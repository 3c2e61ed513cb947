// The device's whole recall-and-reopen session against the demo scene, over
// one WebSocket: store a layout of the five plug-in windows, disturb the
// windows, recall, open every window the recall asks for, and check that the
// listing shows the layout.
//
// Usage: node recall_reopen_session.mjs ws://127.0.0.1:PORT/ws
//
// Prints every reply as one JSON line. Exit status: 0 when the session ends
// as the layout says, 1 on a connection or protocol error, 3 when a check
// fails (the reason is on standard error).
import WebSocket from 'ws';
import { checkCommand, checkReply } from './protocol.mjs';

const REPLY_TIMEOUT_MS = 20000;
const TOLERANCE = 2;

// The demo scene's devices: where each sits in the set and the position of
// its wrench in the device chain, which the device knows from the set.
const DEVICES = [
  { title: '1-Audio/Reverb', track: 0, device: 0, wrench: 0 },
  { title: '1-Audio/Delay', track: 0, device: 1, wrench: 1 },
  { title: '2-Keys/Chorus', track: 1, device: 0, wrench: 2 },
  { title: '2-Keys/Chorus', track: 1, device: 1, wrench: 3 },
  { title: '3-Bass/Compressor', track: 2, device: 0, wrench: 4 },
];
const STORED = [
  { x: 60, y: 80, width: 500, height: 330 },
  { x: 600, y: 90, width: 440, height: 290 },
  { x: 200, y: 450, width: 480, height: 300 },
  { x: 720, y: 470, width: 480, height: 300 },
  { x: 340, y: 300, width: 560, height: 380 },
];

const keyOf = (d) => `t${d.track}/d${d.device}`;
const locatorOf = (d) => ({
  track_group: 'tracks',
  track_index: d.track,
  device_path_segments: [{ kind: 'devices', index: d.device }],
  device_path_key: keyOf(d),
});

class CheckFailed extends Error {}
function check(condition, message) {
  if (!condition) throw new CheckFailed(message);
}

const url = process.argv[2];
if (!url) {
  process.stderr.write('usage: node recall_reopen_session.mjs WS_URL\n');
  process.exit(1);
}

const socket = new WebSocket(url);
const waiting = [];
let sent = 0;
socket.on('message', (data, isBinary) => {
  if (isBinary) return;
  const waiter = waiting.shift();
  if (waiter) waiter(data.toString('utf8'));
});
socket.on('error', (error) => {
  process.stderr.write(`websocket error: ${error.message}\n`);
  process.exit(1);
});

function send(command, payload) {
  const envelope = { schema_version: '1.0', request_id: `e2e-${++sent}`, command };
  if (payload !== undefined) envelope.payload = { type: command, ...payload };
  checkCommand(envelope);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no reply to ${command}`)), REPLY_TIMEOUT_MS);
    waiting.push((text) => {
      clearTimeout(timer);
      process.stdout.write(`${text}\n`);
      const reply = JSON.parse(text);
      try {
        checkReply(command, reply);
      } catch (error) {
        reject(new CheckFailed(error.message));
        return;
      }
      resolve(reply);
    });
    socket.send(JSON.stringify(envelope));
  });
}

async function ok(command, payload) {
  const reply = await send(command, payload);
  check(reply.status === 'ok', `${command} failed: ${JSON.stringify(reply.error)}`);
  return reply.data;
}

const near = (w, b) =>
  Math.abs(w.x - b.x) <= TOLERANCE &&
  Math.abs(w.y - b.y) <= TOLERANCE &&
  Math.abs(w.width - b.width) <= TOLERANCE &&
  Math.abs(w.height - b.height) <= TOLERANCE;

async function session() {
  const snapshotId = '3b0f6c1e-2d4a-4e8b-9c7d-5a6e7f8a9b0c';
  const chorus = DEVICES.filter((d) => d.title === '2-Keys/Chorus');
  await ok('restore_snapshot', {
    snapshot: {
      id: snapshotId,
      name: 'demo evening',
      created_at: '2024-05-01T09:30:00Z',
      windows: DEVICES.map((d, i) => ({
        window_id: `Live:${d.title}:${i + 1}`,
        app_name: 'Live',
        title: d.title,
        ...STORED[i],
        visible: true,
        device_locator: locatorOf(d),
        plugin_instance_key: keyOf(d),
        title_instance_ordinal: d.title === '2-Keys/Chorus' ? chorus.indexOf(d) : 0,
      })),
      duplicate_groups: [
        {
          track_group: 'tracks',
          track_index: 1,
          title_key: '2-keys/chorus',
          instance_locators: chorus.map(locatorOf),
          instance_keys: chorus.map(keyOf),
          open_mask: [1, 1],
        },
      ],
    },
  });

  // Disturb the scene: close the reverb and open the compressor through their
  // wrenches, and move the open chorus away from where the layout has it.
  const closed = await ok('enforce_wrench_state', {
    leaf_device_index: 0,
    plugin_instance_key: 't0/d0',
    desired_open: false,
  });
  check(closed.is_open === false && closed.confirmed, 'the reverb wrench did not turn off');
  const opened = await ok('enforce_wrench_state', { leaf_device_index: 4, desired_open: true });
  check(opened.is_open === true && opened.confirmed, 'the compressor wrench did not turn on');
  const moved = await ok('open_plugin_window', {
    title: '2-Keys/Chorus',
    title_instance_ordinal: 0,
    plugin_instance_key: 't1/d0',
    device_locator: locatorOf(DEVICES[2]),
    wrench_position_index: 2,
    x: 10,
    y: 40,
    w: 400,
    h: 250,
  });
  check(moved.reason === 'already_open_ordinal' && moved.repositioned, 'the chorus did not move');

  const recalled = await ok('recall', { snapshot_id: snapshotId });
  check(Array.isArray(recalled.needs_opening), 'recall gave no needs_opening list');
  check(recalled.needs_opening.length > 0, 'recall asked for no window to be opened');

  for (const entry of recalled.needs_opening) {
    const device = DEVICES.find((d) => keyOf(d) === entry.plugin_instance_key);
    check(device !== undefined, `unknown key in needs_opening: ${entry.plugin_instance_key}`);
    const result = await ok('open_plugin_window', {
      ...entry,
      wrench_position_index: device.wrench,
      wait_timeout_ms: 5000,
    });
    check(
      result.reason === '' && result.clicked && result.repositioned,
      `opening ${entry.title} (${entry.plugin_instance_key}) ended with ${JSON.stringify(result)}`,
    );
  }

  const { windows } = await ok('list_windows');
  const live = windows.filter((w) => w.app_name === 'Live');
  for (const title of new Set(DEVICES.map((d) => d.title))) {
    const shown = live.filter((w) => w.title === title);
    const stored = STORED.filter((_, i) => DEVICES[i].title === title);
    check(shown.length === stored.length, `${title}: ${shown.length} open, ${stored.length} stored`);
    // Same-titled windows may come in either order: each stored rectangle
    // must be taken by exactly one window.
    const left = [...shown];
    for (const b of stored) {
      const i = left.findIndex((w) => near(w, b));
      check(i >= 0, `${title}: no window at ${JSON.stringify(b)} in ${JSON.stringify(shown)}`);
      left.splice(i, 1);
    }
  }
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
