import { defineConfig } from "@playwright/test";

// The real program's window (WebKitGTK) on a display of its own, over the local test
// service (see tests/window/desktop.ts). No browser of Playwright's is used.
export default defineConfig({
  testDir: "tests/window",
  outputDir: process.env["BRENMAR_WINDOW_RESULTS"] ?? "test-results/window",
  workers: 1,
  retries: 0,
  reporter: [["list"]],
  timeout: 600_000,
});
