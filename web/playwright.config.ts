import { defineConfig } from "@playwright/test";

// The tests build their times in the same zone as the browser's, so that a fixture's
// "10:00" is the page's "10:00".
const TIME_ZONE = "Europe/Berlin";
process.env["TZ"] = TIME_ZONE;

// Each worker keeps one browser context and its page from test to test: Playwright's own
// reuse puts the page back on about:blank and drops what a test added (init scripts,
// routes, the fake clock, storage, viewport, emulated media, the mouse). A fresh context
// and page cost a renderer's start, most of a test's time on a small machine.
process.env["PW_TEST_REUSE_CONTEXT"] = "1";

export default defineConfig({
  testDir: "tests/page",
  outputDir: process.env["BRENMAR_PAGE_RESULTS"] ?? "test-results",
  snapshotPathTemplate: "{testDir}/reference/{arg}{ext}",
  fullyParallel: true,
  workers: 2,
  retries: 0,
  reporter: [["list"]],
  timeout: 90_000,
  use: {
    browserName: "chromium",
    headless: true,
    viewport: { width: 1100, height: 720 },
    deviceScaleFactor: 1,
    timezoneId: TIME_ZONE,
    locale: "en-US",
    launchOptions: { executablePath: process.env["BRENMAR_CHROMIUM"] ?? "/usr/bin/chromium" },
  },
  expect: { toHaveScreenshot: { maxDiffPixelRatio: 0.01, animations: "disabled" } },
});
