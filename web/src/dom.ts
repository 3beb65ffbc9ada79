// Element helpers. Text always goes in as text nodes, never as markup.

export type Child = Node | string | null | undefined | false;

export interface Attributes {
  [name: string]: string | number | boolean | null | undefined | EventListener;
}

// An element with attributes ("on…" members become listeners; false and null are left
// out; true is written as an empty attribute) and children (strings become text).
export function h<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attributes: Attributes = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === null || value === undefined || value === false) continue;
    if (typeof value === "function") {
      element.addEventListener(name.slice(2), value);
    } else if (name === "class") {
      element.className = String(value);
    } else {
      element.setAttribute(name, value === true ? "" : String(value));
    }
  }
  append(element, children);
  return element;
}

export function append(parent: Node, children: Child[]): void {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    parent.appendChild(typeof child === "string" ? document.createTextNode(child) : child);
  }
}

// Replaces every child of `parent`.
export function replaceChildren(parent: Element, children: Child[]): void {
  const nodes: Node[] = [];
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    nodes.push(typeof child === "string" ? document.createTextNode(child) : child);
  }
  parent.replaceChildren(...nodes);
}

export function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const element = document.getElementById(id);
  if (!element) throw new Error(`the page has no #${id}`);
  return element as T;
}

let nextId = 0;
// A document-unique id with a readable prefix.
export function uniqueId(prefix: string): string {
  nextId += 1;
  return `${prefix}-${nextId}`;
}

// Elements that keyboard users reach with Tab, in document order.
export function focusable(root: Element): HTMLElement[] {
  const selector = "a[href], button, input, select, textarea, [tabindex]";
  return Array.from(root.querySelectorAll<HTMLElement>(selector)).filter(
    (e) => !e.hasAttribute("disabled") && e.tabIndex >= 0 && !e.closest("[hidden], [inert]"),
  );
}

// Whether the player's last input was a key rather than a pointer press. A focus the
// page moves itself then shows its ring, as one moved by Tab does: the platform's
// :focus-visible rule leaves a focus moved by a script unmarked in some engines.
let keysLast = false;

// Follows the player's input in `doc`; called once at start.
export function watchInput(doc: Document): void {
  doc.addEventListener(
    "keydown",
    (event) => {
      if (!event.ctrlKey && !event.metaKey && !event.altKey) keysLast = true;
    },
    true,
  );
  doc.addEventListener("mousedown", () => (keysLast = false), true);
  doc.addEventListener("pointerdown", () => (keysLast = false), true);
}

// Moves the focus to `target`. Shown (the attribute data-focus-shown until it leaves)
// when `shown`, which is whether the last input was a key unless given.
export function moveFocus(target: HTMLElement, shown: boolean = keysLast): void {
  target.focus();
  if (!shown || target.ownerDocument.activeElement !== target) return;
  target.setAttribute("data-focus-shown", "");
  target.addEventListener("blur", () => target.removeAttribute("data-focus-shown"), { once: true });
}
