// Replies of a signed-in account with a pack, and the page opened over the fake bridge.
import { test as base, expect, type Page } from "@playwright/test";
import { readFileSync } from "node:fs";
import { join, normalize } from "node:path";
import { installFakeBridge, type Behaviour, type Envelope, type FakeBridge } from "./fake_bridge";

export const DIST = process.env["BRENMAR_PAGE_DIST"] ?? join(process.cwd(), "dist");
export const ORIGIN = "https://brenmar.test";
// Thu, 04 Mar 2027 10:00:00 local time of the test (TZ is fixed in the config).
export const START = new Date(2027, 2, 4, 10, 0, 0).getTime();

const TYPES: Record<string, string> = {
  html: "text/html; charset=utf-8",
  js: "text/javascript; charset=utf-8",
  css: "text/css; charset=utf-8",
  woff2: "font/woff2",
  png: "image/png",
};

export function row(i: number, status = "up_to_date") {
  return {
    key: `addon${i}`,
    name: `AddOn number ${i}`,
    profile: false,
    interface: false,
    selected: true,
    new: false,
    status,
    distributionOff: false,
    installedVersion: `1.${i}.0`,
    latestVersion: `1.${i}.0`,
    beta: false,
    hasPage: true,
    onDisk: true,
    failure: null,
    profileWarning: null,
    updatedBy: null,
    able: [],
  };
}

export function installView(game = "retail", rows = 3, overrides: Record<string, unknown> = {}) {
  return {
    game,
    state: "up_to_date",
    pack: { id: "pack-1", savedAt: null, addons: Array.from({ length: rows }, (_, i) => row(i + 1)) },
    installedAt: START - 86_400_000,
    updater: null,
    updaters: [],
    progress: null,
    release: { number: 42, publishedAt: START - 3_600_000 },
    checkedAt: START,
    drive: null,
    automatic: true,
    brenmar: "up_to_date",
    brenmarVersion: 7,
    brenmarBuild: 7,
    toLoad: null,
    apply: false,
    gameOpen: false,
    unchecked: false,
    setup: false,
    newSetup: false,
    recordKeptAside: false,
    ...overrides,
  };
}

export function session(state = "supporter", overrides: Record<string, unknown> = {}) {
  return {
    state,
    account: { login: "ayla", displayName: "Ayla", avatar: null },
    channels: ["stable"],
    signIn: null,
    notice: null,
    freeSiteUrl: "https://brenmar.example/",
    beta: false,
    autoUpdate: true,
    onClose: null,
    ...overrides,
  };
}

export const GAMES = {
  selected: { id: "retail", name: "Retail" },
  games: [
    { id: "retail", name: "Retail" },
    { id: "forever", name: "Forever" },
    { id: "forever-beta", name: "Forever Beta" },
  ],
};

export const NO_UPDATE = { ready: null, last: "up_to_date", checkedAt: START, protected: null, updating: false };

export const NO_ADDON_UPDATES = { options: [], chosen: "brenmar", mixed: false, ask: false, handed: 0 };

export const ok = (value: unknown): Envelope => ({ ok: value });

export function signedInScript(): Record<string, Behaviour[]> {
  return {
    app_info: [ok({ name: "Brenmar UI", version: "1.0.0", environment: "production", environmentLabel: null, verification: { available: true, message: "" }, identityHost: "id.brenmar.example", catalogHost: null })],
    window_control: [ok(false)],
    window_asks: [ok(null)],
    window_close: [ok("hidden")],
    app_update_state: [ok(NO_UPDATE)],
    session_state: [ok(session())],
    game_list: [ok(GAMES)],
    install_refresh: [ok(installView())],
    install_state: [ok(installView())],
    install_icons: [ok({})],
    addon_updates_state: [ok(NO_ADDON_UPDATES)],
    creator_state: [ok({ found: false, savedAt: null, captures: [], unchecked: false, publish: null, pending: false })],
    check_for_updates: [ok({ app: NO_UPDATE, install: installView() })],
  };
}

export interface PageOptions {
  script?: Record<string, Behaviour[]>;
  reducedMotion?: boolean;
}

// Serves the built page from DIST at ORIGIN, installs the fake bridge and a fake clock.
export async function openPage(page: Page, options: PageOptions = {}): Promise<void> {
  await page.route(`${ORIGIN}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname.slice(1) || "index.html";
    const file = normalize(join(DIST, path));
    if (!file.startsWith(DIST)) return route.fulfill({ status: 404 });
    try {
      const body = readFileSync(file);
      await route.fulfill({ status: 200, body, contentType: TYPES[path.split(".").pop() ?? ""] ?? "application/octet-stream" });
    } catch {
      await route.fulfill({ status: 404 });
    }
  });
  // The clock stands still except when a test runs it on.
  await page.clock.install({ time: START - 60_000 });
  await page.clock.pauseAt(START);
  await page.addInitScript(installFakeBridge, options.script ?? signedInScript());
  if (options.reducedMotion) await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(`${ORIGIN}/index.html`);
  // Lets the start's chain of answers settle before the test acts.
  await page.clock.runFor(50);
}

// Runs the page's clock on, letting the answers of the fake bridge arrive between steps.
export async function tick(page: Page, ms: number): Promise<void> {
  await page.clock.runFor(ms);
}

export async function setReply(page: Page, name: string, ...behaviours: Behaviour[]): Promise<void> {
  await page.evaluate(([n, b]) => (window as unknown as { __bridge: FakeBridge }).__bridge.set(n as string, ...(b as Behaviour[])), [name, behaviours] as const);
}

// Answers a deferred call: the oldest one waiting, or the one at `index`.
export async function resolveCall(page: Page, name: string, envelope: Envelope, index = 0): Promise<boolean> {
  return page.evaluate(
    ([n, e, i]) => (window as unknown as { __bridge: FakeBridge }).__bridge.resolve(n as string, e as Envelope, i as number),
    [name, envelope, index] as const,
  );
}

export async function calls(page: Page, name?: string): Promise<Array<{ name: string; args: Record<string, unknown> }>> {
  const all = await page.evaluate(() => (window as unknown as { __bridge: FakeBridge }).__bridge.calls);
  return name ? all.filter((c) => c.name === name) : all;
}

export const test = base;
export { expect };
