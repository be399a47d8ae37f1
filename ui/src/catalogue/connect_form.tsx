import { settingText } from "../core/setting_text";
import { FieldEntries } from "../frame/controls";
import type { ConnectSpec, FormProps, Values } from "./types";

export interface ConnectField {
  key: string;
  label: string;
  placeholder?: string;
  hint?: string;
  initial?: string;
}

/** A connect form of plain text fields, kept as typed; all must be filled in. */
export function connectForm(fields: readonly ConnectField[]): ConnectSpec {
  function Form({ values, setValues }: FormProps) {
    return (
      <FieldEntries
        fields={fields}
        values={values}
        onChange={(key, text) => setValues({ ...values, [key]: text })}
      />
    );
  }
  return {
    initial: Object.fromEntries(fields.map((field) => [field.key, field.initial ?? ""])),
    Form,
    ready: (values: Values) => fields.every((field) => settingText(values[field.key]).trim() !== ""),
  };
}
