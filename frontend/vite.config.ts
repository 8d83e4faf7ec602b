import { defineConfig } from "vite";

export default defineConfig({
  base: "/",
  build: {
    // Everything is served from the embedded table; keep asset URLs plain
    // files rather than inline data.
    assetsInlineLimit: 0,
    emptyOutDir: true,
    target: "es2022",
  },
});
