import { TextEntry } from "../frame/controls";
import { settingText } from "./setting_text";
import type { ConnectSpec, FormProps, Values } from "./types";

export interface ConnectField {
  key: string;
  label: string;
  placeholder?: string;
  hint?: string;
  initial?: string;
}

/** A connect form of plain text fields; values are kept trimmed, and all must be filled in. */
export function connectForm(fields: readonly ConnectField[]): ConnectSpec {
  function Form({ values, setValues }: FormProps) {
    return (
      <>
        {fields.map((field) => (
          <TextEntry
            key={field.key}
            label={field.label}
            hint={field.hint}
            placeholder={field.placeholder}
            value={settingText(values[field.key])}
            onChange={(text) => setValues({ ...values, [field.key]: text.trim() })}
          />
        ))}
      </>
    );
  }
  return {
    initial: Object.fromEntries(fields.map((field) => [field.key, field.initial ?? ""])),
    Form,
    ready: (values: Values) => fields.every((field) => settingText(values[field.key]).trim() !== ""),
  };
}
