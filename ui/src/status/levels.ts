import type { Level } from "../core/types";

export type ChipColor = "success" | "accent" | "default" | "warning" | "danger";

/** How each level shows as a chip, and its rank for sorting (highest is worst). */
export const levelLook: Record<Level, { text: string; color: ChipColor; rank: number }> = {
  ok: { text: "OK", color: "success", rank: 0 },
  running: { text: "Building", color: "accent", rank: 1 },
  unknown: { text: "Unknown", color: "default", rank: 2 },
  warn: { text: "Warning", color: "warning", rank: 3 },
  fail: { text: "Failing", color: "danger", rank: 4 },
};
