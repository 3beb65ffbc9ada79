// The page's background texture: a 128 px tile of faint grain, drawn from a fixed seed
// so that every build gives the same bytes.
import { deflateSync } from "node:zlib";
import { crc32 } from "./crc32.mjs";

const SIZE = 128;

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "latin1");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// xorshift32: small, fast and the same everywhere.
function random(seed) {
  let x = seed >>> 0;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 0x100000000;
  };
}

export function texturePng(seed = 0x6272656e) {
  const next = random(seed);
  const rows = Buffer.alloc(SIZE * (1 + SIZE * 4));
  for (let y = 0; y < SIZE; y++) {
    const row = y * (1 + SIZE * 4);
    rows[row] = 0; // no filter
    for (let x = 0; x < SIZE; x++) {
      const p = row + 1 + x * 4;
      const r = next();
      // Mostly light specks, a few dark ones; alpha stays low so the gradient shows.
      const light = r > 0.35;
      const v = light ? 255 : 0;
      rows[p] = v;
      rows[p + 1] = v;
      rows[p + 2] = v;
      rows[p + 3] = Math.floor(next() * (light ? 9 : 14));
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(SIZE, 0);
  header.writeUInt32BE(SIZE, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([
    signature,
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
