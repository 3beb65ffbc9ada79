// In the real window, a focus the page moves itself after a key shows as a keyboard
// focus does: the menu item the arrow keys reach, and a dialog's first focus and the
// focus that Tab wraps round it.
import { test, expect } from "@playwright/test";
import { addonFiles } from "../e2e/addon_files";
import { offer } from "../e2e/world";
import { inWindow, waitFor, type Desktop } from "./desktop";

const ENTER = "\uE007";
const TAB = "\uE004";
const DOWN = "\uE015";

// How the focused element shows: its name, whether it has a ring (outline or the inner
// ring of a menu item) and whether it stands out from a resting item beside it.
const FOCUSED = `
  const e = document.activeElement;
  const style = getComputedStyle(e);
  const ring = (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) || style.boxShadow.includes("rgb(0, 140, 77)");
  const others = e.parentElement ? Array.from(e.parentElement.children).filter((x) => x !== e && x.tagName === e.tagName) : [];
  const lifted = others.length > 0 && others.every((x) => getComputedStyle(x).backgroundColor !== style.backgroundColor);
  const name = e.querySelector(".menu-label")?.textContent ?? e.getAttribute("aria-label") ?? e.textContent ?? "";
  return { name: name.trim(), ring, lifted };`;

interface Focused {
  name: string;
  ring: boolean;
  lifted: boolean;
}

async function focused(d: Desktop, name: string): Promise<Focused> {
  return waitFor(`the focus on ${name}`, async () => {
    const f = await d.execute<Focused>(FOCUSED);
    return f.name === name ? f : null;
  });
}

const pack = (world: Parameters<Parameters<typeof inWindow>[0]>[0]) =>
  world.publish([offer("Addon001", 11, 101, "1.0"), offer("Addon002", 22, 201, "1.0"), offer("Addon003", 33, 301, "1.0")]);

test("a row menu opened by a click shows the item the Down-arrow reaches, and its dialog its focus", async () => {
  // Addon002 is on disk already, so its menu offers Uninstall….
  const withOneOnDisk = (world: Parameters<typeof pack>[0]) => {
    pack(world);
    world.put(addonFiles("Addon002", "1.0"));
  };
  await inWindow(withOneOnDisk, async (d) => {
    const more = '[aria-label="More for Addon002"]';
    await waitFor("Addon002's menu button", () => d.execute<boolean>(`return document.querySelector('${more}') !== null;`));
    // Opened by the pointer, then gone on with the keyboard.
    await d.click(more);
    const items = await waitFor("the row menu", async () => {
      const names = await d.execute<string[]>(`return Array.from(document.querySelectorAll(".menu button"), (b) => b.querySelector(".menu-label").textContent);`);
      return names.length >= 2 ? names : null;
    });
    expect(items).toContain("Uninstall…");
    // Each Down-arrow moves on from the first item, which the click left unmarked.
    for (const name of items.slice(1, items.indexOf("Uninstall…") + 1)) {
      await d.press(DOWN);
      const f = await focused(d, name);
      expect(f.ring && f.lifted, `Down-arrow to ${name}`).toBe(true);
    }
    await d.press(ENTER);
    await waitFor("the uninstall question", () => d.execute<boolean>(`return document.querySelector('[role=alertdialog]')?.textContent.includes("Uninstall Addon002?") ?? false;`));
    for (const [key, name] of [
      [null, "Cancel"],
      [TAB, "Uninstall"],
      [TAB, "Cancel"],
    ] as const) {
      if (key !== null) await d.press(key);
      const f = await focused(d, name);
      expect(f.ring, `${key === null ? "first focus" : "Tab"}: ${name}`).toBe(true);
    }
  });
});

test("a dialog opened from the keyboard rings its first focus and the focus Tab wraps round", async () => {
  await inWindow(pack, async (d) => {
    await waitFor("the page", () => d.execute<boolean>(`return document.querySelector('#close svg') !== null;`));
    await d.execute(`document.querySelector("#close").focus();`);
    await d.press(ENTER);
    // (the key, the control it focuses): the last button, then round to the first control.
    for (const [key, name] of [
      [null, "Keep running"],
      [TAB, "Remember my choice"],
      [TAB, "Quit"],
    ] as const) {
      if (key !== null) await d.press(key);
      const f = await waitFor(`the focus on ${name}`, async () => {
        const shown = await d.execute<Focused & { label: string }>(`${FOCUSED.replace("return {", "return { label: document.activeElement.closest('label')?.textContent?.trim() ?? '',")}`);
        return shown.name === name || shown.label === name ? shown : null;
      });
      expect(f.ring, `${key === null ? "first focus" : "Tab"}: ${name}`).toBe(true);
    }
  });
});
