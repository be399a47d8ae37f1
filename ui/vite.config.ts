import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";

// The program embeds the built page as exactly three files (the document, one script, one
// style sheet), so nothing may be split off into chunks or separate asset files.
export default defineConfig({
  plugins: [tailwindcss()],
  publicDir: false,
  // One character past Latin-1 makes the web view keep the whole script as UTF-16, twice
  // its size: escaped, the few such characters in texts and libraries cost nothing.
  esbuild: { charset: "ascii" },
  build: {
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: { inlineDynamicImports: true, assetFileNames: "assets/index-[hash][extname]" },
      // The component library marks its modules "use client", which means nothing here.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
  },
});
