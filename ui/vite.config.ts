import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";

// The program embeds every file the build emits, and the page is three of them: the document,
// one script and one style sheet; small files stay inline. An import made lazily stays in the
// one script too: a second script would spare the web view under a megabyte
// (bench/desktop/memory.sh).
export default defineConfig(({ command }) => ({
  plugins: [tailwindcss()],
  publicDir: false,
  // The component library joins its class names through a merger of conflicting utility
  // classes; its classes are none (class_names.test.ts), and the page hands its components
  // no two utilities of one kind, so the built page takes the library's joiner without the
  // merger, whose table of every utility class cost the web view ~1 MB. The tests keep the
  // merger, which that test needs.
  resolve: {
    alias: command === "build" ? [{ find: /^tailwind-variants$/, replacement: "tailwind-variants/lite" }] : [],
  },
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
  // A busy machine stretches every step of a test many times over: the limits are for a
  // hang, never for a slow run. Waits for the page (setup.ts) end well before the test's own.
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}", "bridge/**/*.test.js"],
    setupFiles: ["src/testing/setup.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
}));
