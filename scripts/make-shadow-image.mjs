// Draws the theme's soft shadow (the --shadow of frontend/src/styles.css) in
// Chromium around a 120 px box with 8 px corners and writes it, box left
// clear, to frontend/src/soft-shadow.png: the stylesheet lays that image
// around the top bar and the reader as a nine-part border image, which costs
// WebKit's CPU renderer nothing to repaint, where a blurred box-shadow is
// blurred again for every repaint that touches it.
//
//   node scripts/make-shadow-image.mjs     (after scripts/setup)
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(fileURLToPath(import.meta.url), "../..");
const { chromium } = createRequire(join(root, "frontend/package.json"))("playwright-core");
const styles = readFileSync(join(root, "frontend/src/styles.css"), "utf8");
const shadow = /--shadow:\s*([^;]+);/.exec(styles)?.[1];
const radius = /--radius:\s*([^;]+);/.exec(styles)?.[1];
if (!shadow || !radius) throw new Error("styles.css has no --shadow or --radius");

// The margin holds the whole blur (30 px) with the 10 px offset; the box is
// wide enough that its straight edges sit clear of the corners' blur.
const margin = 60;
const box = 120;
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless", "--no-sandbox"] });
try {
  const page = await browser.newPage({ viewport: { width: box + 2 * margin, height: box + 2 * margin } });
  await page.setContent(`<html style="background:transparent"><body style="margin:0">
    <div style="margin:${margin}px;width:${box}px;height:${box}px;border-radius:${radius};box-shadow:${shadow}"></div>`);
  await page.screenshot({ path: join(root, "frontend/src/soft-shadow.png"), omitBackground: true });
} finally {
  await browser.close();
}
console.log(`frontend/src/soft-shadow.png: ${box + 2 * margin} px square, ${margin} px of shadow around the box`);
