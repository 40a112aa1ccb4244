// The peer's decode throughput on the same EPCs: epc-tds from npm (installed by run.sh into
// bench/epc/node_modules). A decode is valueOf(hex) (the fields) and toIdURI() (the URI string).
//   node epc_tds_bench.js FILE SECONDS   prints the rate and writes the URIs to FILE.epc-tds
'use strict';
const fs = require('fs');
const tds = require('epc-tds');

const [file, seconds] = [process.argv[2], Number(process.argv[3] || 2)];
const inputs = fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.length > 0);

const uris = inputs.map((hex) => {
  try {
    return tds.valueOf(hex).toIdURI();
  } catch (e) {
    return 'error';
  }
});
fs.writeFileSync(file + '.epc-tds', uris.join('\n') + '\n');

let count = 0;
let checksum = 0;
const start = process.hrtime.bigint();
const deadline = start + BigInt(Math.round(seconds * 1e9));
while (process.hrtime.bigint() < deadline) {
  for (const hex of inputs) {
    try {
      checksum += tds.valueOf(hex).toIdURI().length;
    } catch (e) {
      checksum += 1;
    }
  }
  count += inputs.length;
}
const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
console.log(`epc-tds   ${'from-hex'.padEnd(9)} ${Math.round(count / elapsed).toString().padStart(12)} decodes/s  (${count} in ${elapsed.toFixed(2)} s, checksum ${checksum % 1000})`);
