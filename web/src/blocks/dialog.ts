// Modal dialogs: a title (a heading with a unique id), content, buttons and the element
// to focus first. Tab and Shift+Tab stay inside the dialog; Escape closes it; closing
// runs its close action and gives the focus back to where it was. The wheel over a
// dialog scrolls only what scrolls inside it, never the page behind.
import { focusable, h, moveFocus, uniqueId, type Child } from "../dom";

export interface DialogOptions {
  title: string;
  content: Child[];
  buttons: HTMLButtonElement[];
  focus?: HTMLElement;
  alert?: boolean;
  onClose?: () => void;
}

export interface DialogHandle {
  element: HTMLElement;
  close: () => void;
}

const openDialogs: DialogHandle[] = [];

export function dialogIsOpen(): boolean {
  return openDialogs.length > 0;
}

// Whether something between `target` and `box` can still scroll the way of `dy`.
function scrollsInside(target: EventTarget | null, box: HTMLElement, dy: number): boolean {
  for (let e = target instanceof Element ? target : null; e !== null && box.contains(e); e = e.parentElement) {
    const overflow = getComputedStyle(e).overflowY;
    if (overflow !== "auto" && overflow !== "scroll") continue;
    if (dy > 0 && e.scrollTop + e.clientHeight < e.scrollHeight - 1) return true;
    if (dy < 0 && e.scrollTop > 0) return true;
  }
  return false;
}

export function openDialog(options: DialogOptions): DialogHandle {
  const titleId = uniqueId("dialog-title");
  const box = h(
    "div",
    {
      class: "dialog",
      role: options.alert ? "alertdialog" : "dialog",
      "aria-modal": "true",
      "aria-labelledby": titleId,
    },
    h("h2", { class: "dialog-title", id: titleId }, options.title),
    h("div", { class: "dialog-content" }, ...options.content),
    h("div", { class: "dialog-buttons" }, ...options.buttons),
  );
  const backdrop = h("div", { class: "backdrop" }, box);
  backdrop.addEventListener(
    "wheel",
    (event) => {
      if (!scrollsInside(event.target, box, event.deltaY)) event.preventDefault();
    },
    { passive: false },
  );
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;

  const onKey = (event: KeyboardEvent) => {
    if (openDialogs[openDialogs.length - 1] !== handle) return;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      handle.close();
    } else if (event.key === "Tab") {
      const items = focusable(box);
      if (items.length === 0) {
        event.preventDefault();
        return;
      }
      const first = items[0]!;
      const last = items[items.length - 1]!;
      const active = document.activeElement;
      if (event.shiftKey && (active === first || !box.contains(active))) {
        event.preventDefault();
        moveFocus(last, true);
      } else if (!event.shiftKey && (active === last || !box.contains(active))) {
        event.preventDefault();
        moveFocus(first, true);
      }
    }
  };
  // A focus that leaves the dialog by any other road (a click on the backdrop) comes back;
  // the window's own header stays live above every dialog and keeps a focus it takes.
  const onFocus = (event: FocusEvent) => {
    if (openDialogs[openDialogs.length - 1] !== handle) return;
    const target = event.target;
    if (!(target instanceof Node) || box.contains(target)) return;
    if (target instanceof Element && target.closest("[data-over-dialogs]")) return;
    moveFocus(focusable(box)[0] ?? box);
  };

  let closed = false;
  const handle: DialogHandle = {
    element: box,
    close: () => {
      if (closed) return;
      closed = true;
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocus, true);
      backdrop.remove();
      openDialogs.splice(openDialogs.indexOf(handle), 1);
      if (previous && previous.isConnected) moveFocus(previous);
      options.onClose?.();
    },
  };
  box.tabIndex = -1;
  document.addEventListener("keydown", onKey, true);
  document.addEventListener("focusin", onFocus, true);
  document.body.append(backdrop);
  openDialogs.push(handle);
  moveFocus(options.focus ?? focusable(box)[0] ?? box);
  return handle;
}
