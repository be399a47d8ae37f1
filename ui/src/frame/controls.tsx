import { Button, Description, Input, Label, TextArea, TextField } from "@heroui/react";
import type { ReactNode } from "react";
import { settingText } from "../core/setting_text";
import { HourglassIcon } from "./icons";

interface ActionButtonProps {
  label: string;
  onPress: () => void;
  isDisabled?: boolean;
  isPending?: boolean;
}

/**
 * What a busy button shows before its label. It stays still: a command may wait minutes on a
 * keyring prompt, and an endless spinner costs a core all that time under software rendering.
 */
export function BusyMark() {
  return (
    <span role="status" aria-label="Loading" className="inline-flex shrink-0">
      <HourglassIcon />
    </span>
  );
}

/** The library's primary button; while its command runs it shows it is busy and ignores presses. */
export function ActionButton({ label, onPress, isDisabled, isPending }: ActionButtonProps) {
  return (
    <Button size="sm" onPress={onPress} isDisabled={isDisabled} isPending={isPending}>
      {isPending ? <BusyMark /> : null}
      {label}
    </Button>
  );
}

interface TextEntryProps {
  label: string;
  value: string;
  onChange: (text: string) => void;
  hint?: string;
  placeholder?: string;
  type?: "text" | "password";
  multiline?: boolean;
}


/** A full-width text field: label, one line or a five-row area, then the hint. */
export function TextEntry({ label, value, onChange, hint, placeholder, type, multiline }: TextEntryProps) {
  return (
    <TextField fullWidth value={value} onChange={onChange} type={multiline ? undefined : type}>
      <Label>{label}</Label>
      {multiline ? (
        <TextArea
          rows={5}
          placeholder={placeholder}
          spellCheck={false}
          className={type === "password" ? "masked-text" : undefined}
        />
      ) : (
        <Input placeholder={placeholder} spellCheck={false} autoComplete="off" />
      )}
      {hint ? <Description>{hint}</Description> : null}
    </TextField>
  );
}

export interface EntryField {
  key: string;
  label: string;
  hint?: string;
  placeholder?: string;
}

/** One text field per entry of a list, showing `values` and reporting each change by key. */
export function FieldEntries({
  fields,
  values,
  onChange,
}: {
  fields: readonly EntryField[];
  values: Record<string, unknown>;
  onChange: (key: string, text: string) => void;
}) {
  return fields.map((field) => (
    <TextEntry
      key={field.key}
      label={field.label}
      hint={field.hint}
      placeholder={field.placeholder}
      value={settingText(values[field.key])}
      onChange={(text) => onChange(field.key, text)}
    />
  ));
}

export function Hint({ children }: { children: ReactNode }) {
  return <p className="px-1 text-sm text-muted">{children}</p>;
}

/** A small semibold heading over a control such as a segmented choice. */
export function ControlHeading({ children }: { children: ReactNode }) {
  return <h2 className="px-1 text-sm font-semibold">{children}</h2>;
}
