// The real program's window on a display of its own: Xvfb, a session bus and openbox,
// WebKitWebDriver starting the program (the test build that reads the command host's
// overrides) in the environment of a World, and what the X server holds of the window,
// read pixel by pixel. Everything started here is stopped here, by its own process.
import { spawn, execFile, type ChildProcess } from "node:child_process";
import { createServer } from "node:net";
import { test } from "@playwright/test";
import { firstLine, stop, World } from "../e2e/world";

const PROGRAM = process.env["BRENMAR_WINDOW_PROGRAM"] ?? "";

// Polls `check` until it gives a value; fails with `what` after `seconds`.
export async function waitFor<T>(what: string, check: () => Promise<T | null | undefined | false>, seconds = 60): Promise<T> {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    let why = "";
    const value = await check().catch((reason: unknown) => {
      why = String(reason);
      return null;
    });
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${why ? `: ${why}` : ""}`);
    await new Promise((resolve) => setImmediate(resolve));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function run(command: string, args: string[], env: Record<string, string>, encoding: "utf8" | "buffer" = "utf8"): Promise<string | Buffer> {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, encoding, maxBuffer: 64 * 1024 * 1024 }, (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address !== null ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

// One frame of the window as the X server holds it: 8-bit RGB, row by row.
export interface Frame {
  width: number;
  height: number;
  rgb: Buffer;
}

function readPpm(data: Buffer): Frame {
  // "P6\n<width> <height>\n255\n" then the pixels.
  const fields: string[] = [];
  let at = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(data[at]!))) at += 1;
    let end = at;
    while (!/\s/.test(String.fromCharCode(data[end]!))) end += 1;
    fields.push(data.subarray(at, end).toString("latin1"));
    at = end;
  }
  if (fields[0] !== "P6" || fields[3] !== "255") throw new Error("not an 8-bit PPM");
  return { width: Number(fields[1]), height: Number(fields[2]), rgb: data.subarray(at + 1) };
}

export class Desktop {
  readonly env: Record<string, string>;
  private processes: ChildProcess[] = [];
  private driverPort = 0;
  private session = "";
  window = "";

  constructor(worldEnv: Record<string, string>) {
    this.env = { ...worldEnv, NO_AT_BRIDGE: "1", GDK_BACKEND: "x11" };
  }

  async start(): Promise<void> {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    this.processes.push(xvfb);
    const display = await new Promise<string>((resolve, reject) => {
      let text = "";
      xvfb.stdio[3]!.on("data", (chunk: Buffer) => {
        text += chunk.toString("utf8");
        if (text.includes("\n")) resolve(text.trim());
      });
      xvfb.on("exit", () => reject(new Error("Xvfb ended at start")));
    });
    this.env["DISPLAY"] = `:${display}`;
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { env: this.env, stdio: ["ignore", "pipe", "ignore"] });
    this.processes.push(bus);
    this.env["DBUS_SESSION_BUS_ADDRESS"] = await firstLine(bus, "dbus-daemon");
    this.processes.push(spawn("openbox", ["--sm-disable"], { env: this.env, stdio: "ignore" }));
    await waitFor("openbox to manage the display", async () =>
      String(await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], this.env)).includes("window id"),
    );
  }

  private async call(method: string, path: string, body?: unknown): Promise<unknown> {
    const answer = await fetch(`http://127.0.0.1:${this.driverPort}${path}`, {
      method,
      headers: { "Content-Type": "application/json; charset=utf-8" },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    const value = ((await answer.json()) as { value: unknown }).value;
    if (!answer.ok) throw new Error(`${method} ${path}: ${JSON.stringify(value)}`);
    return value;
  }

  // Starts the program through WebKitWebDriver and waits for its window "main".
  async startProgram(): Promise<void> {
    this.driverPort = await freePort();
    this.processes.push(spawn("WebKitWebDriver", [`--port=${this.driverPort}`], { env: this.env, stdio: "ignore" }));
    await waitFor("WebKitWebDriver to answer", async () => ((await this.call("GET", "/status")) as { ready: boolean }).ready);
    const created = (await this.call("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: PROGRAM, args: ["--automation"] } } },
    })) as { sessionId: string };
    this.session = created.sessionId;
    // The session's view is the program's page view in a window of its own, beside the
    // window "main", which is put out of the way.
    await this.call("POST", `/session/${this.session}/url`, { url: "brenmar://app/index.html" });
    await waitFor("the page's script to run", () => this.execute<boolean>("return document.querySelector('#minimize svg') !== null;"));
    const windows = async (role: boolean) => {
      const found = String(await run("xdotool", ["search", "--onlyvisible", "--name", "^Brenmar UI$"], this.env)).split(/\s+/).filter(Boolean);
      const chosen: string[] = [];
      for (const id of found) {
        if (String(await run("xprop", ["-id", id, "WM_WINDOW_ROLE"], this.env)).includes('"main"') === role) chosen.push(id);
      }
      return chosen;
    };
    for (const main of await windows(true)) await run("xdotool", ["windowminimize", main], this.env);
    this.window = await waitFor("the session's window", async () => (await windows(false))[0]);
  }

  // Runs `script` in the page; its value.
  execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", `/session/${this.session}/execute/sync`, { script, args }) as Promise<T>;
  }

  // Presses each key in turn (WebDriver's key values: "\uE007" Enter, "\uE004" Tab,
  // "\uE015" Down-arrow), each down and up, as the keyboard does.
  async press(...keys: string[]): Promise<void> {
    const actions = keys.flatMap((value) => [
      { type: "keyDown", value },
      { type: "keyUp", value },
    ]);
    await this.call("POST", `/session/${this.session}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  async click(css: string): Promise<void> {
    const found = (await this.call("POST", `/session/${this.session}/element`, { using: "css selector", value: css })) as Record<string, string>;
    await this.call("POST", `/session/${this.session}/element/${Object.values(found)[0]}/click`, {});
  }

  // What the X server holds of the window now.
  async frame(): Promise<Frame> {
    return readPpm((await run("import", ["-window", this.window, "-depth", "8", "ppm:-"], this.env, "buffer")) as Buffer);
  }

  async savePng(path: string): Promise<void> {
    await run("import", ["-window", this.window, path], this.env);
  }

  async stop(): Promise<void> {
    if (this.session !== "") await this.call("DELETE", `/session/${this.session}`).catch(() => {});
    for (const child of this.processes.reverse()) await stop(child);
    this.processes = [];
  }
}

// The share of the pixels inside `box` (CSS pixels of the page, which fills the window)
// that stand out from the box's most common brightness: a label, an icon, a button's
// fill on a card. A part that was not painted leaves the plain background there.
export function markShare(frame: Frame, box: { x: number; y: number; width: number; height: number }): number {
  const x0 = Math.max(0, Math.round(box.x));
  const y0 = Math.max(0, Math.round(box.y));
  const x1 = Math.min(frame.width, Math.round(box.x + box.width));
  const y1 = Math.min(frame.height, Math.round(box.y + box.height));
  const lumas: number[] = [];
  for (let y = y0; y < y1; y += 1) {
    for (let x = x0; x < x1; x += 1) {
      const at = (y * frame.width + x) * 3;
      lumas.push(0.2126 * frame.rgb[at]! + 0.7152 * frame.rgb[at + 1]! + 0.0722 * frame.rgb[at + 2]!);
    }
  }
  if (lumas.length === 0) return 0;
  const counts = new Array<number>(256).fill(0);
  for (const l of lumas) counts[Math.round(l)]! += 1;
  const common = counts.indexOf(Math.max(...counts));
  return lumas.filter((l) => Math.abs(l - common) > 40).length / lumas.length;
}

// Runs `body` over the real program signed in to a world that `publish` has filled; on a
// failure the window's picture is kept beside the test's results.
export async function inWindow(publish: (world: World) => void, body: (desktop: Desktop, world: World) => Promise<void>, env: Record<string, string> = {}): Promise<void> {
  const world = new World();
  let desktop: Desktop | null = null;
  try {
    await world.startService();
    publish(world);
    desktop = new Desktop({ ...world.programEnv(), BRENMAR_HOST_TOKEN: world.info.tokens.user, ...env });
    await desktop.start();
    await desktop.startProgram();
    await body(desktop, world);
  } catch (failure) {
    await desktop?.savePng(test.info().outputPath("window.png")).catch(() => {});
    throw failure;
  } finally {
    await desktop?.stop();
    await world.close();
  }
}
