// The settings navigator's routes, the `Nav` its screens are handed, and its stack operations.

export type Route =
  | { name: "project"; id: string }
  | { name: "new-project" }
  | { name: "order-projects" }
  | { name: "add-item"; projectId: string }
  | { name: "add-check"; projectId: string; kind: string }
  | { name: "add-manual"; projectId: string; accountId: string }
  | { name: "pick"; projectId: string; accountId: string }
  | { name: "item"; index: number }
  | { name: "account"; id: string }
  | { name: "replace-token"; id: string }
  | { name: "add-account" }
  | { name: "connect"; provider: string }
  | { name: "updates" };

/** What every settings screen is handed to move through the stack. */
export interface Nav {
  push(route: Route): void;
  pop(count?: number): void;
  replace(route: Route): void;
  home(): void;
}

export type NavStep =
  | { step: "push"; route: Route }
  | { step: "pop"; count: number }
  | { step: "replace"; route: Route }
  | { step: "home" };

export function navigate(stack: readonly Route[], step: NavStep): Route[] {
  switch (step.step) {
    case "push":
      return [...stack, step.route];
    case "pop":
      return stack.slice(0, Math.max(0, stack.length - step.count));
    case "replace":
      return [...stack.slice(0, -1), step.route];
    case "home":
      return [];
  }
}

/** Screens of "project", "account" and "item" start afresh for another subject. */
export function screenKey(route: Route | undefined): string {
  if (!route) return "root";
  switch (route.name) {
    case "project":
    case "account":
      return `${route.name}:${route.id}`;
    case "item":
      return `item:${route.index}`;
    default:
      return route.name;
  }
}
