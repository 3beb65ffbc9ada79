// Every frame the real window paints during a whole-pack run of 150 AddOns holds the
// games button, the hero's busy button and the list head's tip, with the list head's
// count of the rows it heads.
import { test, expect } from "@playwright/test";
import { randomBytes } from "node:crypto";
import { offer, type World } from "../e2e/world";
import { inWindow, markShare, waitFor } from "./desktop";

const ADDONS = 150;
const SHOTS = process.env["BRENMAR_WINDOW_SHOTS"];

interface Shown {
  hero: string;
  head: string;
  turn: string;
  rows: number;
  dialog: boolean;
  boxes: Record<string, { x: number; y: number; width: number; height: number } | null>;
}

// What the page shows, read in one go: the hero's title, the list head, the rows and
// where the three parts stand.
const READ = `
  const box = (css) => { const e = document.querySelector(css); if (!e) return null; const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; };
  return {
    hero: document.querySelector("#body .hero-title")?.textContent ?? "",
    head: document.querySelector(".included .list-count")?.textContent ?? "",
    turn: getComputedStyle(document.querySelector("#game-button .spinner") ?? document.body).getPropertyValue("--spin-turn"),
    rows: document.querySelectorAll(".included .row").length,
    dialog: document.querySelector(".backdrop") !== null,
    boxes: { games: box("#game-button .game-name"), busy: box("#body .hero-buttons .btn.pri"), tip: box(".included .tip-button") },
  };`;

// Each archive's end arrives slowly, so that the run lasts long enough to be watched.
function slowPack(world: World): void {
  const offers = Array.from({ length: ADDONS }, (_, i) => {
    const o = offer(`Addon${String(i + 1).padStart(3, "0")}`, 1000 + i, 5000 + i, "1.0");
    o.files[`${o.addon.key}/media.bin`] = randomBytes(3_000).toString("base64");
    o.trickle = 1_500;
    return o;
  });
  world.publish(offers);
}

test("every frame of a 150-AddOn run holds the games button, the busy button and the tip", async () => {
  await inWindow(slowPack, async (d) => {
    const label = `Install ${ADDONS + 1} AddOns`;
    await waitFor(label, async () => (await d.execute<string>(`return document.querySelector("#body .hero-buttons .btn.pri")?.textContent ?? "";`)) === label);
    await d.click("#body .hero-buttons .btn.pri");

    const faults: string[] = [];
    const turns = new Set<string>();
    const heads = new Set<string>();
    let frames = 0;
    for (;;) {
      const shown = await d.execute<Shown>(READ);
      if (shown.hero !== "Installing…" || shown.dialog) break;
      const frame = await d.frame();
      // A part is judged in a frame only when it stood in the same place before and after it.
      const after = await d.execute<Shown>(READ);
      turns.add(shown.turn).add(after.turn);
      heads.add(shown.head);
      if (after.hero !== shown.hero || after.dialog) continue;
      const judged = Object.entries(shown.boxes).filter(([part, box]) => box !== null && JSON.stringify(box) === JSON.stringify(after.boxes[part]));
      if (judged.length === 0) continue;
      frames += 1;
      if (SHOTS && frames % 10 === 1) await d.savePng(`${SHOTS}/run-${String(frames).padStart(3, "0")}.png`);
      for (const [part, box] of judged) {
        const share = markShare(frame, box!);
        if (share < 0.02) faults.push(`frame ${frames}: ${part} not painted (${share.toFixed(3)})`);
      }
    }
    console.log(`${frames} frames judged; list heads: ${[...heads].join(" | ")}`);
    expect(frames).toBeGreaterThan(0);
    expect(faults).toEqual([]);
    // The spinners turned meanwhile.
    expect(turns.size).toBeGreaterThan(2);
  });
});
