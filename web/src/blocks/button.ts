// Buttons. A click disables the button, runs the before-action hook, awaits the
// action, enables the button again (also when the action failed) and runs the
// after-action hook (a forced refresh), so a second click cannot start the action twice.
import { h } from "../dom";
import { icon, type IconName } from "../icons";
import { hooks } from "./hooks";

export type ButtonStyle = "pri" | "sec" | "ter" | "danger" | "lnk" | "item";

export interface ButtonOptions {
  label: string;
  action: () => Promise<unknown> | unknown;
  style?: ButtonStyle;
  small?: boolean;
  icon?: IconName;
  title?: string;
  ariaLabel?: string;
  disabled?: boolean;
  id?: string;
  // Buttons of one key are busy together, also across renders that rebuild them;
  // the label unless given (give rows their own).
  key?: string;
}

// The keys whose action runs now.
const busyKeys = new Set<string>();

function markBusy(key: string | undefined, busy: boolean): void {
  if (key === undefined) return;
  if (busy) busyKeys.add(key);
  else busyKeys.delete(key);
  for (const b of document.querySelectorAll<HTMLButtonElement>("button[data-busy-key]")) {
    if (b.dataset["busyKey"] !== key) continue;
    b.disabled = busy;
    b.toggleAttribute("aria-busy", busy);
  }
}

export async function runButton(button: HTMLButtonElement, action: () => Promise<unknown> | unknown): Promise<void> {
  const key = button.dataset["busyKey"];
  if (button.disabled || (key !== undefined && busyKeys.has(key))) return;
  button.disabled = true;
  button.setAttribute("aria-busy", "true");
  markBusy(key, true);
  try {
    hooks.before();
    await action();
  } catch {
    // Actions show their own failures; a throw must not leave the button dead.
  } finally {
    button.disabled = false;
    button.removeAttribute("aria-busy");
    markBusy(key, false);
  }
  await hooks.after();
}

export function button(options: ButtonOptions): HTMLButtonElement {
  const style = options.style ?? "sec";
  const classes = ["btn", style, options.small ? "sm" : ""].filter(Boolean).join(" ");
  const b = h("button", {
    type: "button",
    class: classes,
    id: options.id,
    title: options.title,
    "aria-label": options.ariaLabel,
    disabled: (options.disabled ?? false) || busyKeys.has(options.key ?? options.label),
    "aria-busy": busyKeys.has(options.key ?? options.label) ? "true" : null,
    "data-busy-key": options.key ?? options.label,
  });
  const after = style === "lnk" || options.icon === "external-link";
  if (options.icon && !after) b.append(icon(options.icon));
  b.append(h("span", { class: "label" }, options.label));
  if (options.icon && after) b.append(icon(options.icon));
  b.addEventListener("click", () => void runButton(b, options.action));
  return b;
}
