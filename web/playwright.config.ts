import { defineConfig } from "@playwright/test";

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
    timezoneId: "Europe/Berlin",
    locale: "en-US",
    launchOptions: { executablePath: process.env["BRENMAR_CHROMIUM"] ?? "/usr/bin/chromium" },
  },
  expect: { toHaveScreenshot: { maxDiffPixelRatio: 0.01, animations: "disabled" } },
});
