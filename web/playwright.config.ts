import { defineConfig } from "@playwright/test";

// The tests build their times in the same zone as the browser's, so that a fixture's
// "10:00" is the page's "10:00".
const TIME_ZONE = "Europe/Berlin";
process.env["TZ"] = TIME_ZONE;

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
