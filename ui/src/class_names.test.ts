import * as styles from "@heroui/styles";
import { cn } from "tailwind-variants";
import { expect, it } from "vitest";

type Definition = Record<string, unknown>;

// Every class name in part of a style definition; of a compound, only what it adds.
function classNames(value: unknown, compound = false): string[] {
  if (typeof value === "string") return compound ? [] : value.split(/\s+/).filter(Boolean);
  if (Array.isArray(value)) return value.flatMap((item) => classNames(item, compound));
  if (value === null || typeof value !== "object") return [];
  return Object.entries(value).flatMap(([key, inner]) =>
    classNames(inner, compound && key !== "class" && key !== "className"),
  );
}

function definitionClassNames(style: Definition): string[] {
  return [
    ...classNames([style.base, style.slots, style.variants]),
    ...classNames([style.compoundVariants, style.compoundSlots], true),
  ];
}

// The built page goes without the merger (vite.config.ts): safe only while none of the
// library's classes is one the merger knows, which it shows by keeping such a class once.
it("the component library's styles use no class the merger would merge", () => {
  const definitions = Object.values(styles).filter((style) => typeof style === "function" && "variants" in style);
  expect(definitions.length).toBeGreaterThan(10);
  const known = definitions
    .flatMap((style) => definitionClassNames(style as unknown as Definition))
    .filter((name) => cn(name, name) !== `${name} ${name}`);
  expect(known).toEqual([]);
});

it("finds the classes of a definition, and the merger knows a utility", () => {
  const definition = {
    base: "chip",
    slots: { label: "chip__label" },
    variants: { size: { sm: "chip--sm px-2" } },
    compoundVariants: [{ size: "grid", class: "chip--dense" }],
  };
  expect(definitionClassNames(definition)).toEqual(["chip", "chip__label", "chip--sm", "px-2", "chip--dense"]);
  expect(cn("px-2", "px-2")).toBe("px-2");
});
