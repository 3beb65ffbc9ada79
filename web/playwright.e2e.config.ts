import { defineConfig } from "@playwright/test";

// The page over the real commands of the command host (tests/e2e). Each test starts its
// own test service and host (see tests/e2e/world.ts), so the tests run side by side.
export default defineConfig({
  testDir: "tests/e2e",
  outputDir: process.env["BRENMAR_E2E_RESULTS"] ?? "test-results/e2e",
  fullyParallel: true,
  workers: 2,
  retries: 0,
  reporter: [["list"]],
  timeout: 240_000,
  // Generous: the machine running them may be busy with builds.
  expect: { timeout: 60_000 },
  use: {
    browserName: "chromium",
    headless: true,
    viewport: { width: 1100, height: 720 },
    deviceScaleFactor: 1,
    locale: "en-US",
    launchOptions: { executablePath: process.env["BRENMAR_CHROMIUM"] ?? "/usr/bin/chromium" },
  },
});
