/** A setting's value as the page shows it: texts and numbers as text, nothing as empty text. */
export function settingText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}
