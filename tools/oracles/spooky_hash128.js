// Test oracle: reads one hexadecimal message per line from the file named by the first argument and
// prints, per line, the 16 digest bytes of SpookyHash V2's 128-bit hash with both seeds 0 (hash1 then
// hash2, each little-endian) in hexadecimal.
'use strict';
const fs = require('fs');
const path = require('path');
const spooky = require(path.join(__dirname, 'node_modules', 'spookyhash'));

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n');
if (lines.length && lines[lines.length - 1] === '') lines.pop();
const out = lines.map((hex) => spooky.hash128(Buffer.from(hex, 'hex')).toString('hex'));
process.stdout.write(out.join('\n') + (out.length ? '\n' : ''));
