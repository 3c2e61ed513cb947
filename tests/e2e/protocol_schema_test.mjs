// The schema is strict where a device relies on it: each row is one reply the
// helper gives, then the same reply with one fault that must be refused (a
// wrong type, a written member missing, an action or reason it never
// answers). Exit status: 0 when every row holds, 1 when one does not, 77
// when the validator is not installed (npm ci in tests/e2e).
let protocol;
try {
  protocol = await import('./protocol.mjs');
} catch (error) {
  process.stderr.write(`skipped: ${error.message}\n`);
  process.exit(77);
}
const { checkReply, checkCommand } = protocol;

const ok = (data) => ({ schema_version: '1.0', request_id: 'r', status: 'ok', data, error: null });
const rect = { x: 1, y: 2, w: 3, h: 4 };
const outcome = (action, error = null) => ({
  action,
  title: '1-Audio/Reverb',
  title_instance_ordinal: 0,
  bounds_asked: rect,
  bounds_applied: rect,
  bounds_read: null,
  error,
});
const locator = {
  track_group: 'tracks',
  track_index: 0,
  device_path_segments: [{ kind: 'devices', index: 0 }],
  device_path_key: 'k',
};
const opened = (reason, action, error = null) => ok({
  clicked: true,
  device_locator: locator,
  duplicate_title_group: false,
  existing_title: '1-Audio/Reverb',
  outcomes: [outcome(action, error)],
  plugin_instance_key: 'k',
  reason,
  repositioned: true,
  title: '1-Audio/Reverb',
  title_instance_ordinal: 0,
});
const recall = (outcomes) => ok({
  applied_windows: 1,
  closed_windows: 0,
  failed_windows: [],
  needs_opening: [],
  opened_windows: 0,
  outcomes,
  snapshot_id: '3b0f6c1e-2d4a-4e8b-9c7d-5a6e7f8a9b0c',
  total_windows: 1,
});
const without = (object, member) => {
  const copy = structuredClone(object);
  delete copy.data[member];
  return copy;
};
const changed = (object, change) => {
  const copy = structuredClone(object);
  change(copy);
  return copy;
};

const health = ok({
  accessibility_trusted: true,
  commands: ['health'],
  features: ['outcomes'],
  limits: { body_bytes: 1, frame_bytes: 1, message_bytes: 1 },
  permission: { advice: 'a', settings_url: 'u', verdict: 'trusted' },
  schema_versions: ['1.0'],
  service: 'tessaframe',
  status: 'healthy',
  timestamp: '2026-12-14T05:00:00.123Z',
  version: '0.1.0',
});

const rows = [
  ['recall', recall([outcome('placed')]), [
    ['an action recall never gives', recall([outcome('unchanged')])],
    ['an unknown action', recall([outcome('moved')])],
    ['a failure without its error', recall([outcome('failed')])],
    ['a written member missing', without(recall([]), 'needs_opening')],
    ['a count as text', changed(recall([]), (r) => { r.data.closed_windows = '0'; })],
  ]],
  ['open_plugin_window', opened('', 'placed'), [
    ['an unknown reason', opened('opened', 'placed')],
    ['the reason as a number', changed(opened('', 'placed'), (r) => { r.data.reason = 0; })],
    ['a written member missing', without(opened('', 'placed'), 'clicked')],
    ['an error beside a success', opened('', 'placed', 'late')],
  ]],
  ['open_plugin_window', opened('invalid_instance_meta:missing_title_instance_ordinal key=k',
    'failed', 'invalid_instance_meta:missing_title_instance_ordinal key=k'), []],
  ['health', health, [
    ['a time without its zone',
     changed(health, (r) => { r.data.timestamp = '2026-12-14T05:00:00'; })],
    ['a written member missing', without(health, 'service')],
    ['an unknown verdict', changed(health, (r) => { r.data.permission.verdict = 'maybe'; })],
  ]],
  ['focus', { ...ok({ focused_window_id: 'Live:A/B:1', title_instance_ordinal: 1 }),
              warnings: [{ code: 'unknown_member', message: 'unknown member `payload.x` was ignored' }] }, [
    ['an empty warnings list', { ...ok({ focused_window_id: 'Live:A/B:1', title_instance_ordinal: 1 }),
                                 warnings: [] }],
    ['an unknown warning code', { ...ok({ focused_window_id: 'Live:A/B:1', title_instance_ordinal: 1 }),
                                  warnings: [{ code: 'maybe', message: 'x' }] }],
    ['the focused place missing', ok({ focused_window_id: 'Live:A/B:1' })],
  ]],
  ['focus', { schema_version: '1.0', request_id: null, status: 'error', data: null,
              error: { code: 'not_found', message: 'window not found: x' } }, [
    ['an unknown code', { schema_version: '1.0', request_id: null, status: 'error', data: null,
                          error: { code: 'nope', message: 'x' } }],
    ['data beside an error', { schema_version: '1.0', request_id: null, status: 'error', data: {},
                               error: { code: 'not_found', message: 'x' } }],
  ]],
];

let failures = 0;
for (const [command, good, bad] of rows) {
  try {
    checkReply(command, good);
  } catch (error) {
    failures += 1;
    process.stderr.write(`${command}: a reply the helper gives was refused: ${error.message}\n`);
  }
  for (const [fault, reply] of bad) {
    try {
      checkReply(command, reply);
      failures += 1;
      process.stderr.write(`${command}: ${fault} was accepted\n`);
    } catch {
      // refused, as it must be
    }
  }
}
// Requests: a payload member of the wrong type is refused.
for (const [fault, envelope] of [
  ['x as text', { schema_version: '1.0', command: 'open_plugin_window',
                  payload: { type: 'open_plugin_window', title: 't', x: '1' } }],
  ['an unknown command', { schema_version: '1.0', command: 'nope' }],
]) {
  try {
    checkCommand(envelope);
    failures += 1;
    process.stderr.write(`command: ${fault} was accepted\n`);
  } catch {
    // refused
  }
}
process.exit(failures === 0 ? 0 : 1);
