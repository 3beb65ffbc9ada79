// Pieces every Settings section is built of: a setting row (title, text, control at the
// right), a switch and a radio card.
import { runButton } from "../blocks/button";
import { h, uniqueId, type Child } from "../dom";

export function settingRow(title: string, text: Child, ...controls: Child[]): HTMLElement {
  return h(
    "div",
    { class: "set-row" },
    h("div", { class: "set-text" }, h("span", { class: "set-title" }, title), text === null || text === "" ? null : h("span", { class: "set-sub" }, text)),
    controls.length > 0 ? h("div", { class: "set-control" }, ...controls) : null,
  );
}

// An on/off switch; a click runs `change` with the new value like a button's action.
export function toggle(label: string, on: boolean, change: (on: boolean) => Promise<unknown>): HTMLButtonElement {
  const b = h(
    "button",
    { type: "button", role: "switch", class: "switch", "aria-checked": String(on), "aria-label": label, "data-busy-key": label },
    h("span", { class: "knob" }),
  );
  b.addEventListener("click", () => void runButton(b, () => change(!on)));
  return b;
}

export interface RadioChoice {
  id: string;
  label: string;
  note?: string;
  mark?: Child;
}

// A radio group; choosing runs `choose`.
export function radioGroup(
  label: string,
  choices: RadioChoice[],
  checked: string | null,
  choose: (id: string) => void,
  options: { className?: string; disabled?: boolean } = {},
): HTMLElement {
  const name = uniqueId("radio");
  return h(
    "div",
    { class: `radio-group ${options.className ?? ""}`.trim(), role: "radiogroup", "aria-label": label },
    ...choices.map((c) => {
      const input = h("input", { type: "radio", name, value: c.id });
      input.checked = c.id === checked;
      input.disabled = options.disabled ?? false;
      input.addEventListener("change", () => choose(c.id));
      return h(
        "label",
        { class: "radio-row" },
        input,
        c.mark ?? null,
        h("span", { class: "radio-text" }, h("span", { class: "radio-label" }, c.label), c.note ? h("span", { class: "radio-note" }, c.note) : null),
      );
    }),
  );
}
