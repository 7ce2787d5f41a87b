// Runs the greedy-insertion peer (the `delatin` npm package, installed beside this file for the
// bench only) on a grey PNG at a bound E, a fraction of the height range as --max-error takes it,
// and prints its triangles and seconds. Usage: node peer_delatin.mjs PICTURE.png E
import fs from 'node:fs';
import { PNG } from 'pngjs';
import Delatin from 'delatin';

const [picture, bound] = process.argv.slice(2);
const start = process.hrtime.bigint();
const png = PNG.sync.read(fs.readFileSync(picture));
const { width, height } = png;
const heights = new Float64Array(width * height);
for (let i = 0; i < width * height; ++i) {
  const p = 4 * i;
  heights[i] = png.data[p] + png.data[p + 1] + png.data[p + 2];  // brightness, 0 .. 765
}
const tin = new Delatin(heights, width, height);
tin.run(Number(bound) * 765);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(`peer: ${tin.triangles.length / 3} triangles, ${seconds.toFixed(2)} s`);
