// What the service hands out and what a game tree holds, built here apart from the
// program: add-on files, their zip archives, CurseForge fingerprints and the pack
// document of a plan.
import { createHash } from "node:crypto";
import { deflateRawSync } from "node:zlib";
import { crc32 } from "../../scripts/crc32.mjs";

// Paths ("Folder/file") to contents.
export type FileSet = Record<string, string>;

// An add-on folder as the service offers it: a TOC naming one code file.
export function addonFiles(folder: string, version: string): FileSet {
  return {
    [`${folder}/${folder}.toc`]: `## Interface: 110000\n## Title: ${folder}\n## Version: ${version}\ncode.lua\n`,
    [`${folder}/code.lua`]: `-- ${folder} ${version}\n`,
  };
}

// A zip archive of the files, each deflated.
export function zipOf(files: FileSet): Buffer {
  const locals: Buffer[] = [];
  const centrals: Buffer[] = [];
  let offset = 0;
  for (const [path, text] of Object.entries(files)) {
    const name = Buffer.from(path, "utf8");
    const data = Buffer.from(text, "utf8");
    const packed = deflateRawSync(data);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt16LE(8, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(8, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, packed);
    centrals.push(central, name);
    offset += local.length + name.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(centrals.length / 2, 8);
  end.writeUInt16LE(centrals.length / 2, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// CurseForge's file number: MurmurHash2 (seed 1) of the bytes without tab, LF, CR
// and space.
export function fileFingerprint(text: string): number {
  const bytes = Buffer.from(text, "utf8").filter((b) => b !== 9 && b !== 10 && b !== 13 && b !== 32);
  const m = 0x5bd1e995;
  let n = bytes.length;
  let h = (1 ^ n) >>> 0;
  let i = 0;
  while (n >= 4) {
    let k = ((bytes[i] ?? 0) | ((bytes[i + 1] ?? 0) << 8) | ((bytes[i + 2] ?? 0) << 16) | ((bytes[i + 3] ?? 0) << 24)) >>> 0;
    k = Math.imul(k, m) >>> 0;
    k = (k ^ (k >>> 24)) >>> 0;
    k = Math.imul(k, m) >>> 0;
    h = (Math.imul(h, m) ^ k) >>> 0;
    i += 4;
    n -= 4;
  }
  if (n === 3) h = (h ^ ((bytes[i + 2] ?? 0) << 16)) >>> 0;
  if (n >= 2) h = (h ^ ((bytes[i + 1] ?? 0) << 8)) >>> 0;
  if (n >= 1) h = Math.imul((h ^ (bytes[i] ?? 0)) >>> 0, m) >>> 0;
  h = (h ^ (h >>> 13)) >>> 0;
  h = Math.imul(h, m) >>> 0;
  return (h ^ (h >>> 15)) >>> 0;
}

// The folder's number over the files addonFiles() makes: its TOC and the code file
// the TOC names are the counted ones.
export function folderFingerprint(files: FileSet, folder: string): number {
  const numbers = Object.entries(files)
    .filter(([path]) => path.startsWith(`${folder}/`) && (path.endsWith(".toc") || path.endsWith(".lua")))
    .map(([, text]) => fileFingerprint(text))
    .sort((a, b) => a - b);
  return fileFingerprint(numbers.join(""));
}

// JSON with every object's members in byte order, as the program writes canonical text.
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(",")}]`;
  if (value !== null && typeof value === "object") {
    const entries = Object.entries(value as Record<string, unknown>).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    return `{${entries.map(([k, v]) => `${JSON.stringify(k)}:${canonicalJson(v)}`).join(",")}}`;
  }
  return JSON.stringify(value);
}

// One add-on of a pack: its key, CurseForge project and folders.
export interface PackAddon {
  key: string;
  project: number;
  folders: string[];
}

// A format 5 pack document of the family with these add-ons, its id the content id.
export function packDocument(family: string, addons: PackAddon[]): Record<string, unknown> {
  const pack: Record<string, unknown> = {
    addons: [
      { id: "brenmarui" },
      ...addons.map((a) => ({ curseforge: { project: a.project }, folders: a.folders, id: a.key })),
    ],
    capturedFrom: { at: "2024-03-01T12:00:00Z", character: "Ann", realm: "Silvermoon" },
    createdAt: "x",
    editMode: { import: "", source: "" },
    flavor: family,
    pack: 5,
    profiles: [],
    resolution: "1440p",
  };
  pack["id"] = createHash("sha256").update(canonicalJson(pack)).digest("hex").slice(0, 16);
  return pack;
}
