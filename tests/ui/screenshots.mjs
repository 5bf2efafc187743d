// Writes the control page's reference screenshots for the documentation:
//   node tests/ui/screenshots.mjs [folder]   (default docs/screenshots)
// Debian's Chromium renders the page from the source folder, the way the
// browser tests see it (with the same flags).
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { serve, repoDir } from "./support/server.mjs";
import { shoot, SIZES } from "./support/page.mjs";

const SET = [[75, false], [100, false], [100, true], [150, true]];

const folder = resolve(process.argv[2] ?? join(repoDir, "docs", "screenshots"));
await mkdir(folder, { recursive: true });
const profile = await mkdtemp(join(tmpdir(), "ambrel-shots-"));
const server = await serve();
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.AMBREL_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--font-render-hinting=none"],
});
try {
  const page = await context.newPage();
  await page.goto(server.url + "index.html?still");
  for (const [size, drawer] of SET) {
    const file = join(folder, `chromium-${size}-${drawer ? "open" : "closed"}.png`);
    await writeFile(file, await shoot(page, { ...SIZES[size], drawer }));
    console.log(file);
  }
} finally {
  await context.close();
  await server.close();
  await rm(profile, { recursive: true, force: true });
}
