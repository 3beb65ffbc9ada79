// Blocks that arrange content: card, disclosure, tip, avatar.
import { h, uniqueId, type Child } from "../dom";
import { icon } from "../icons";

export function card(label: string, items: Child[], content: Child[], className = ""): HTMLElement {
  return h(
    "section",
    { class: `card ${className}`.trim() },
    h("header", { class: "card-head" }, h("h2", { class: "card-label" }, label), h("div", { class: "card-items" }, ...items)),
    h("div", { class: "card-body" }, ...content),
  );
}

// A button that shows or hides its content; `onToggle` keeps the open state elsewhere
// (the screens keep it across renders).
export function disclosure(label: string, open: boolean, content: () => Child[], onToggle: (open: boolean) => void): HTMLElement {
  const id = uniqueId("disclosure");
  const toggle = h(
    "button",
    { type: "button", class: "disclosure-toggle", "aria-expanded": String(open), "aria-controls": id },
    icon(open ? "chevron-down" : "chevron-right"),
    h("span", {}, label),
  );
  const body = h("div", { class: "disclosure-body", id, hidden: !open }, ...(open ? content() : []));
  toggle.addEventListener("click", () => onToggle(!open));
  return h("div", { class: "disclosure" }, toggle, body);
}

// A small info button whose text shows on hover or focus.
export function tip(text: string, label = "More information"): HTMLElement {
  const id = uniqueId("tip");
  return h(
    "span",
    { class: "tip" },
    h("button", { type: "button", class: "tip-button", "aria-label": label, "aria-describedby": id }, icon("info")),
    h("span", { class: "tip-text", role: "tooltip", id }, text),
  );
}

// Pictures that failed to load once are not tried again while the page lives.
const failedPictures = new Set<string>();

export function avatar(name: string, picture: string | null): HTMLElement {
  const letter = (Array.from(name.trim())[0] ?? "?").toUpperCase();
  const box = h("span", { class: "avatar", "aria-hidden": "true" }, letter);
  if (picture && !failedPictures.has(picture)) {
    const img = h("img", { alt: "", referrerpolicy: "no-referrer", src: picture });
    img.addEventListener("error", () => {
      failedPictures.add(picture);
      box.replaceChildren(letter);
    });
    img.addEventListener("load", () => box.replaceChildren(img));
  }
  return box;
}
