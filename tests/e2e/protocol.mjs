// The wire contract as the device sessions check it: every envelope a session
// sends and every reply it gets is validated against protocol/, so that a
// reply the schema does not describe fails the session.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import Ajv2020 from 'ajv/dist/2020.js';

const here = dirname(fileURLToPath(import.meta.url));
export const SCHEMA_PATH = join(here, '..', '..', 'protocol', 'tessaframe.schema.json');
export const schema = JSON.parse(readFileSync(SCHEMA_PATH, 'utf8'));

// Annotations the reference in the README is written from.
const ajv = new Ajv2020({ allErrors: true, strict: true });
ajv.addKeyword('x-meaning');
ajv.addKeyword('x-limits');
ajv.addSchema(schema);

const validators = new Map();
function validator(name) {
  if (!validators.has(name)) {
    const fn = ajv.getSchema(`${schema.$id}#/$defs/${name}`);
    if (!fn) throw new Error(`protocol: no definition ${name}`);
    validators.set(name, fn);
  }
  return validators.get(name);
}

function check(name, value, what) {
  const validate = validator(name);
  if (!validate(value)) {
    throw new Error(
      `${what} does not follow ${name}: ${ajv.errorsText(validate.errors)}\n${JSON.stringify(value)}`,
    );
  }
}

// Throws unless `envelope` is a command envelope the schema describes.
export function checkCommand(envelope) {
  check('command_envelope', envelope, 'command');
}

// Throws unless `reply` is what the schema says `command` answers; a reply to
// an envelope the helper could not read is checked as an error reply.
export function checkReply(command, reply) {
  const name = `reply_${command}`;
  if (command === undefined || !schema.$defs[name]) check('error_reply', reply, 'reply');
  else check(name, reply, `reply to ${command}`);
}
