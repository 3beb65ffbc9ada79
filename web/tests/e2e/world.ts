// The page over the real commands: each test gets its own local test service, a
// temporary HOME whose Wine prefix holds the game (retail and forever flavor folders),
// and the command host pointed at both, then opens the page the host serves. All of it
// is stopped and removed after the test.
import { test as base, expect, type Page } from "@playwright/test";
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { get as httpGet } from "node:http";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { addonFiles, folderFingerprint, packDocument, zipOf, type FileSet, type PackAddon } from "./addon_files";

const HOST = process.env["BRENMAR_E2E_HOST"] ?? "";
const PYTHON = process.env["BRENMAR_E2E_PYTHON"] ?? "/usr/bin/python3";
const SERVICE = process.env["BRENMAR_E2E_SERVICE"] ?? "";

export const GAME_ROOT = ["drive_c", "Program Files (x86)", "World of Warcraft"];
// Flavor folder and product code of each game the prefix holds.
export const FLAVORS = { retail: ["_retail_", "wow"], forever: ["_anniversary_", "wowf"] } as const;

export interface ServiceInfo {
  identityBase: string;
  apiBase: string;
  caFile: string;
  requestLog: string;
  controlFile: string;
  trustKeys: string;
  clientId: string;
  tokens: { user: string; admin: string };
}

export interface LoggedRequest {
  host: string;
  method: string;
  path: string;
  body?: string;
}

// One CurseForge file the service offers as the newest of its project.
export interface Offer {
  addon: PackAddon;
  file: number;
  files: FileSet;
  version?: string;
  // The last this many bytes of its archive are sent one a millisecond.
  trickle?: number;
}

export function offer(key: string, project: number, file: number, version: string, folders = [key]): Offer {
  const files: FileSet = {};
  for (const folder of folders) Object.assign(files, addonFiles(folder, version));
  return { addon: { key, project, folders }, file, files, version };
}

function writeWhole(path: string, data: string | Buffer): void {
  mkdirSync(dirname(path), { recursive: true });
  const temporary = `${path}.${process.pid}.tmp`;
  writeFileSync(temporary, data);
  renameSync(temporary, path);
}

// The first line a child prints, or its failure with what it said on standard error.
export function firstLine(child: ChildProcess, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      out += chunk.toString("utf8");
      const end = out.indexOf("\n");
      if (end >= 0) resolve(out.slice(0, end).trim());
    });
    child.stderr?.on("data", (chunk: Buffer) => (err += chunk.toString("utf8")));
    child.on("exit", (code) => reject(new Error(`${what} exited (${code}) before it was ready: ${err}`)));
    child.on("error", reject);
  });
}

export function stop(child: ChildProcess | null): Promise<void> {
  if (child === null || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once("exit", () => resolve());
    child.kill("SIGTERM");
  });
}

export class World {
  readonly root = mkdtempSync(join(tmpdir(), "brenmar-e2e-"));
  readonly home = join(this.root, "home");
  readonly prefix = join(this.home, ".wine");
  readonly appData = join(this.root, "appdata");
  readonly openedLog = join(this.root, "opened.txt");
  info!: ServiceInfo;
  url = "";
  private service: ChildProcess | null = null;
  private host: ChildProcess | null = null;

  gameFolder(flavor: keyof typeof FLAVORS = "retail"): string {
    return join(this.prefix, ...GAME_ROOT, FLAVORS[flavor][0]);
  }
  addons(flavor: keyof typeof FLAVORS = "retail"): string {
    return join(this.gameFolder(flavor), "Interface", "AddOns");
  }

  // The prefix, the service and the command host.
  async start(): Promise<void> {
    await this.startService();
    this.host = spawn(HOST, [], { stdio: ["ignore", "pipe", "pipe"], env: this.programEnv() });
    const port = await firstLine(this.host, "the command host");
    this.url = `http://127.0.0.1:${port}/`;
  }

  // The prefix and the service, without a program over them.
  async startService(): Promise<void> {
    mkdirSync(join(this.prefix, "drive_c", "windows"), { recursive: true });
    mkdirSync(join(this.prefix, "dosdevices"), { recursive: true });
    symlinkSync("../drive_c", join(this.prefix, "dosdevices", "c:"));
    for (const [folder, code] of Object.values(FLAVORS)) {
      writeWhole(join(this.prefix, ...GAME_ROOT, folder, ".flavor.info"), `Product Flavor!STRING:0\n${code}\n`);
      mkdirSync(join(this.prefix, ...GAME_ROOT, folder, "Interface", "AddOns"), { recursive: true });
    }
    this.writeRegistry([]);
    // Retail has been played (its WTF folder exists), so it is the game shown first.
    mkdirSync(join(this.gameFolder("retail"), "WTF"), { recursive: true });
    mkdirSync(this.appData, { recursive: true });

    const state = join(this.root, "service");
    mkdirSync(state);
    this.service = spawn(PYTHON, [SERVICE, "--state-dir", state, "--ready-file", join(state, "ready.json"), "--idle-timeout", "900"], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    const ready = await firstLine(this.service, "the test service");
    this.info = JSON.parse(readFileSync(ready, "utf8")) as ServiceInfo;
  }

  // The environment of a program over this world: its home and prefix, and the test
  // overrides that point it at the service.
  programEnv(): Record<string, string> {
    return {
      PATH: process.env["PATH"] ?? "/usr/bin:/bin",
      HOME: this.home,
      WINEPREFIX: this.prefix,
      XDG_DATA_HOME: join(this.home, ".local", "share"),
      XDG_CONFIG_HOME: join(this.home, ".config"),
      XDG_CACHE_HOME: join(this.home, ".cache"),
      XDG_STATE_HOME: join(this.home, ".local", "state"),
      BRENMAR_HOST_APP_DATA: this.appData,
      BRENMAR_HOST_IDENTITY_BASE: this.info.identityBase,
      BRENMAR_HOST_API_BASE: this.info.apiBase,
      BRENMAR_HOST_CLIENT_ID: this.info.clientId,
      BRENMAR_HOST_CA_FILE: this.info.caFile,
      BRENMAR_HOST_TRUST_KEYS: this.info.trustKeys,
      BRENMAR_HOST_OPENED_LOG: this.openedLog,
    };
  }

  // The prefix's system.reg: the game's uninstall entry and install path, and the
  // uninstall entries of `programs`.
  writeRegistry(programs: Array<{ key: string; name: string; publisher: string; icon: string }>): void {
    const quoted = (text: string) => `"${text.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
    const value = (name: string, text: string) => `${quoted(name)}=${quoted(text)}\n`;
    const game = "C:\\Program Files (x86)\\World of Warcraft";
    let reg = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
    reg += "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\World of Warcraft] 1\n";
    reg += value("DisplayName", "World of Warcraft") + value("InstallLocation", game) + "\n";
    reg += "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1\n";
    reg += value("InstallPath", `${game}\\_retail_\\`) + "\n";
    for (const p of programs) {
      reg += `[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\${p.key}] 1\n`;
      reg += value("DisplayName", p.name) + value("Publisher", p.publisher) + value("DisplayIcon", p.icon) + "\n";
    }
    writeWhole(join(this.prefix, "system.reg"), reg);
  }

  // CurseForge installed in the prefix, as its installer leaves it.
  addCurseForge(): void {
    this.writeRegistry([{ key: "CurseForge", name: "CurseForge", publisher: "Overwolf", icon: '"C:\\Program Files\\CurseForge\\CurseForge.exe",0' }]);
    writeWhole(join(this.prefix, "drive_c", "Program Files", "CurseForge", "CurseForge.exe"), "MZ");
  }

  // Files put into the game's AddOns folder by someone else.
  put(files: FileSet, flavor: keyof typeof FLAVORS = "retail"): void {
    for (const [path, text] of Object.entries(files)) writeWhole(join(this.addons(flavor), path), text);
  }

  // A file the game itself writes, such as an add-on's saved variables under WTF.
  writeInGame(path: string, text: string, flavor: keyof typeof FLAVORS = "retail"): void {
    writeWhole(join(this.gameFolder(flavor), path), text);
  }

  async close(): Promise<void> {
    await Promise.all([stop(this.host), stop(this.service)]);
    // A process the program's web view started may still be writing its caches under
    // the world's home as it ends: the removal tries again rather than fail the test.
    rmSync(this.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }

  // The control file, replaced whole.
  control(value: Record<string, unknown>): void {
    writeWhole(this.info.controlFile, JSON.stringify(value));
  }

  // The plan of retail holding the offered add-ons, the offers as CurseForge's newest
  // files, and `rules` in front of the routes.
  publish(offers: Offer[], rules: unknown[] = [], extra: Record<string, unknown> = {}): void {
    this.publishGames({ retail: offers }, rules, extra);
  }

  // The same for each game family named; `extra` adds members to the control file
  // (those of its "curseforge" beside the offers).
  publishGames(games: Partial<Record<keyof typeof FLAVORS, Offer[]>>, rules: unknown[] = [], extra: Record<string, unknown> = {}): void {
    const plans: Record<string, unknown> = {};
    const latest: Record<string, Record<string, unknown>> = {};
    const files: Record<string, string> = {};
    const slow: unknown[] = [];
    for (const [family, offers] of Object.entries(games)) {
      const newest: Record<string, unknown> = {};
      for (const o of offers) {
        const zip = zipOf(o.files);
        if (o.trickle !== undefined) {
          const path = `/v1/curseforge/files/${o.addon.project}/${o.file}`;
          slow.push({ host: "api", path, trickleAfter: Math.max(0, zip.length - o.trickle), trickleEveryMs: 1 });
        }
        newest[String(o.addon.project)] = {
          file: o.file,
          size: zip.length,
          version: o.version ?? "1.0",
          modules: o.addon.folders.map((name) => ({ name, fingerprint: folderFingerprint(o.files, name) })),
        };
        files[`${o.addon.project}/${o.file}`] = zip.toString("base64");
      }
      latest[family] = newest;
      plans[`${family}/stable`] = { statement: { pack: packDocument(family, offers.map((o) => o.addon)) } };
    }
    const { curseforge, ...rest } = extra;
    this.control({ rules: [...rules, ...slow], plans, curseforge: { latest, files, ...(curseforge as object | undefined) }, ...rest });
  }

  requests(): LoggedRequest[] {
    return readFileSync(this.info.requestLog, "utf8")
      .split("\n")
      .filter((line) => line !== "")
      .map((line) => JSON.parse(line) as LoggedRequest);
  }

  opened(): string[] {
    try {
      return readFileSync(this.openedLog, "utf8").split("\n").filter((line) => line !== "");
    } catch {
      return [];
    }
  }

  // What the browser does with the authorize link the page opened: ask the identity
  // host, then follow its redirect to the program's loopback listener.
  async finishSignIn(link: string): Promise<number> {
    const location = await new Promise<string>((resolve, reject) => {
      const request = httpsRequest(link, { ca: readFileSync(this.info.caFile), method: "GET" }, (answer) => {
        answer.resume();
        const target = answer.headers.location;
        if (answer.statusCode === 302 && typeof target === "string") resolve(target);
        else reject(new Error(`the authorize link answered ${answer.statusCode}`));
      });
      request.on("error", reject);
      request.end();
    });
    expect(location).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/callback\?/);
    return new Promise<number>((resolve, reject) => {
      httpGet(location, (answer) => {
        answer.resume();
        answer.on("end", () => resolve(answer.statusCode ?? 0));
      }).on("error", reject);
    });
  }
}

// Signs in through the page as a user does, the browser's part played by the test.
export async function signIn(page: Page, world: World): Promise<void> {
  await page.getByRole("button", { name: /^Sign in with / }).click();
  await expect(page.getByText("Finish signing in in your browser…")).toBeVisible();
  await expect.poll(() => world.opened().filter((l) => l.includes("/oauth/authorize")).length).toBe(1);
  const link = world.opened().find((l) => l.includes("/oauth/authorize")) ?? "";
  expect(await world.finishSignIn(link)).toBe(200);
}

export const test = base.extend<{ world: World }>({
  world: async ({ page }, use) => {
    const world = new World();
    try {
      await world.start();
      await page.goto(world.url);
      await use(world);
    } finally {
      await world.close();
    }
  },
});

export { expect };
