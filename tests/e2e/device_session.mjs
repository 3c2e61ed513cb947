// A device session as the Max for Live device drives it: one WebSocket, one
// command envelope at a time, each reply awaited before the next command.
//
// Usage:
//   node device_session.mjs ws://127.0.0.1:PORT/ws --file envelopes.json
//   node device_session.mjs ws://127.0.0.1:PORT/ws '{"schema_version":"1.0",...}' ...
//
// The file holds a JSON array of envelopes. Each reply is printed to standard
// output as one compact JSON line. Every envelope and reply is checked against
// protocol/. Exit status: 0 when every command got a reply, 1 on a usage or
// connection error, 2 when a reply did not come in time, 3 when an envelope or
// a reply does not follow the schema.
import { readFileSync } from 'node:fs';
import WebSocket from 'ws';
import { checkCommand, checkReply } from './protocol.mjs';

const REPLY_TIMEOUT_MS = 15000;

function fail(code, message) {
  process.stderr.write(`${message}\n`);
  process.exit(code);
}

function readEnvelopes(args) {
  if (args[0] === '--file') {
    if (args.length !== 2) fail(1, 'usage: --file needs exactly one path');
    const parsed = JSON.parse(readFileSync(args[1], 'utf8'));
    if (!Array.isArray(parsed)) fail(1, 'the envelope file must hold a JSON array');
    return parsed;
  }
  return args.map((text) => JSON.parse(text));
}

const [url, ...rest] = process.argv.slice(2);
if (!url || rest.length === 0) {
  fail(1, 'usage: node device_session.mjs WS_URL (--file PATH | ENVELOPE_JSON...)');
}
let envelopes;
try {
  envelopes = readEnvelopes(rest);
} catch (error) {
  fail(1, `cannot read envelopes: ${error.message}`);
}

const socket = new WebSocket(url);
const pending = [];
const replies = [];

socket.on('message', (data, isBinary) => {
  if (isBinary) return;
  const waiter = pending.shift();
  if (waiter) waiter.resolve(data.toString('utf8'));
  else replies.push(data.toString('utf8'));
});
socket.on('error', (error) => fail(1, `websocket error: ${error.message}`));
let finished = false;
socket.on('close', () => {
  if (finished) process.exit(0);
  for (const waiter of pending.splice(0)) waiter.reject(new Error('connection closed'));
});

function nextReply() {
  if (replies.length > 0) return Promise.resolve(replies.shift());
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('timeout')), REPLY_TIMEOUT_MS);
    pending.push({
      resolve: (text) => {
        clearTimeout(timer);
        resolve(text);
      },
      reject: (error) => {
        clearTimeout(timer);
        reject(error);
      },
    });
  });
}

socket.on('open', async () => {
  for (const envelope of envelopes) {
    try {
      checkCommand(envelope);
    } catch (error) {
      fail(3, error.message);
    }
    socket.send(JSON.stringify(envelope));
    let text;
    try {
      text = await nextReply();
    } catch (error) {
      fail(2, `no reply: ${error.message}`);
    }
    const reply = JSON.parse(text);
    try {
      checkReply(envelope.command, reply);
    } catch (error) {
      fail(3, error.message);
    }
    process.stdout.write(`${JSON.stringify(reply)}\n`);
  }
  finished = true;
  socket.close(1000);
});
