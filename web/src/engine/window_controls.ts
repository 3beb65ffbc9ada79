// The window controls: minimize, maximize or restore, drag, and close, which may ask
// first; the maximize glyph follows the window's state once it answers.
import { isBoolean, isText } from "../replies";
import type { Commands } from "./page";
import type { Questions } from "./questions";

export type WindowAct = "minimize" | "toggle_maximize" | "drag";

export class WindowControls {
  constructor(
    private readonly commands: Commands,
    private readonly questions: Questions,
    private readonly showMaximized: (maximized: boolean) => void,
  ) {}

  async control(act: WindowAct): Promise<void> {
    try {
      await this.commands.run("window_control", { act });
    } catch {
      // A window that cannot do it stays as it is.
    }
  }

  // Asks whether the window is maximized (at start and after each resize).
  async askState(): Promise<void> {
    try {
      this.showMaximized(await this.commands.call("window_control", { act: "state" }, isBoolean));
    } catch {
      // The glyph stays.
    }
  }

  async close(): Promise<void> {
    try {
      const outcome = await this.commands.call("window_close", {}, isText);
      if (outcome === "ask") this.questions.openCloseDialog();
      else if (outcome === "busy") this.questions.openBusyDialog();
    } catch {
      // Nothing to ask.
    }
  }
}
