import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { defineConfig, type Plugin } from "vite";

const require = createRequire(import.meta.url);
const pdfjsRoot = dirname(require.resolve("pdfjs-dist/package.json"));

// PDF.js decodes JBIG2 and JPEG 2000 images (scanned pages) with modules it
// loads at run time from `wasmUrl`. The page's policy allows no WebAssembly,
// so only the plain-script versions ship, beside their licences.
const PDFJS_DECODERS = [
  "jbig2_nowasm_fallback.js",
  "openjpeg_nowasm_fallback.js",
  "LICENSE_JBIG2",
  "LICENSE_OPENJPEG",
  "LICENSE_PDFJS_JBIG2",
  "LICENSE_PDFJS_OPENJPEG",
];

function pdfjsDecoders(): Plugin {
  return {
    name: "orvane-pdfjs-decoders",
    apply: "build",
    generateBundle() {
      for (const file of PDFJS_DECODERS) {
        this.emitFile({ type: "asset", fileName: `pdfjs/wasm/${file}`, source: readFileSync(join(pdfjsRoot, "wasm", file)) });
      }
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [pdfjsDecoders()],
  build: {
    // Everything is served from the embedded table; keep asset URLs plain
    // files rather than inline data.
    assetsInlineLimit: 0,
    emptyOutDir: true,
    target: "es2022",
  },
});
