// The shape of the catalogue's entries: everything a settings screen needs to know of a kind.
import type { ComponentType } from "react";
import type { Account, Candidate, RemoteItem, Service, SettingValue } from "../core/types";

export type Values = Record<string, unknown>;
export type Settings = Record<string, SettingValue>;

export interface FormProps {
  values: Values;
  setValues: (values: Values) => void;
}

export interface ConnectSpec {
  initial: Values;
  Form: ComponentType<FormProps>;
  ready: (values: Values) => boolean;
}

export interface ManualField {
  key: string;
  label: string;
  placeholder: string;
  hint: string;
  optional: boolean;
}

export interface PickExtraProps extends FormProps {
  selected: ReadonlySet<string>;
}

export interface PickSpec {
  initial: Values;
  Extra: ComponentType<PickExtraProps>;
}

export interface EditorProps {
  /** The item's current values: the saved item with the screen's edits laid over it. */
  values: Values;
  setValue: (key: string, value: SettingValue) => void;
}

export interface TokenTexts {
  where: string;
  hint: string;
  label?: string;
  multiline?: boolean;
}

export interface ProviderEntry {
  kind: string;
  label: string;
  summary: string;
  token: TokenTexts;
  choose: string;
  connect?: ConnectSpec;
  account: (candidate: Candidate, form: Values) => Settings;
  details: (account: Account) => Array<[title: string, text: string]>;
  noun: string;
  pickHint: string;
  manual?: ManualField[];
  pick?: PickSpec;
  item: (row: RemoteItem, extra: Values) => Settings;
  watches: (service: Service, row: RemoteItem) => boolean;
  describe: (service: Service) => string;
  Editor?: ComponentType<EditorProps>;
}

export interface CheckField {
  key: string;
  label: string;
  hint?: string;
  placeholder: string;
}

export interface CheckEntry {
  kind: string;
  title: string;
  summary: string;
  namePlaceholder: string;
  fields: CheckField[];
  describe: (service: Service) => string;
}
