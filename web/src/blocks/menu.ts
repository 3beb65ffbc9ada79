// Row menus: a small "more" button with the ellipsis icon, and the menu it opens (also
// at the pointer on a right click). A menu stays 8 px inside the window and opens
// upwards when it would pass the bottom. A click outside, or Escape, closes it; choosing
// an item closes it and runs the item.
import { h, moveFocus, type Child } from "../dom";
import { icon, type IconName } from "../icons";
import { runButton } from "./button";

export interface MenuItem {
  label: string;
  action: () => Promise<unknown> | unknown;
  danger?: boolean;
  icon?: IconName;
  // Shown after the label (a count pill, a check mark).
  trail?: Child[];
  // A line above the item.
  separator?: boolean;
  // Marked as the current choice.
  current?: boolean;
}

const EDGE = 8;
const GAP = 4;

interface OpenMenu {
  element: HTMLElement;
  owner: HTMLElement | null;
  // The owner's title, kept off it while the menu is open: its tooltip would show over
  // the menu's first items.
  title: string | null;
  close: (restoreFocus: boolean) => void;
}

let open: OpenMenu | null = null;

export function closeMenu(): void {
  open?.close(false);
}

export function menuIsOpen(): boolean {
  return open !== null;
}

function takeTitle(menu: OpenMenu, owner: HTMLElement): void {
  const title = owner.getAttribute("title");
  if (title !== null) menu.title = title;
  owner.removeAttribute("title");
  owner.setAttribute("aria-expanded", "true");
}

// A render that rebuilt the open menu's owner (the same id) hands the menu to the new
// element, which shows it open and without its title until the menu closes.
export function adoptMenu(owner: HTMLElement): void {
  if (open === null || open.owner === null || open.owner === owner || owner.id === "" || open.owner.id !== owner.id) return;
  takeTitle(open, owner);
  open.owner = owner;
}

// Where the menu's top-left goes: at the pointer, or under the button with its right
// edge at the button's right edge; kept inside the window, upwards near the bottom.
export function placeMenu(
  anchor: { x: number; y: number; bottom: number; right: number } | null,
  pointer: { x: number; y: number } | null,
  size: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  let left: number;
  let top: number;
  let above: number;
  if (pointer) {
    left = pointer.x;
    top = pointer.y;
    above = pointer.y - size.height;
  } else if (anchor) {
    left = anchor.right - size.width;
    top = anchor.bottom + GAP;
    above = anchor.y - GAP - size.height;
  } else {
    left = EDGE;
    top = EDGE;
    above = EDGE;
  }
  if (top + size.height > view.height - EDGE) top = above;
  left = Math.min(Math.max(left, EDGE), Math.max(EDGE, view.width - EDGE - size.width));
  top = Math.min(Math.max(top, EDGE), Math.max(EDGE, view.height - EDGE - size.height));
  return { left, top };
}

export function openMenu(items: readonly MenuItem[], owner: HTMLElement | null, pointer: { x: number; y: number } | null): void {
  closeMenu();
  const menu = h("div", { class: "menu", role: "menu" });
  for (const item of items) {
    if (item.separator) menu.append(h("div", { class: "menu-separator", role: "separator" }));
    const b = h(
      "button",
      {
        type: "button",
        role: item.current === undefined ? "menuitem" : "menuitemradio",
        "aria-checked": item.current === undefined ? null : String(item.current),
        class: item.danger ? "menu-item danger" : "menu-item",
      },
      item.icon ? icon(item.icon) : null,
      h("span", { class: "menu-label" }, item.label),
      ...(item.trail ?? []),
    );
    b.addEventListener("click", (event) => {
      event.stopPropagation();
      close(false);
      void runButton(b, item.action);
    });
    menu.append(b);
  }
  document.body.append(menu);
  const rect = owner?.getBoundingClientRect();
  const place = placeMenu(
    rect ? { x: rect.left, y: rect.top, bottom: rect.bottom, right: rect.right } : null,
    pointer,
    { width: menu.offsetWidth, height: menu.offsetHeight },
    { width: window.innerWidth, height: window.innerHeight },
  );
  menu.style.left = `${place.left}px`;
  menu.style.top = `${place.top}px`;

  const current: OpenMenu = { element: menu, owner, title: null, close };
  const onPointer = (event: MouseEvent) => {
    const target = event.target as Node | null;
    if (target && (menu.contains(target) || current.owner?.contains(target))) return;
    close(false);
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      close(true);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const buttons = Array.from(menu.querySelectorAll<HTMLButtonElement>("button"));
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      const next = event.key === "ArrowDown" ? (at + 1) % buttons.length : (at - 1 + buttons.length) % buttons.length;
      if (buttons[next]) moveFocus(buttons[next], true);
    }
  };
  function close(restoreFocus: boolean) {
    if (open?.element !== menu) return;
    open = null;
    menu.remove();
    document.removeEventListener("mousedown", onPointer, true);
    document.removeEventListener("keydown", onKey, true);
    const last = current.owner;
    last?.setAttribute("aria-expanded", "false");
    if (current.title !== null) last?.setAttribute("title", current.title);
    if (restoreFocus && last) moveFocus(last);
  }
  document.addEventListener("mousedown", onPointer, true);
  document.addEventListener("keydown", onKey, true);
  if (owner) takeTitle(current, owner);
  open = current;
  const first = menu.querySelector<HTMLButtonElement>("button");
  if (first) moveFocus(first);
}

// The "more" button of a row; a right click on `row` opens the same menu at the pointer.
export function rowMenu(rowName: string, items: () => MenuItem[], row?: HTMLElement): HTMLButtonElement {
  const more = h(
    "button",
    { type: "button", class: "more", "aria-label": `More for ${rowName}`, "aria-haspopup": "menu", "aria-expanded": "false" },
    icon("ellipsis"),
  );
  more.addEventListener("click", (event) => {
    event.stopPropagation();
    if (open?.owner === more) closeMenu();
    else openMenu(items(), more, null);
  });
  row?.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    openMenu(items(), more, { x: event.clientX, y: event.clientY });
  });
  return more;
}
