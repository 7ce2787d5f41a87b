// Validates each .glb named on the command line with the Khronos glTF validator; prints every
// issue it reports with its severity, and exits 1 when any file has an error or a warning.
// usage: node validate_gltf.js VALIDATOR_DIR FILE.glb...
'use strict';
const fs = require('fs');
const path = require('path');

const [validatorDir, ...files] = process.argv.slice(2);
const validator = require(path.resolve(validatorDir, 'gltf-validator'));
const severities = ['error', 'warning', 'info', 'hint'];

async function main() {
  let failed = false;
  if (files.length === 0) failed = true;
  for (const file of files) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
      uri: path.basename(file),
      maxIssues: 0,
    });
    const issues = report.issues;
    for (const message of issues.messages) {
      console.log(`${file}: ${severities[message.severity]} ${message.code} at ${message.pointer || '-'}: ${message.message}`);
    }
    console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
                `${issues.numInfos} infos, ${issues.numHints} hints; ` +
                `${report.info ? report.info.drawCallCount : 0} draw calls`);
    if (issues.numErrors > 0 || issues.numWarnings > 0) failed = true;
  }
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(`validate_gltf: ${error}`);
  process.exit(1);
});
