// The real window at 200 % text (GDK_DPI_SCALE=2: the default window is a 550x420
// view): the first sign-in's question for a player with CurseForge fits under the
// header, its content scrolls under the wheel, and the wheel never scrolls the page
// behind it.
import { test, expect } from "@playwright/test";
import { execFileSync } from "node:child_process";
import { offer } from "../e2e/world";
import { inWindow, waitFor, type Desktop } from "./desktop";

const SHOTS = process.env["BRENMAR_WINDOW_SHOTS"];

interface Layout {
  view: { width: number; height: number };
  header: number;
  title: { top: number; bottom: number; x: number; y: number };
  button: { top: number; bottom: number };
  content: { x: number; y: number };
  lastShown: boolean;
  dialogScroll: number;
  bodyScroll: number;
}

const LAYOUT = `
  const d = document.querySelector("[role=dialog]");
  const r = (e) => e.getBoundingClientRect();
  const content = d.querySelector(".dialog-content");
  const last = Array.from(content.querySelectorAll("p")).pop();
  const title = r(d.querySelector(".dialog-title"));
  return {
    view: { width: innerWidth, height: innerHeight },
    header: r(document.querySelector("#bar")).bottom,
    title: { top: title.top, bottom: title.bottom, x: title.x + 20, y: title.y + title.height / 2 },
    button: { top: r(d.querySelector(".dialog-buttons button")).top, bottom: r(d.querySelector(".dialog-buttons button")).bottom },
    content: { x: r(content).x + r(content).width / 2, y: r(content).y + r(content).height / 2 },
    lastShown: r(last).top >= r(content).top && r(last).bottom <= r(content).bottom + 0.5,
    dialogScroll: content.scrollTop,
    bodyScroll: document.querySelector("#body").scrollTop,
  };`;

// Turns the wheel down over a point of the page (CSS pixels; the page is zoomed by 2).
function wheel(d: Desktop, at: { x: number; y: number }, notches: number): void {
  execFileSync("xdotool", ["mousemove", "--window", d.window, String(Math.round(at.x * 2)), String(Math.round(at.y * 2))], { env: d.env });
  for (let i = 0; i < notches; i += 1) execFileSync("xdotool", ["click", "5"], { env: d.env });
}

test("at 200 % text the first sign-in's question fits the window and keeps the wheel", async () => {
  await inWindow(
    (world) => {
      world.addCurseForge();
      world.publish(Array.from({ length: 40 }, (_, i) => offer(`Addon${String(i + 1).padStart(3, "0")}`, 1000 + i, 5000 + i, "1.0")));
    },
    async (d) => {
      await waitFor("the question", () => d.execute<boolean>(`return document.querySelector("[role=dialog] .radio-row") !== null && document.querySelectorAll("#body .row").length > 30;`));
      const at = await d.execute<Layout>(LAYOUT);
      expect(at.view).toEqual({ width: 550, height: 420 });
      expect(at.title.top).toBeGreaterThanOrEqual(at.header);
      expect(at.button.bottom).toBeLessThanOrEqual(at.view.height);
      if (SHOTS) await d.savePng(`${SHOTS}/window-200-question.png`);

      // The wheel over the content reads it to its end; over the title it does nothing.
      wheel(d, at.content, 10);
      const read = await waitFor("the content scrolled to its end", async () => {
        const now = await d.execute<Layout>(LAYOUT);
        return now.lastShown && now.dialogScroll > 0 ? now : null;
      });
      wheel(d, at.title, 10);
      wheel(d, read.content, 10);
      // A mark after the wheel's events: the page has handled them once this answers.
      await d.execute("return true;");
      const after = await d.execute<Layout>(LAYOUT);
      if (SHOTS) await d.savePng(`${SHOTS}/window-200-question-wheel.png`);
      expect(after.bodyScroll).toBe(0);
      expect(after.title.top).toBeGreaterThanOrEqual(after.header);
      expect(after.button.bottom).toBeLessThanOrEqual(after.view.height);
    },
    { GDK_DPI_SCALE: "2" },
  );
});
